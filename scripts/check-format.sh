#!/usr/bin/env bash
# Fails, naming each file, when a C or C++ file of the tree differs from the tree's .clang-format (clang-format
# 14, Debian's); `scripts/check-format.sh --fix` formats them instead. Files git does not track are left out.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format-14 -i
  exit 0
fi
differing=()
while IFS= read -r file; do
  differing+=("$file")
done < <(printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format-14 --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#differing[@]} -gt 0 ]; then
  printf '%s\n' "${differing[@]}"
  echo "${#differing[@]} files differ from .clang-format: scripts/check-format.sh --fix formats them"
  exit 1
fi
echo "${#files[@]} files formatted"
