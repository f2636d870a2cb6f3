#!/usr/bin/env python3
"""Fails when a static library needs a symbol that only a library it must
not know defines: one of a higher layer, or a sibling.

    check_links.py --nm NM LIB=FILE --may A=FILE ... --not B=FILE ...

LIB is the library checked. Every symbol it leaves undefined must be
defined in LIB itself, in a library after --may, or in none of the
project's libraries (the C++ runtime, Qt, system libraries). A symbol that
a library after --not defines, and neither LIB nor a --may library does,
is a wrong dependency."""
import argparse
import subprocess
import sys


def symbols(nm, path, undefined):
    args = [nm, "-g", "--undefined-only" if undefined else "--defined-only", path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if not parts or line.endswith(":"):
            continue  # blank line or "member.o:" heading
        found.add(parts[-1])
    return found


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                             text=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def pairs(items):
    result = []
    for item in items:
        name, sep, path = item.partition("=")
        if not sep:
            sys.exit("expected NAME=FILE, got " + item)
        result.append((name, path))
    return result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nm", default="nm")
    ap.add_argument("lib")
    ap.add_argument("--may", nargs="*", default=[])
    ap.add_argument("--not", dest="forbidden", nargs="*", default=[])
    args = ap.parse_args()

    (name, path), = pairs([args.lib])
    needed = symbols(args.nm, path, True) - symbols(args.nm, path, False)
    for _, may_path in pairs(args.may):
        needed -= symbols(args.nm, may_path, False)

    wrong = {}
    for other, other_path in pairs(args.forbidden):
        for sym in needed & symbols(args.nm, other_path, False):
            wrong.setdefault(other, []).append(sym)

    if not wrong:
        print("%s: every symbol it needs comes from itself, %s or outside the project"
              % (name, ", ".join(n for n, _ in pairs(args.may)) or "nothing else"))
        return 0
    for other, syms in sorted(wrong.items()):
        syms.sort()
        print("%s needs %d symbol(s) of %s, which it must not know:" % (name, len(syms), other))
        for readable in demangle(syms)[:20]:
            print("    " + readable)
    return 1


if __name__ == "__main__":
    sys.exit(main())
