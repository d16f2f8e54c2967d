#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, no TCP, 1280x800) ended by its process id; returns the command's
# status.
set -euo pipefail
support="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$support/private-xvfb.sh"
private_home_with_xvfb
status=0
"$@" || status=$?
exit "$status"
