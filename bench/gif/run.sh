#!/usr/bin/env bash
# The banner decoder beside giflib on the same frames, in one run: each
# benchmark repeated in random order (the machine may be shared), medians
# compared. Ours decoding alone is the like-for-like figure against giflib's
# DGifSlurp; decoding and composing adds what the banner does to show them.
#   bench/gif/run.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${BENCH_GIF_REPETITIONS:-9}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bin/bench_gif" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$out" \
  --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, sys
rows = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name, size = b["run_name"].split("/", 1)
        per_ms = {"ns": 1e6, "us": 1e3, "ms": 1, "s": 1e-3}[b["time_unit"]]
        rows.setdefault(size, {})[name] = b["cpu_time"] / per_ms
print(f"{'frames (w/h/count)':<20}{'giflib ms':>11}{'ours decode ms':>16}{'ratio':>7}{'ours + compose ms':>19}{'ratio':>7}")
for size, r in rows.items():
    g, d, c = r["Giflib"], r["OursDecode"], r["Ours"]
    print(f"{size:<20}{g:>11.3f}{d:>16.3f}{d / g:>7.2f}{c:>19.3f}{c / g:>7.2f}")
PY
