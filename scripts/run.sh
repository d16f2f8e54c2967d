#!/usr/bin/env bash
# Installs what is missing, builds Vexilo and runs the main program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build
if [ -x "$root/build/app/vexilo" ]; then
  exec "$root/build/app/vexilo" "$@"
fi
echo "The main application is not built yet: everything that exists is built in build/ (libraries, tests, benchmarks)."
