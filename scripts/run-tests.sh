#!/usr/bin/env bash
# Runs every test of a build folder under a private X server and tray host.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$build"
exec "$here/tests/run-with-display.sh" ctest --output-on-failure -j "$(nproc)" --timeout 600
