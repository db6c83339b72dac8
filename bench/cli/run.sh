#!/usr/bin/env bash
# The start of vantrelctl beside a small command-line tool doing the same
# kind of work: a hop count to loopback against tracepath with two hops, and
# two subcommands that send nothing (the statistics once, the help text).
# Each command runs BENCH_CLI_RUNS times (30), all in turn.
#   bench/cli/run.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
ctl="$build/bin/vantrelctl"
spawn="$build/bench/cli/bench_cli_spawn"
runs=${BENCH_CLI_RUNS:-30}
for f in "$ctl" "$spawn"; do [ -x "$f" ] || { echo "cli: $f not built" >&2; exit 1; }; done
command -v tracepath >/dev/null || { echo "cli: tracepath is missing (iputils-tracepath)"; exit 1; }
# Its own settings and data, so nothing of the user's is read or changed.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
cd "$home"
python3 "$here/measure.py" "$spawn" "$runs" \
  "tracepath -n -m 2 127.0.0.1" -- tracepath -n -m 2 127.0.0.1 --- \
  "vantrelctl hops 127.0.0.1" -- "$ctl" hops 127.0.0.1 --- \
  "vantrelctl stats --count 1" -- "$ctl" stats --count 1 --- \
  "vantrelctl --help" -- "$ctl" --help
