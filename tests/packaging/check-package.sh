#!/usr/bin/env bash
# Builds the Debian package of a build tree into a temporary folder and reads it as a user's system would,
# without installing it: its name, version (the build number after the project version), Maintainer and
# dependencies, the app information and the programs, the libraries each program resolves through its run
# path or, for those loaded when first needed, through the loading program's, the microphone's systemd user
# unit and the desktop entry (each naming a program the package installs), and stripped programs and
# libraries whose debug information is in the debug package.
# The unit is also installed alone to another prefix, where it must name the program there.
# tests/packaging/check-package.sh BUILD_DIR BUILD_NUMBER
set -euo pipefail
build="$1"
number="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Uncompressed: what is checked is the same, and compressing a sanitizer tree's programs took half the time.
# A test origin: cpack refuses a Debian package without one (check-package-origin.sh).
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=none \
  -D CPACK_VEXILO_ACCOUNT_SERVICE_URL=https://accounts.example.test >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
package="$(find "$out" -maxdepth 1 -name '*.deb' | head -1)"
[ -n "$package" ] || { echo "no package made"; cat "$out/cpack.log"; exit 1; }
debug_package="$(find "$out" -maxdepth 1 -name '*-dbgsym_*.ddeb' | head -1)"
# Every fault is told, then the package's control fields and contents.
faults=()
fail() { faults+=("$1"); }
[ "$(dpkg-deb -f "$package" Package)" = vexilo ] || fail "wrong package name"
version="$(dpkg-deb -f "$package" Version)"
case "$version" in *"-$number") ;; *) fail "version $version does not end in the build number $number" ;; esac
maintainer="$(dpkg-deb -f "$package" Maintainer)"
grep -qE '^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$' <<<"$maintainer" ||
  fail "Maintainer \"$maintainer\" is not \"Name <e-mail>\""
depends="$(dpkg-deb -f "$package" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')"
for needed in pkexec fonts-noto-cjk; do
  grep -qx "$needed" <<<"$depends" || fail "no dependency on $needed"
done

root="$out/root"
dpkg-deb -x "$package" "$root"
[ -f "$root/usr/share/vexilo/app-info.json" ] || fail "no app information"
grep -q '"CFBundleIdentifier" *: *"app.vexilo.macos"' "$root/usr/share/vexilo/app-info.json" ||
  fail "no identifier in the app information"
for program in vexilo vexilo-microphone vexilo-camera vexilo-browser-host vexilo-browser-installer; do
  [ -x "$root/usr/bin/$program" ] || fail "no program $program"
done

# value FILE KEY: the value of the file's KEY=value line, nothing when there is no such file.
value() { [ ! -f "$1" ] || sed -n "s/^$2=//p" "$1"; }
unit="$root/usr/lib/systemd/user/vexilo-microphone.service"
if [ -f "$unit" ]; then
  [ "$(value "$unit" ExecStart)" = /usr/bin/vexilo-microphone ] || fail "the unit starts $(value "$unit" ExecStart)"
else
  fail "no systemd user unit for the microphone"
fi

entry="$root/usr/share/applications/vexilo.desktop"
if [ -f "$entry" ]; then
  desktop-file-validate "$entry" || fail "the desktop entry does not validate"
  [ "$(value "$entry" Exec)" = /usr/bin/vexilo ] || fail "the desktop entry starts $(value "$entry" Exec)"
  icon="$(value "$entry" Icon)"
  compgen -G "$root/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null || fail "no icon \"$icon\" in the hicolor theme"
else
  fail "no desktop entry"
fi

# Every ELF file: no debug sections, its debug file in the debug package, and every library of ours it needs
# found through its run path inside the package.
debug_files=""
if [ -n "$debug_package" ]; then debug_files="$(dpkg-deb -c "$debug_package")"; else fail "no debug package"; fi
elf_count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_count=$((elf_count + 1))
  shipped="${file#"$root"}"
  sections="$(readelf -S -W "$file")"
  ! grep -q ' \.debug_' <<<"$sections" || fail "$shipped carries debug sections"
  build_id="$(readelf -n "$file" | sed -n 's/.*Build ID: //p')"
  grep -q " \./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug$" <<<"$debug_files" ||
    fail "no debug information for $shipped (build ID $build_id) in the debug package"
  dynamic="$(readelf -d -W "$file")"
  run_path="$(sed -n -E 's/.*\((RPATH|RUNPATH)\).*\[(.*)\]/\2/p' <<<"$dynamic")"
  for library in $(sed -n 's/.*(NEEDED).*\[\(libvexilo_.*\)\]/\1/p' <<<"$dynamic"); do
    found=""
    IFS=: read -ra folders <<<"$run_path"
    for folder in "${folders[@]}"; do
      folder="${folder//\$ORIGIN/$(dirname "$file")}"
      [[ "$folder" == "$root"/* && -f "$folder/$library" ]] && found=yes
    done
    [ -n "$found" ] || fail "$shipped does not find $library through its run path \"$run_path\""
  done
done < <(find "$root" -type f -print0)
[ "$elf_count" -ge 7 ] || fail "only $elf_count programs and libraries"
compgen -G "$root/usr/lib/vexilo/libvexilo_*.so" >/dev/null || fail "no private libraries in /usr/lib/vexilo"
# The libraries loaded by name when first needed: beside the others, where the loading program's run path looks.
for loaded in vexilo:libvexilo_membership_web-"$version".so vexilo:libvexilo_voice_decoding-"$version".so \
  vexilo-browser-host:libvexilo_browser_host_requests-"$version".so; do
  program="${loaded%%:*}" library="${loaded#*:}"
  [ -f "$root/usr/lib/vexilo/$library" ] || fail "no $library in /usr/lib/vexilo"
  dynamic="$(readelf -d -W "$root/usr/bin/$program")"
  grep -qF '[$ORIGIN/../lib/vexilo]' <<<"$dynamic" ||
    fail "$program cannot load $library: its run path does not name /usr/lib/vexilo"
done

# Another prefix: only the microphone's folder is installed, which is the program and its unit.
cmake -DCMAKE_INSTALL_PREFIX="$out/prefix" -P "$build/plugins/microphone/daemon/cmake_install.cmake" >/dev/null
elsewhere="$(value "$out/prefix/lib/systemd/user/vexilo-microphone.service" ExecStart)"
[ "$elsewhere" = "$out/prefix/bin/vexilo-microphone" ] && [ -x "$elsewhere" ] ||
  fail "installed to $out/prefix the unit starts $elsewhere"

if [ ${#faults[@]} -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  dpkg-deb -f "$package"
  dpkg-deb -c "$package"
  exit 1
fi
echo "$(basename "$package"): $version, $elf_count programs and libraries"
