#!/usr/bin/env bash
# Every program and shared library of a build tree looks for libraries only in absolute folders or in folders
# relative to itself ($ORIGIN). The loader takes an empty or relative run path entry from the current folder,
# where whoever starts the program may have put a library of the same name.
# tests/run-paths/check-run-paths.sh BUILD_DIR
set -euo pipefail
build="$1"
faults=()
checked=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  # A file another test removes while this one runs has nothing left to check.
  dynamic="$(readelf -d -W "$file" 2>/dev/null)" || continue
  checked=$((checked + 1))
  while IFS= read -r run_path; do
    rest="$run_path"
    while :; do
      entry="${rest%%:*}"
      case "$entry" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *) faults+=("${file#"$build/"}: the run path \"$run_path\" has the entry \"$entry\"") ;;
      esac
      [[ "$rest" == *:* ]] || break
      rest="${rest#*:}"
    done
  done < <(sed -n -E 's/.*\((RPATH|RUNPATH)\).*\[(.*)\]$/\2/p' <<<"$dynamic")
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
if [ "${#faults[@]}" -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  exit 1
fi
[ "$checked" -gt 0 ] || { echo "no program or library in $build"; exit 1; }
echo "$checked programs and libraries, every run path entry absolute or relative to its file"
