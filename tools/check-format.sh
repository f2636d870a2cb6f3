#!/usr/bin/env bash
# Checks the program's C++ sources against .clang-format with the pinned
# clang-format (the version decides line breaks, so only this one is
# asked). Lists every file that differs and fails when one does.
#   tools/check-format.sh        check
#   tools/check-format.sh --fix  rewrite the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "$formatter is missing (tools/setup.sh installs it)" >&2; exit 2; }
fix=0
[ "${1:-}" = "--fix" ] && fix=1
# The program's sources: everything but the tests and benchmarks.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v -E '^(tests|bench)/')
else
  mapfile -t files < <(find . -path ./tests -prune -o -path ./bench -prune -o -path './build*' -prune -o \
                         \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort)
fi
differ=()
for f in "${files[@]}"; do
  if ! "$formatter" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    differ+=("$f")
    [ $fix -eq 1 ] && "$formatter" --style=file -i "$f"
  fi
done
if [ ${#differ[@]} -gt 0 ] && [ $fix -eq 0 ]; then
  printf '%s\n' "${differ[@]}" | sed 's/^/not in the house style: /' >&2
  echo "${#differ[@]} of ${#files[@]} files differ from .clang-format ($formatter); tools/check-format.sh --fix rewrites them" >&2
  exit 1
fi
echo "formatting: ${#files[@]} files in the house style"
