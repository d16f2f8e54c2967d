#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: once in a normal build,
# once under AddressSanitizer + UndefinedBehaviorSanitizer, the voice hooks under ThreadSanitizer, and the fuzz
# targets for a bounded time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
jobs="$(nproc)"

echo "== Sanitizer build (build-asan)"
scripts/build.sh build-asan -DVEXILO_SANITIZE=ON -DVEXILO_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$jobs"

echo "== ThreadSanitizer: the voice hooks (build-tsan)"
TARGET=vexilo_voice_hooks_tests scripts/build.sh build-tsan -DVEXILO_TSAN=ON -DVEXILO_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1 build-tsan/account/client/vexilo_voice_hooks_tests

echo "== Fuzzing (build-fuzz)"
CC=clang CXX=clang++ TARGET=fuzzers scripts/build.sh build-fuzz -DVEXILO_FUZZ=ON -DVEXILO_BENCHMARKS=OFF
scripts/run-fuzzers.sh build-fuzz 60

echo "== Build and tests (build)"
scripts/build.sh build
ctest --test-dir build --output-on-failure --parallel "$jobs"
