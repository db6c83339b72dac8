#!/usr/bin/env bash
# One statistics tick over the kernel tables (walking the table every tick,
# and over a table that stands still) beside `ss -tn state established`,
# with 1,000 and 10,000 established loopback connections (the benchmark
# starts a helper that holds the server ends: one process may open at most
# 20,000 files here).
set -euo pipefail
build=${1:-build}
exec "$build/bench/monitor/bench_monitor" --benchmark_min_time=1
