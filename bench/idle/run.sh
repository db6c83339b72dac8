#!/usr/bin/env bash
# Idle cost of the monitor beside two other desktop monitors (gkrellm and
# conky, each with its default configuration) and two floors
# (bench_idle_floor: a bare Qt program with one window of the monitor's size
# and a tray icon; "floor+text": the same window drawing two lines of text
# once a second, which is what any text costs a Qt program), all five started
# together
# under one private Xvfb with a tray host and measured over the same window
# of time. Each runs in a fresh network namespace of its own that holds only
# loopback, with its own HOME and settings, so nothing of the user's is used
# or touched.
#
# Two rounds:
#   idle    only loopback in each namespace;
#   stream  each namespace also gets a veth pair to a peer namespace that
#           sends it a steady TCP stream (800 KiB/s) for the whole round;
#   linksN  (links6, links206, links1006) the three monitors only, each
#           namespace holding N links in all, as a host with many containers
#           has them: loopback, an uplink with the default route, and N - 2 up
#           veth links, the peers of all in a namespace of their own.
# No traffic leaves the namespaces the benchmark made.
#
# Figures: CPU in % of one core from utime + stime of /proc/<pid>/stat over
# the window, with the cutime + cstime of the children it waited for;
# resident and private memory from /proc/<pid>/smaps_rollup at its end.
# Private is Private_Dirty, the memory the process wrote itself: the
# clean private pages are library pages that no other process happens to map
# at that moment (a second Qt program on the machine halves them), so they
# say more about the machine than about the monitor; for Vantrel also each thread's share
# from /proc/<pid>/task/<tid>/schedstat (run time in nanoseconds).
#
# After the idle round, bench/idle/smaps_diff.py lists the mappings where the
# monitor holds more than the floor with text.
#
#   bench/idle/run.sh [BUILD]    IDLE_SECONDS (60), IDLE_WARMUP (8),
#                                IDLE_ROUNDS ("idle stream links6 links206 links1006"),
#                                IDLE_MAPPINGS (20 rows of the comparison)
set -uo pipefail
build=${1:-build}
seconds=${IDLE_SECONDS:-60}
warmup=${IDLE_WARMUP:-8}
rounds=${IDLE_ROUNDS:-idle stream links6 links206 links1006}
here=$(cd "$(dirname "$0")" && pwd)
vantrel=$(cd "$build" 2>/dev/null && pwd)/bin/vantrel
floor=$(cd "$build" 2>/dev/null && pwd)/bench/idle/bench_idle_floor

skip() { echo "idle: skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip Xvfb gkrellm conky python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done
[ -x "$vantrel" ] || { echo "idle: $vantrel not built" >&2; exit 1; }
[ -x "$floor" ] || { echo "idle: $floor not built" >&2; exit 1; }

tmp=$(mktemp -d)
tag="vtidle$$"
declare -a pids=() namespaces=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  for n in "${namespaces[@]}"; do ip netns del "$n" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# One X server for all three, on a display it picks itself, and a tray host.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$tmp/display" ] && break; sleep 0.05; done
exec 3>&-
[ -s "$tmp/display" ] || { echo "idle: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
display=":$(head -n1 "$tmp/display")"
if command -v trayer >/dev/null; then
  DISPLAY=$display trayer --edge top --align right --widthtype request --height 24 >"$tmp/trayer.log" 2>&1 &
  pids+=($!)
fi

clk=$(getconf CLK_TCK)
all_monitors=(vantrel gkrellm conky floor floor+text)

# utime + stime in clock ticks, with cutime + cstime: the CPU of children the
# process has waited for (the monitor's HTTP helper runs one per request, and
# its cost is the monitor's). The fields after the ")" that ends the name.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13 + $14 + $15}'; }
# "rss private-dirty" in KiB.
memory() {
  awk '/^Rss:/ {r = $2} /^Private_Dirty:/ {p += $2} END {print r + 0, p + 0}' \
    "/proc/$1/smaps_rollup" 2>/dev/null
}
# "name nanoseconds" per thread, names with spaces joined by "_".
thread_times() {
  for t in /proc/"$1"/task/*; do
    printf '%s %s\n' "$(tr ' ' _ <"$t/comm")" "$(cut -d' ' -f1 "$t/schedstat")"
  done 2>/dev/null
}

start_monitor() {  # name namespace home
  local name=$1 ns=$2 home=$3
  mkdir -p "$home/config" "$home/data" "$home/cache"
  local -a env=(env -i "PATH=$PATH" "HOME=$home" "DISPLAY=$display" "LANG=C.UTF-8"
                "XDG_CONFIG_HOME=$home/config" "XDG_DATA_HOME=$home/data" "XDG_CACHE_HOME=$home/cache"
                "XDG_RUNTIME_DIR=$home")
  chmod 700 "$home"
  case $name in
    vantrel)
      # No first-start alert; the content server and hop probes stay on loopback.
      mkdir -p "$home/config/Orvell Software"
      printf '[Settings]\nLastTimeAsked=%s\n' "$(date +%s)" >"$home/config/Orvell Software/Vantrel.conf"
      (cd "$home" && exec ip netns exec "$ns" "${env[@]}" VANTREL_CONTENT_URL=http://127.0.0.1:9 \
        VANTREL_TRACE_PROBE=none "$vantrel" >"$home/log" 2>&1) &
      ;;
    gkrellm) (cd "$home" && exec ip netns exec "$ns" "${env[@]}" gkrellm >"$home/log" 2>&1) & ;;
    conky) (cd "$home" && exec ip netns exec "$ns" "${env[@]}" conky >"$home/log" 2>&1) & ;;
    floor) (cd "$home" && exec ip netns exec "$ns" "${env[@]}" "$floor" >"$home/log" 2>&1) & ;;
    floor+text) (cd "$home" && exec ip netns exec "$ns" "${env[@]}" "$floor" --text >"$home/log" 2>&1) & ;;
  esac
  started=$!
  pids+=("$started")
}

round() {  # label
  local label=$1 i=0 name ns peer links=0
  declare -A pid t0 t1
  local -a monitors=("${all_monitors[@]}")
  case $label in links*) links=${label#links}; monitors=(vantrel gkrellm conky) ;; esac
  for name in "${monitors[@]}"; do
    i=$((i + 1))
    ns="$tag-$label-$name"
    ip netns add "$ns" || { echo "idle: ip netns add failed" >&2; return 1; }
    namespaces+=("$ns")
    ip -n "$ns" link set lo up
    if [ "$label" = stream ]; then
      peer="$ns-peer"
      ip netns add "$peer" && namespaces+=("$peer")
      ip -n "$ns" link add va type veth peer name vb netns "$peer"
      ip -n "$ns" addr add "10.77.$i.1/24" dev va
      ip -n "$peer" addr add "10.77.$i.2/24" dev vb
      ip -n "$ns" link set va up
      ip -n "$peer" link set lo up
      ip -n "$peer" link set vb up
      local bound=$((warmup + seconds + 10))
      ip netns exec "$ns" python3 "$here/stream.py" sink 5001 "$bound" &
      pids+=($!)
      ip netns exec "$peer" python3 "$here/stream.py" send "10.77.$i.1" 5001 "$bound" &
      pids+=($!)
    fi
    if [ "$links" -gt 1 ]; then
      peer="$ns-peers"
      ip netns add "$peer" && namespaces+=("$peer")
      for n in "$ns" "$peer"; do
        ip netns exec "$n" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
      done
      # The uplink with the default route, then the containers' links.
      ip -n "$ns" link add up0 type veth peer name isp0 netns "$peer"
      ip -n "$ns" addr add "10.78.$i.1/24" dev up0
      ip -n "$peer" addr add "10.78.$i.2/24" dev isp0
      ip -n "$ns" link set up0 up
      ip -n "$peer" link set isp0 up
      ip -n "$ns" route add default via "10.78.$i.2"
      seq 1 $((links - 2)) | awk -v p="$peer" '{printf "link add v%d type veth peer name p%d netns %s\nlink set v%d up\n", $1, $1, p, $1}' \
        | ip -n "$ns" -batch - || { echo "idle: could not make $links links" >&2; return 1; }
    fi
    start_monitor "$name" "$ns" "$tmp/$label-$name"
    pid[$name]=$started
  done
  sleep "$warmup"
  for name in "${monitors[@]}"; do
    [ -d "/proc/${pid[$name]}" ] || { echo "idle: $name ended early:" >&2; cat "$tmp/$label-$name/log" >&2; return 1; }
    t0[$name]=$(cpu_ticks "${pid[$name]}")
  done
  thread_times "${pid[vantrel]}" >"$tmp/threads0"
  sleep "$seconds"
  for name in "${monitors[@]}"; do t1[$name]=$(cpu_ticks "${pid[$name]}"); done
  thread_times "${pid[vantrel]}" >"$tmp/threads1"

  echo "-- $label: ${seconds} s, each monitor in its own network namespace$([ "$label" = stream ] && echo ', 800 KiB/s TCP stream over veth')$([ "$links" -gt 0 ] && echo ", $links links in each")"
  printf '%-10s %12s %12s %14s\n' monitor "CPU % core" "RSS MiB" "private MiB"
  for name in "${monitors[@]}"; do
    read -r rss priv < <(memory "${pid[$name]}")
    awk -v n="$name" -v d=$((t1[$name] - t0[$name])) -v clk="$clk" -v s="$seconds" -v r="$rss" -v p="$priv" \
      'BEGIN {printf "%-10s %12.2f %12.1f %14.1f\n", n, 100 * d / clk / s, r / 1024, p / 1024}'
  done
  if [ "$links" -eq 0 ]; then
    read -r vr _ < <(memory "${pid[vantrel]}")
    read -r fr _ < <(memory "${pid[floor]}")
    read -r tr _ < <(memory "${pid[floor+text]}")
    awk -v v="$vr" -v f="$fr" -v t="$tr" 'BEGIN {printf "vantrel RSS above the floor: %.1f MiB, above the floor with text: %.1f MiB\n", (v - f) / 1024, (v - t) / 1024}'
  fi
  if [ "$label" = idle ]; then
    echo "vantrel beside the floor with text, by mapping (KiB; rows where vantrel holds more):"
    python3 "$here/smaps_diff.py" "${pid[vantrel]}" "${pid[floor+text]}" --top "${IDLE_MAPPINGS:-20}"
  fi
  echo "vantrel threads (CPU % core, from schedstat):"
  awk -v s="$seconds" 'NR == FNR {a[$1] += $2; next} {b[$1] += $2}
    END {for (k in b) if (b[k] - a[k] > 0) printf "  %-16s %6.3f\n", k, (b[k] - a[k]) / 1e7 / s}' \
    "$tmp/threads0" "$tmp/threads1" | sort -k2 -rn
  for name in "${monitors[@]}"; do kill "${pid[$name]}" 2>/dev/null; done
  sleep 1
  if [ "$links" -gt 1 ]; then  # a thousand links a monitor weigh on the next round
    for name in "${monitors[@]}"; do ip netns del "$tag-$label-$name" 2>/dev/null; ip netns del "$tag-$label-$name-peers" 2>/dev/null; done
  fi
}

status=0
for r in $rounds; do round "$r" || status=1; done
exit $status
