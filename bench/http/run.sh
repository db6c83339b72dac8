#!/usr/bin/env bash
# The HTTP helper beside curl on the same nginx URL, in the same run.
#   bench/http/run.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
nginx_ctl="$here/../../tests/http/nginx-loopback.sh"
megabytes=${BENCH_HTTP_MEGABYTES:-128}
runs=5

dir=$(mktemp -d)
trap '"$nginx_ctl" stop "$dir"; rm -rf "$dir"' EXIT
port=$("$nginx_ctl" start "$dir" "$megabytes")
url="http://127.0.0.1:$port/big.bin"
echo "nginx on $url, $megabytes MiB"

echo "-- the helper (SendHttpRequest, Read of 1,024 and 4,096 bytes)"
VANTREL_BENCH_URL=$url "$build/bin/bench_http" --benchmark_repetitions=$runs \
  --benchmark_report_aggregates_only=true

echo "-- curl (the same URL, $runs runs, written to /dev/null)"
speeds=()
for _ in $(seq 1 $runs); do
  speeds+=("$(curl -s -o /dev/null -w '%{speed_download}' "$url")")
done
printf '%s\n' "${speeds[@]}" | sort -n | awk '
  { v[NR] = $1 / 1048576 }
  END { printf "curl: median %.0f MiB/s (min %.0f, max %.0f)\n", v[int((NR + 1) / 2)], v[1], v[NR] }'
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f 'curl: peak RSS %M KiB' curl -s -o /dev/null "$url"
fi
