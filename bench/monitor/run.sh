#!/usr/bin/env bash
# One statistics tick over the kernel tables, for each website rule (a table
# that changed, data flowing, a table that stands still) beside
# `ss -tn state established`, with 1,000 and 10,000 established loopback
# connections, half of them IPv6 (the benchmark starts a helper that holds the
# server ends: one process may open at most 20,000 files here).
set -euo pipefail
build=${1:-build}
exec "$build/bench/monitor/bench_monitor" --benchmark_min_time=1
