#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build within one time budget: scripts/run-fuzzers.sh DIR TOTAL_SECONDS
# The budget is shared evenly (at least 4 s each, a short run of every target on a small machine), so adding
# a target does not lengthen CI.
# The programs are those registered with vexilo_add_fuzzer, listed in DIR/fuzzers/fuzz-corpus.txt with their
# seed folders; the seeds are copied so the tree stays clean. A finding is kept as DIR/fuzzers/NAME-crash-...
# and fails the run once every program has had its turn.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "$1" in
  /*) dir="$1" ;;
  *) dir="$root/$1" ;;
esac
total_seconds="$2"
targets="$(grep -c -v -E '^\s*$' "$dir/fuzzers/fuzz-corpus.txt" || true)"
seconds=$(( total_seconds / (targets > 0 ? targets : 1) ))
[ "$seconds" -ge 4 ] || seconds=4
# A single input that runs longer than this is a finding too, rather than a stalled run.
input_seconds=25
failed=()
while read -r name seeds; do
  [ -n "$name" ] || continue
  program="$dir/fuzzers/$name"
  log="$dir/fuzzers/$name.log"
  if [ ! -x "$program" ]; then
    echo "$name: not built (build the fuzzers target of $dir first)"
    failed+=("$name")
    continue
  fi
  corpus="$(mktemp -d)"
  if [ -d "$seeds" ]; then
    cp -r "$seeds"/. "$corpus"/
  fi
  echo "fuzzing $name for ${seconds}s"
  if "$program" -max_total_time="$seconds" -timeout="$input_seconds" -artifact_prefix="$dir/fuzzers/$name-" \
    "$corpus" 2>"$log"; then
    grep -E '^Done [0-9]+ runs' "$log" | tail -1 || true
  else
    tail -60 "$log"
    failed+=("$name")
  fi
  rm -rf "$corpus"
done < "$dir/fuzzers/fuzz-corpus.txt"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
