#!/usr/bin/env bash
# The monitor's traffic figures against the kernel's own counters of the
# uplink, on the machines people have, each built from network namespaces:
#
#   bridge  a container behind a bridge (as Docker's), routed out of the uplink;
#   tunnel  a tun device whose packets a user-space forwarder (tunnel.py)
#           carries in UDP over the uplink, as a VPN does.
#
# The far end shapes the download to 2 Mbit/s (tbf) for DURATION seconds.
# `vantrelctl stats --json` runs on the host the whole time; its received total
# and its rates are set beside the uplink's rx_bytes over the same span, and
# beside what adding up every link but loopback (the rule of old) gives.
# A sysfs fixture marks the uplink as the network card it stands for (inside
# a namespace every link is virtual). No traffic leaves the namespaces.
#
#   bench/counted/run.sh [BUILD]     COUNTED_SECONDS (12)
set -uo pipefail
build=${1:-build}
seconds=${COUNTED_SECONDS:-12}
ctl=$(cd "$build" 2>/dev/null && pwd)/bin/vantrelctl
skip() { echo "counted: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip tc python3; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
[ -x "$ctl" ] || { echo "counted: $ctl not built" >&2; exit 1; }
[ -c /dev/net/tun ] || skip "no /dev/net/tun"

tmp=$(mktemp -d)
p="vtcnt$$"
h=${p}h i=${p}i c=${p}c
declare -a pids=()
cleanup() {
  for x in "${pids[@]}"; do kill "$x" 2>/dev/null; done
  wait 2>/dev/null
  for n in "$h" "$i" "$c"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for n in "$h" "$i" "$c"; do
  ip netns add "$n" && ip -n "$n" link set lo up
  ip netns exec "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
done
ip -n "$h" link add br0 type bridge && ip -n "$h" addr add 172.17.0.1/16 dev br0 && ip -n "$h" link set br0 up
ip link add up0 netns "$h" type veth peer name isp0 netns "$i"
ip -n "$h" addr add 10.201.0.1/24 dev up0 && ip -n "$h" link set up0 up
ip -n "$i" addr add 10.201.0.2/24 dev isp0 && ip -n "$i" link set isp0 up
ip -n "$h" route add default via 10.201.0.2
ip -n "$i" route add 172.17.0.0/16 via 10.201.0.1
ip netns exec "$h" sysctl -qw net.ipv4.ip_forward=1
ip link add vc1 netns "$h" type veth peer name eth0 netns "$c"
ip -n "$h" link set vc1 master br0 && ip -n "$h" link set vc1 up
ip -n "$c" addr add 172.17.0.2/16 dev eth0 && ip -n "$c" link set eth0 up
ip -n "$c" route add default via 172.17.0.1
# Both ends of the tunnel, joined over UDP on the uplink.
here=$(cd "$(dirname "$0")" && pwd)
bound=$((2 * seconds + 30))
ip netns exec "$i" python3 "$here/tunnel.py" vpn1 10.201.0.2 7001 10.201.0.1 7000 "$bound" &
pids+=($!)
ip netns exec "$h" python3 "$here/tunnel.py" vpn0 10.201.0.1 7000 10.201.0.2 7001 "$bound" &
pids+=($!)
for _ in $(seq 100); do
  ip -n "$i" link show vpn1 >/dev/null 2>&1 && ip -n "$h" link show vpn0 >/dev/null 2>&1 && break
  sleep 0.1
done
ip -n "$i" addr add 10.8.0.2/30 dev vpn1 && ip -n "$i" link set vpn1 mtu 1400 up
ip -n "$h" addr add 10.8.0.1/30 dev vpn0 && ip -n "$h" link set vpn0 mtu 1400 up
# 2 Mbit/s toward the host on the far end's side of the uplink.
tc -n "$i" qdisc add dev isp0 root tbf rate 2mbit burst 16kb latency 100ms

mkdir -p "$tmp/sys/class/net/up0/device"
echo 10000 >"$tmp/sys/class/net/up0/speed"
mkdir -p "$tmp/config/Orvell Software"

# Octets received plus sent by one link of the host, or by every link but
# loopback added up (the rule of old).
octets() { ip netns exec "$h" sh -c "cat /sys/class/net/$1/statistics/rx_bytes /sys/class/net/$1/statistics/tx_bytes" | awk '{s += $1} END {print s}'; }
all_octets() {
  ip netns exec "$h" sh -c 'for l in /sys/class/net/*; do [ "${l##*/}" = lo ] || cat "$l/statistics/rx_bytes" "$l/statistics/tx_bytes"; done' \
    | awk '{s += $1} END {print s}'
}

measure() {  # label client-namespace server-address
  local label=$1 client=$2 server=$3
  # The link is quiet when vantrelctl starts and when it ends, so its first
  # and last totals are the kernel's counters at those moments: the flow runs
  # from its second second to two seconds before its end.
  local up0 all0 up1 all1
  up0=$(octets up0) all0=$(all_octets)
  XDG_CONFIG_HOME="$tmp/config" VANTREL_SYSFS_ROOT="$tmp/sys" timeout $((seconds + 10)) \
    ip netns exec "$h" "$ctl" stats --json --count $((seconds * 4)) >"$tmp/$label.json" 2>/dev/null &
  local ctl_pid=$!
  ip netns exec "$i" python3 - "$server" "$((seconds - 4))" >/dev/null 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 9200)); s.listen(1); s.settimeout(10)
c, _ = s.accept(); end = time.time() + float(sys.argv[2]); chunk = b"x" * 16384
while time.time() < end:
    c.sendall(chunk)
c.close()
PY
  local server_pid=$!
  sleep 1
  ip netns exec "$client" python3 -c "
import socket
s = socket.create_connection(('$server', 9200), timeout=10)
while s.recv(65536): pass" >/dev/null 2>&1 &
  local client_pid=$!
  wait "$ctl_pid" "$client_pid" "$server_pid" 2>/dev/null
  up1=$(octets up0) all1=$(all_octets)
  python3 - "$tmp/$label.json" "$label" "$up0" "$up1" "$all0" "$all1" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
label = sys.argv[2]
up = int(sys.argv[4]) - int(sys.argv[3])
every = int(sys.argv[6]) - int(sys.argv[5])
got = lines[-1]["sent"] + lines[-1]["received"] - lines[0]["sent"] - lines[0]["received"]
print(f"{label:7s} counted {lines[-1]['interfaces']}: {got} octets in {len(lines)} ticks;"
      f" the uplink's own counters {up} (ratio {got / up:.4f});"
      f" every link added up {every} ({every / up:.2f}x)")
# The steady middle of the flow: its third second to two seconds before it ends.
rates = [l["rate"] for l in lines[12:-16] if l["rate"] is not None]
print(f"{'':7s} rate while the 2 Mbit/s flow runs (1953 kb of 1024 bit/s):"
      f" {min(rates):.0f}-{max(rates):.0f} kb, mean {sum(rates) / len(rates):.0f} kb")
PY
}

measure bridge "$c" 10.201.0.2
# The tunnel: the host's own download from the far end's tun address.
measure tunnel "$h" 10.8.0.2
