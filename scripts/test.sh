#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every check, each build tree once:
# - every test under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan), the only tree with all tests,
#   which also builds the fuzz programs and compiles the benchmarks; the fuzzers run within one time budget in
#   the background from then on (30 s per core, at most 240 s, so a small machine is not starved);
# - the tests marked THREADS under ThreadSanitizer (build-tsan);
# - in the tree the README builds (build): the sources whose own code depends on the kind of build, compiled
#   without generating code (scripts/check-compiles.py; the checking trees see glibc's fortified declarations
#   already), and the shared libraries at the normal optimisation with every symbol resolved, and Debian's
#   hardening with fortified C library calls, which only an optimised tree without sanitizers has.
# The product is compiled by clang in every tree, whose warnings do not depend on the optimisation level, so
# the release build (scripts/run.sh) adds no check worth its compile time here; the benchmarks are linked and
# measured by hand there (cmake --build build, then ctest --test-dir build --label-regex benchmark).
# Each stage prints how long it took, in wall and CPU seconds.
# From a cold compiler cache on two quiet cores the whole command took 16.2 minutes on a machine where it took
# 14.7 before the tree users build was configured with its tests (11.9 on an earlier, faster one): sanitizer
# build 611 s (1193 CPU s; every target reads the shared precompiled header of its kind,
# cmake/VexiloPrecompiledHeaders.cmake, ccache runs in its depend mode and the compilers keep their heaps on
# huge pages, scripts/build.sh; the same build varied from 513 to 611 s there), sanitizer tests 261 s
# (465 CPU s), ThreadSanitizer build and tests 61 s (its tree at -O0), the tree users build 33 s, with 30 CPU s
# of fuzzing per core among them. A busy machine (other builds on the same cores' siblings) needs up to half as
# much again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs="$(nproc)"

# CPU seconds of the finished child processes; with the wall time it shows what a stage needs on fewer cores.
children_cpu() { awk -v tick="$(getconf CLK_TCK)" '{ print int(($16 + $17) / tick) }' "/proc/$$/stat"; }
stage_name=""
stage_start=$SECONDS
stage_cpu=0
stage() {
  if [ -n "$stage_name" ]; then
    echo "== $stage_name took $((SECONDS - stage_start)) s, $(($(children_cpu) - stage_cpu)) s CPU" \
      "(load $(cut -d' ' -f1-3 /proc/loadavg))"
  fi
  stage_name="$1"
  stage_start=$SECONDS
  stage_cpu="$(children_cpu)"
  if [ -n "$stage_name" ]; then echo "== $stage_name"; fi
}

fuzz_pid=""
# A failed stage must not leave the fuzzers running; they have their own process group.
trap '[ -z "$fuzz_pid" ] || kill -- "-$fuzz_pid" 2>/dev/null || true' EXIT

stage "Sanitizer build (build-asan)"
scripts/build.sh build-asan -DVEXILO_SANITIZE=ON -DVEXILO_FUZZ=ON -DVEXILO_BENCHMARKS=ON
fuzz_log="$root/build-asan/fuzzers/run.log"
fuzz_start=$SECONDS
fuzz_seconds=$((jobs >= 8 ? 240 : 30 * jobs))
setsid scripts/run-fuzzers.sh build-asan "$fuzz_seconds" >"$fuzz_log" 2>&1 &
fuzz_pid=$!
echo "fuzzing in the background, output in $fuzz_log"

stage "Sanitizer tests (build-asan)"
# At least four at once: many tests wait on real peers (PulseAudio, OBS, Chromium) more than they compute.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$((jobs < 4 ? 4 : jobs))"

stage "ThreadSanitizer build and tests (build-tsan)"
TARGET=vexilo_tests scripts/build.sh build-tsan -DVEXILO_TSAN=ON -DVEXILO_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --parallel "$jobs"

stage "The tree users build (build): sources for its kind of build, shared libraries, hardening"
# The tree the README builds, with its default settings. Its sources compile as in the checking trees but for
# code kept or dropped by the kind of build, which is compiled here. The sanitizer trees leave their runtime's
# symbols to the program, so only this tree can check that the libraries other programs load name every
# library they need.
TARGET="vexilo_core vexilo_audio_ring" scripts/build.sh build -DVEXILO_TESTS=ON -DVEXILO_BENCHMARKS=ON
scripts/check-compiles.py build
tests/packaging/check-hardening.sh --fortified build build/lib/vexilo/libvexilo_core.so \
  build/lib/vexilo/libvexilo_audio_ring.so

stage "Waiting for the fuzzers"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
fuzz_pid=""
cat "$fuzz_log"
echo "== fuzzing took $((SECONDS - fuzz_start)) s in all"
stage ""
exit "$fuzz_status"
