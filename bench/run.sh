#!/usr/bin/env bash
# Runs every benchmark of a build folder. Each benchmark folder may hold a
# run.sh that starts its peer and runs both side by side; otherwise its
# bench_* programs run alone.
set -uo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for dir in "$here"/*/; do
  name=$(basename "$dir")
  echo "== $name"
  if [ -x "$dir/run.sh" ]; then
    "$dir/run.sh" "$build" || status=1
  else
    for b in "$build"/bench/"$name"/bench_* "$build"/bin/bench_"$name"*; do
      [ -f "$b" ] && [ -x "$b" ] && { "$b" || status=1; }
    done
  fi
done
exit $status
