#!/usr/bin/env bash
# cpack refuses a Debian package whose app information names no https account service origin, and says which
# setting is missing, whatever the build tree was configured with: given no origin, or a plain http one.
# Nothing is packaged.
# tests/packaging/check-package-origin.sh BUILD_DIR
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for origin in "" http://accounts.example.test; do
  if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_VEXILO_ACCOUNT_SERVICE_URL="$origin" \
    >"$out/cpack.log" 2>&1; then
    echo "a package was built with the account service origin \"$origin\""
    exit 1
  fi
  grep -q 'DVEXILO_ACCOUNT_SERVICE_URL=https://' "$out/cpack.log" || { echo "no clear message"; cat "$out/cpack.log"; exit 1; }
  [ -z "$(find "$out" -name '*.deb')" ] || { echo "a package was left for the origin \"$origin\""; exit 1; }
done
echo "refused without an https account service origin"
