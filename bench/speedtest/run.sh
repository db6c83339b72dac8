#!/usr/bin/env bash
# The speed test's ceiling on loopback beside curl, on the same nginx file in
# the same run: the download worker over 1 GiB, one whole 11-second test by
# vantrelctl, and curl's own download of the file.
#   bench/speedtest/run.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
nginx_ctl="$here/../../tests/http/nginx-loopback.sh"
megabytes=${BENCH_SPEEDTEST_MEGABYTES:-1024}
runs=3

dir=$(mktemp -d)
trap '"$nginx_ctl" stop "$dir"; rm -rf "$dir"' EXIT
port=$("$nginx_ctl" start "$dir" "$megabytes")
url="http://127.0.0.1:$port/big.bin"
bytes=$((megabytes * 1024 * 1024))
unset http_proxy HTTP_PROXY no_proxy NO_PROXY
echo "nginx on $url, $megabytes MiB"

echo "-- the speed test's worker (reads of 1,024 bytes), $runs runs"
mkdir -p "$dir/home" "$dir/work"
VANTREL_BENCH_URL=$url VANTREL_BENCH_BYTES=$bytes XDG_CONFIG_HOME="$dir/home" \
  "$build/bin/bench_speedtest" --benchmark_repetitions=$runs

echo "-- vantrelctl speedtest (one whole test; the file starts again at its end)"
(cd "$dir/work" && XDG_CONFIG_HOME="$dir/home" "$build/bin/vantrelctl" speedtest --json --url "$url") |
  awk -F'[:,}]' '{ for (i = 1; i < NF; i++) if ($i ~ /"rate"/) printf "vantrelctl speedtest: %.0f MiB/s\n", $(i + 1) / 1048576 }'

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
