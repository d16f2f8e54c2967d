#!/usr/bin/env bash
# Builds the Debian package of a build tree into a temporary folder and checks its name, its version (the
# build number after the project version) and that it carries the app information, the browser programs with
# the host's request work, and the libraries the program loads when first needed.
# Nothing is installed.
# tests/packaging/check-package.sh BUILD_DIR BUILD_NUMBER
set -euo pipefail
build="$1"
number="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Uncompressed: what is checked is the same, and compressing a sanitizer tree's programs took half the time.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=none >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
package="$(find "$out" -maxdepth 1 -name '*.deb' | head -1)"
[ -n "$package" ] || { echo "no package made"; cat "$out/cpack.log"; exit 1; }
fail() { echo "$1"; dpkg-deb -f "$package"; dpkg-deb -c "$package"; exit 1; }
[ "$(dpkg-deb -f "$package" Package)" = vexilo ] || fail "wrong package name"
version="$(dpkg-deb -f "$package" Version)"
case "$version" in *"-$number") ;; *) fail "version $version does not end in the build number $number" ;; esac
dpkg-deb -f "$package" Depends | grep -q pkexec || fail "no dependency on pkexec"
contents="$(dpkg-deb -c "$package")"
grep -q ' ./usr/share/vexilo/app-info.json$' <<<"$contents" || fail "no app information"
dpkg-deb --fsys-tarfile "$package" | tar -xO ./usr/share/vexilo/app-info.json |
  grep -q '"CFBundleIdentifier" *: *"app.vexilo.macos"' || fail "no identifier in the app information"
grep -q ' ./usr/bin/vexilo-browser-host$' <<<"$contents" || fail "no browser host"
grep -q '/libvexilo_browser_host_requests.so$' <<<"$contents" || fail "no request work of the browser host"
grep -q '/libvexilo_membership_web.so$' <<<"$contents" || fail "no web engine of the membership pages"
grep -q '/libvexilo_voice_decoding.so$' <<<"$contents" || fail "no decoder of voice notes"
grep -q ' ./usr/bin/vexilo-browser-installer$' <<<"$contents" || fail "no browser installer"
echo "$(basename "$package"): $version"
