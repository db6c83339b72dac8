#!/usr/bin/env bash
# A trace through three routers in network namespaces made here, by our code
# (UDP and raw probes) and by tracepath (UDP), in the same run: the time of a
# whole trace in one process, then of whole commands with their peak resident
# memory.
#   bench/trace/run.sh [BUILD]   (root: it makes network namespaces)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
ctl="$build/bin/vantrelctl"
runs=${BENCH_TRACE_RUNS:-20}
if [ "$(id -u)" != 0 ]; then
  echo "trace: skipped (network namespaces need root)"
  exit 0
fi
command -v tracepath >/dev/null || { echo "trace: tracepath is missing (iputils-tracepath)"; exit 1; }

p="vtbn$$"
roles=(c r1 r2 r3 d)
cleanup() { for r in "${roles[@]}"; do ip netns del "$p$r" 2>/dev/null || true; done; }
trap cleanup EXIT
# Namespaces of this prefix whose process is gone.
for n in $(ip netns list | awk '{print $1}' | grep '^vtbn[0-9]'); do
  pid=${n#vtbn}; pid=${pid%%[a-z]*}
  kill -0 "$pid" 2>/dev/null || ip netns del "$n" || true
done
for r in "${roles[@]}"; do
  ip netns add "$p$r"
  ip -n "$p$r" link set lo up
  ip netns exec "$p$r" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 net.ipv6.conf.all.disable_ipv6=1
done
for i in 0 1 2 3; do
  a=${roles[$i]} b=${roles[$((i + 1))]}
  ip link add "vb$$${i}l" netns "$p$a" type veth peer name "vb$$${i}r" netns "$p$b"
  ip -n "$p$a" addr add "10.201.$i.1/24" dev "vb$$${i}l"
  ip -n "$p$b" addr add "10.201.$i.2/24" dev "vb$$${i}r"
  ip -n "$p$a" link set "vb$$${i}l" up
  ip -n "$p$b" link set "vb$$${i}r" up
done
for r in r1 r2 r3; do ip netns exec "$p$r" sysctl -qw net.ipv4.ip_forward=1; done
ip -n "${p}c" route add default via 10.201.0.2
ip -n "${p}r1" route add default via 10.201.1.2
ip -n "${p}r2" route add 10.201.0.0/24 via 10.201.1.1
ip -n "${p}r2" route add default via 10.201.2.2
ip -n "${p}r3" route add 10.201.0.0/23 via 10.201.2.1
ip -n "${p}d" route add default via 10.201.3.1
dest=10.201.3.2
in_client() { ip netns exec "${p}c" "$@"; }

echo "-- in one process: a whole trace and a hop count, beside tracepath started from it"
VANTREL_BENCH_NETNS=/var/run/netns/${p}c VANTREL_BENCH_DEST=$dest "$build/bench/trace/bench_trace" \
  --benchmark_min_time=1 2>&1 | grep -v QStandardPaths

echo "-- whole commands, each started $runs times"
# Median milliseconds of $runs runs of a command (output discarded).
median_ms() {
  local times=() start end
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median %.2f ms (min %.2f, max %.2f)", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000 }'
}

# Peak resident memory of the command itself (time runs inside the namespace,
# below `ip netns exec`).
rss() { in_client /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1; }

echo "3 routers and the destination $dest; $runs traces each (vantrelctl: 3 probes a hop)"
echo "hops, vantrelctl: $(in_client "$ctl" trace --numeric --json --probe udp $dest | grep -c '"hop"'); tracepath: $(in_client tracepath -n -m 32 $dest | grep -c 'reached')/1 reached"
printf '%-36s %s, peak RSS %s KiB\n' "vantrelctl trace --probe udp" "$(median_ms in_client "$ctl" trace --numeric --probe udp $dest)" "$(rss "$ctl" trace --numeric --probe udp $dest)"
printf '%-36s %s, peak RSS %s KiB\n' "vantrelctl trace --probe raw" "$(median_ms in_client "$ctl" trace --numeric --probe raw $dest)" "$(rss "$ctl" trace --numeric --probe raw $dest)"
# vantrelctl starts a Qt application for every subcommand: its start alone,
# with a subcommand that sends nothing.
printf '%-36s %s, peak RSS %s KiB\n' "vantrelctl dialup (start-up alone)" "$(median_ms in_client "$ctl" dialup)" "$(rss "$ctl" dialup)"
printf '%-36s %s, peak RSS %s KiB\n' "tracepath -n" "$(median_ms in_client tracepath -n -m 32 $dest)" "$(rss tracepath -n -m 32 $dest)"
