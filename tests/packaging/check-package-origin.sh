#!/usr/bin/env bash
# cpack refuses a Debian package built without the account service origin, and says which setting is
# missing, whatever the build tree was configured with. Nothing is packaged.
# tests/packaging/check-package-origin.sh BUILD_DIR
set -euo pipefail
build="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_VEXILO_ACCOUNT_SERVICE_URL= \
  >"$out/cpack.log" 2>&1; then
  echo "a package was built without an account service origin"
  exit 1
fi
grep -q 'DVEXILO_ACCOUNT_SERVICE_URL=https://' "$out/cpack.log" || { echo "no clear message"; cat "$out/cpack.log"; exit 1; }
[ -z "$(find "$out" -name '*.deb')" ] || { echo "a package was left"; exit 1; }
echo "refused without an account service origin"
