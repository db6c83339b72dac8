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
# Up to a minute: it takes well under a second, but a busy machine is slow.
for _ in $(seq 1200); do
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
  # A monitor started before the tray host is up finds no tray: wait (up to
  # a minute) for its panel window, which it maps once it has the tray.
  for _ in $(seq 600); do
    if xwininfo -root -tree 2>/dev/null | grep -q '("panel" "trayer")'; then
      export VANTREL_TRAY_HOST=1
      break
    fi
    kill -0 "$tray_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$VANTREL_TRAY_HOST" = 1 ] || { echo "run-with-display: trayer did not come up" >&2; cat "$tmp/trayer.log" >&2; }
fi
"$@"
status=$?
exit $status
