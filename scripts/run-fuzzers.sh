#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build for a bounded time each: scripts/run-fuzzers.sh DIR SECONDS
# A program's seed corpus is the folder named in its fuzz-corpus.txt line, copied so the tree stays clean.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/$1"; seconds="$2"
while read -r name seeds; do
  [ -n "$name" ] || continue
  corpus="$(mktemp -d)"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  "$dir/fuzzers/$name" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>"$dir/fuzzers/$name.log" \
    || { tail -60 "$dir/fuzzers/$name.log"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "$dir/fuzzers/$name.log" | tail -1 || true
  rm -rf "$corpus"
done < "$dir/fuzzers/fuzz-corpus.txt"
