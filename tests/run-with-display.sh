#!/usr/bin/env bash
# Runs a command with its own X server (Xvfb) and a system-tray host (trayer),
# for the GUI tests: whatever DISPLAY it inherits, the command gets a new one,
# so a test never draws on, moves the pointer of or types into a desktop.
# Xvfb picks a free display itself (-displayfd), so another X server on the
# machine is never disturbed. Everything is stopped afterwards.
# Exit status: the command's; 77 (ctest's "not run") when there is no Xvfb.
set -uo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "run-with-display: Xvfb is not installed; the GUI tests are skipped" >&2
  exit 77
fi
tmp=$(mktemp -d)
cleanup() {
  [ -n "${tray_pid:-}" ] && kill "$tray_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
exec 3>&-
if [ ! -s "$tmp/display" ]; then
  echo "run-with-display: Xvfb did not start" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset WAYLAND_DISPLAY
# Tells the test programs (tests/TestMain.cpp) that this display is theirs.
export VANTREL_PRIVATE_DISPLAY="$DISPLAY"
export VANTREL_XSERVER_FOR="$1"
export VANTREL_TRAY_HOST=0
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype request --height 24 >"$tmp/trayer.log" 2>&1 &
  tray_pid=$!
  export VANTREL_TRAY_HOST=1
fi
"$@"
status=$?
exit $status
