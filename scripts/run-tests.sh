#!/usr/bin/env bash
# Runs every test of a build folder. The GUI tests start their own X server
# and tray host (tests/run-with-display.sh); the others need no display.
set -euo pipefail
build=${1:-build}
cd "$build"
exec ctest --output-on-failure -j "$(nproc)" --timeout 600
