#!/usr/bin/env bash
# Builds the Debian package of a build tree into a temporary folder and reads it as a user's system would,
# without installing it: its name, version (the build number after the project version), Maintainer and
# dependencies, the app information with the account service origin given to cpack, the programs, the
# libraries each program resolves through its run path or, for those loaded when first needed, through the
# loading program's, the microphone's systemd user unit and the desktop entry (each naming a program the
# package installs), stripped programs and libraries whose debug information is in the debug package, no
# maintainer scripts, and what lintian finds in both packages.
# Hardening (check-hardening.sh): every program and library of the package has full RELRO, eager binding and
# the stack protector. A sanitizer tree (TREE "sanitizer") cannot fortify its C library calls: _FORTIFY_SOURCE
# needs the optimiser, and the sanitizers intercept the functions it checks. In a normal tree (TREE "normal")
# every compile is also read for _FORTIFY_SOURCE=2; the test command does that read on its normal tree's
# libraries, which it builds without the tests.
# The unit is also installed alone to another prefix, where it must name the program there.
# tests/packaging/check-package.sh BUILD_DIR BUILD_NUMBER TREE
set -euo pipefail
build="$1"
number="$2"
tree="$3"
# A ';' in the origin reaches the package's app information whole, as does the rest.
origin='https://accounts.example.test/path;v=1'
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Uncompressed: what is read is the same, and compressing a sanitizer tree's packages with xz takes 85 CPU
# seconds. The origin is the test's own: cpack refuses a Debian package without one (check-package-origin.sh).
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=none \
  -D CPACK_VEXILO_ACCOUNT_SERVICE_URL="$origin" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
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
grep -qF "\"VXAccountServiceURL\" : \"$origin\"" "$root/usr/share/vexilo/app-info.json" ||
  fail "the app information does not name the account service origin given to cpack, $origin"
# CPack's own scripts only ran ldconfig, which never looks in the private libraries' folder.
control_files="$(dpkg-deb --ctrl-tarfile "$package" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ')"
[ "$control_files" = "control md5sums " ] || fail "the package's control files are $control_files"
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

# Every ELF file: no debug sections, its debug file in the debug package (not executable), and every library
# of ours it needs found through its run path inside the package.
debug_files=""
if [ -n "$debug_package" ]; then debug_files="$(dpkg-deb -c "$debug_package")"; else fail "no debug package"; fi
elf_files=()
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elf_files+=("$file")
  shipped="${file#"$root"}"
  sections="$(readelf -S -W "$file")"
  ! grep -q ' \.debug_' <<<"$sections" || fail "$shipped carries debug sections"
  build_id="$(readelf -n "$file" | sed -n 's/.*Build ID: //p')"
  debug_file="$(grep " \./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug$" <<<"$debug_files" || true)"
  if [ -z "$debug_file" ]; then
    fail "no debug information for $shipped (build ID $build_id) in the debug package"
  elif [[ "$debug_file" != -rw-r--r--* ]]; then
    fail "the debug file of $shipped is not plain readable data: $debug_file"
  fi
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
[ ${#elf_files[@]} -ge 7 ] || fail "only ${#elf_files[@]} programs and libraries"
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

# Hardening, read as the test command reads its normal tree's libraries.
fortified=()
[ "$tree" = sanitizer ] || fortified=(--fortified "$build")
hardening="$("$(dirname "$0")/check-hardening.sh" "${fortified[@]}" "${elf_files[@]}")" || fail "$hardening"

# lintian, as a Debian maintainer runs it: on both packages together, as the debug package shares the
# package's documentation. The tags it may show, each with its reason:
accepted=(
  # This check packs uncompressed (above); the package's own setting is xz.
  uses-no-compression-for-data-tarball uses-no-compression-for-control-tarball
  # The product gives its programs no manual pages, and the package writes no text of its own for them.
  no-manual-page
  # The package is not uploaded to Debian, so its first changelog entry closes no bug asking for it.
  initial-upload-closes-no-bugs
  # lintian counts a file fortified only when it imports a fortified function of its list (memcpy's is not
  # one). clang with glibc 2.36 fortifies no printf-like call in C++, and a call whose buffer has an unknown
  # size, or one the compiler proves enough, stays unchecked: files compiled with _FORTIFY_SOURCE=2 are named
  # too, so check-hardening.sh reads the compiles instead (and a sanitizer tree has no fortified calls).
  hardening-no-fortify-functions
)
if [ "$tree" = sanitizer ]; then
  accepted+=(
    # Its programs load at a fixed address (cmake/VexiloCompiler.cmake).
    hardening-no-pie
    # A text of the sanitizer runtimes linked into its programs ("dimentional").
    spelling-error-in-binary
  )
fi
lintian_status=0
lintian --display-info --pedantic --tag-display-limit 0 --fail-on error,warning,info,pedantic \
  --suppress-tags "$(IFS=,; echo "${accepted[*]}")" "$package" ${debug_package:+"$debug_package"} \
  >"$out/lintian.log" 2>&1 || lintian_status=$?
[ "$lintian_status" -eq 0 ] || fail "lintian (status $lintian_status): $(grep -v '^running with root' "$out/lintian.log")"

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
echo "$(basename "$package"): $version, ${#elf_files[@]} programs and libraries"
