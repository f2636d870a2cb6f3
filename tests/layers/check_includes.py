#!/usr/bin/env python3
"""Checks the includes of the program's folders: each folder includes only
itself and the folders below it (ALLOWED), and no file reaches itself again
through its includes.

    check_includes.py SOURCE_ROOT"""
import os
import re
import sys

# A folder and the folders it may include, from the bottom layer up.
ALLOWED = {
    "platform": [],
    "net": ["platform"],
    "slide": ["platform", "net"],
    "marks": ["platform", "net", "slide", "res"],
    "view": ["platform", "net", "slide", "marks", "res"],
    "export": ["platform", "net", "slide", "marks", "res"],
    "app": ["platform", "net", "slide", "marks", "view", "export", "res"],
    "res": [],
    "zoomlib": [],
}
SUFFIXES = (".h", ".hpp", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(root):
    for folder in ALLOWED:
        for here, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(here, name), root)


def resolve(root, including, target):
    """The included file relative to root, or None when it is no file of
    the project (a generated or system header)."""
    for base in (os.path.dirname(including), "", os.path.join(including.split(os.sep)[0], "include")):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def cycles(graph):
    """Strongly connected components of more than one file, or of one file
    that includes itself (Tarjan, iteratively)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(graph.get(child, ()))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in graph.get(node, ()):
                    found.append(sorted(component))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    graph = {}
    wrong = []
    for path in source_files(root):
        folder = path.split(os.sep)[0]
        graph[path] = []
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target is None:
                    continue
                graph[path].append(target)
                other = target.split(os.sep)[0]
                if other != folder and other not in ALLOWED.get(folder, []):
                    wrong.append("%s:%d: %s/ includes %s (%s/ may include only %s)"
                                 % (path, number, folder, target, folder,
                                    ", ".join(ALLOWED[folder]) or "itself"))
    circles = cycles(graph)
    for line in wrong:
        print(line)
    for component in circles:
        print("files including each other: " + " -> ".join(component))
    if wrong or circles:
        return 1
    print("%d files: every include points down, no circle" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
