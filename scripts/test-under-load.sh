#!/usr/bin/env bash
# Runs the whole test suite ROUNDS times (3) while CPU hogs keep every core
# busy, and prints each round's result: the check that no test depends on a
# quiet machine. The hogs are stress-ng when it is installed, else one busy
# shell loop per core; they run at the tests' own priority and are ended
# however the script ends.
#
#   scripts/test-under-load.sh [ROUNDS] [BUILD_DIR]
#
# Extra ctest arguments can be given in CTEST_ARGS (for example "-R content").
# Exit status: 0 when every round passed, 1 otherwise.
set -uo pipefail
rounds=${1:-3}
build=${2:-build}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "usage: test-under-load.sh [ROUNDS] [BUILD_DIR]" >&2; exit 2; }
[ -f "$build/CTestTestfile.cmake" ] ||
  { echo "test-under-load: $build holds no tests (make test builds them)" >&2; exit 2; }
cores=$(nproc)

hogs=()
stop_hogs() {
  local p
  for p in "${hogs[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${hogs[@]}"; do wait "$p" 2>/dev/null; done
  hogs=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM
if command -v stress-ng >/dev/null; then
  stress-ng --cpu "$cores" --quiet >/dev/null 2>&1 &
  hogs+=($!)
  what="stress-ng --cpu $cores"
else
  for _ in $(seq "$cores"); do
    bash -c 'while :; do :; done' &
    hogs+=($!)
  done
  what="$cores busy loops"
fi
echo "load: $what on $cores cores"

log_dir=$(mktemp -d /tmp/vantrel-under-load.XXXXXX)
echo "logs: $log_dir (round-N.log, written as the round runs)"
failed=0
for round in $(seq "$rounds"); do
  start=$SECONDS
  log=$log_dir/round-$round.log
  # The hogs must still be there: a round without load proves nothing.
  for p in "${hogs[@]}"; do
    kill -0 "$p" 2>/dev/null || { echo "test-under-load: a CPU hog ended early" >&2; exit 1; }
  done
  # shellcheck disable=SC2086
  (cd "$build" && ctest --output-on-failure -j "$cores" --timeout 900 ${CTEST_ARGS:-}) >"$log" 2>&1
  status=$?
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n1)
  if [ $status -eq 0 ]; then
    echo "round $round/$rounds: PASS in $((SECONDS - start)) s; ${summary:-no summary}"
  else
    failed=1
    echo "round $round/$rounds: FAIL (ctest status $status) in $((SECONDS - start)) s; ${summary:-no summary}"
    sed -n '/^The following tests FAILED:/,$p' "$log" | sed 's/^/  /'
  fi
done
exit $failed
