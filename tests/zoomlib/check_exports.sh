#!/bin/sh
# The zoom library exports its interface and nothing else, and needs no
# library of the project: only the C and C++ runtimes.
set -eu
lib="$1"
status=0
exports=$(nm -D --defined-only -C "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }')
echo "$exports" | while IFS= read -r sym; do
  case "$sym" in
    CPX_Interface::*|chAlgoState) ;;
    *) echo "unexpected export: $sym"; exit 1 ;;
  esac
done || status=1
for want in \
    'CPX_Interface::CPX_Interface()' \
    'CPX_Interface::CPX_Interface(CPX_Interface const&)' \
    'CPX_Interface::~CPX_Interface()' \
    'CPX_Interface::operator=(CPX_Interface const&)' \
    'CPX_Interface::GetVersionNumber()' \
    'CPX_Interface::ZoomImage(image_info_tag const*, zoom_info_tag const*, image_info_tag const*, int (*)(int, int))' \
    'chAlgoState'; do
  if ! echo "$exports" | grep -qxF "$want"; then
    echo "missing export: $want"
    status=1
  fi
done
for needed in $(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$needed" in
    libstdc++.so.*|libm.so.*|libgcc_s.so.*|libc.so.*|ld-linux*) ;;
    *) echo "unexpected dependency: $needed"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "exports and dependencies as expected"
exit $status
