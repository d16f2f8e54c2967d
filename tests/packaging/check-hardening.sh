#!/usr/bin/env bash
# Reads programs and libraries for Debian's hardening: each was linked with full RELRO and eager binding
# (GNU_RELRO, BIND_NOW) and compiled with the stack protector (it imports __stack_chk_fail).
# With --fortified BUILD_DIR, every compile of that tree also defines _FORTIFY_SOURCE=2. A file shows the
# fortified calls only where a buffer's size is known and the compiler cannot prove the call safe (a __*_chk
# import), and clang with glibc 2.36 fortifies no printf-like call in C++: the libraries the test command
# builds in its normal tree have no such call, so what their compiles were given is read instead.
# tests/packaging/check-hardening.sh [--fortified BUILD_DIR] FILE...
set -euo pipefail
tree=""
if [ "$1" = --fortified ]; then
  tree="$2"
  shift 2
fi
faults=()
# Each read whole before it is searched: grep -q ending a pipe early fails it under pipefail.
for file in "$@"; do
  segments="$(readelf -l -W "$file")"
  dynamic="$(readelf -d -W "$file")"
  symbols="$(readelf --dyn-syms -W "$file")"
  grep -q ' GNU_RELRO ' <<<"$segments" || faults+=("$file has no RELRO segment")
  grep -qE '\(FLAGS\).* BIND_NOW' <<<"$dynamic" || faults+=("$file is not bound when loaded (BIND_NOW)")
  grep -qE ' UND __stack_chk_fail(@|$)' <<<"$symbols" || faults+=("$file has no stack protector")
done
if [ -n "$tree" ]; then
  # One compile per line; every line must carry the definition.
  unfortified="$(grep '"command":' "$tree/compile_commands.json" | grep -vc -- '-D_FORTIFY_SOURCE=2' || true)"
  [ "$unfortified" -eq 0 ] || faults+=("$unfortified compiles of $tree do not define _FORTIFY_SOURCE=2")
fi
if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  exit 1
fi
echo "hardened: $*${tree:+ (fortified tree $tree)}"
