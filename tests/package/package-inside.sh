#!/usr/bin/env bash
# Part of package-test.sh, run as root inside the test's own root (a chroot):
# installs the package next to this script, starts the installed monitor as an
# unprivileged user under the test's X server, tries vantrelctl, its manual
# page and its completion, and purges the package.
set -euo pipefail
cd /tmp/package
fail() { echo "FAIL: $*"; exit 1; }
# Bounded waits: `wait_for SECONDS COMMAND...` polls every 0.1 s.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=60)
# Nothing may be downloaded: every dependency must be on the machine already
# (packaging/debian-packages.txt), so apt-get plans to install this one package.
planned=$(apt-get install -s "${apt_opts[@]}" ./vantrel_*.deb 2>&1 | grep '^Inst ' || true)
[ "$(printf '%s\n' "$planned" | grep -c .)" -eq 1 ] && [[ $planned == "Inst vantrel "* ]] ||
  fail "apt-get would install more than the package (missing dependencies?): $planned"
apt-get install "${apt_opts[@]}" ./vantrel_*.deb >apt-install.log 2>&1 ||
  { cat apt-install.log; fail "apt-get install"; }
dpkg-query -W -f='${db:Status-Status}\n' vantrel | grep -qx installed || fail "not installed"
dpkg -L vantrel >files.txt

# The programs use nothing of a build folder: no run path, no libraries of ours.
for program in /usr/bin/vantrel /usr/bin/vantrelctl /usr/libexec/vantrel/vantrelctl-services \
               /usr/libexec/vantrel/vantrelctl-graphics; do
  [ -x "$program" ] || fail "$program missing"
  if readelf -d "$program" | grep -Eq 'R(UN)?PATH'; then fail "$program has a run path"; fi
  missing=$(ldd "$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program: $missing"
done

vantrelctl --help >help.txt || fail "vantrelctl --help exit $?"
grep -q 'Usage: vantrelctl COMMAND' help.txt || fail "vantrelctl --help: $(cat help.txt)"
[ "$(man -w vantrelctl)" = /usr/share/man/man1/vantrelctl.1.gz ] || fail "man -w vantrelctl: $(man -w vantrelctl 2>&1)"
[ "$(man -w vantrel)" = /usr/share/man/man1/vantrel.1.gz ] || fail "man -w vantrel"

# bash-completion finds the completion by the command's name.
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion
  __load_completion vantrelctl || exit 1
  COMP_WORDS=(vantrelctl time); COMP_CWORD=1; COMP_LINE="vantrelctl time"; COMP_POINT=${#COMP_LINE}
  _vantrelctl vantrelctl time vantrelctl; echo "${COMPREPLY[*]}"
  COMP_WORDS=(vantrelctl timesync --d); COMP_CWORD=2; COMP_LINE="vantrelctl timesync --d"; COMP_POINT=${#COMP_LINE}
  _vantrelctl vantrelctl --d timesync; echo "${COMPREPLY[*]}"')
[ "$completion" = $'timesync\n--dry-run' ] || fail "completion gave: $completion"

# The monitor as a desktop user starts it from the menu entry: unprivileged,
# in a home of its own, with the content server on a closed loopback port.
user=nobody
home=/tmp/home
mkdir -p "$home/.config/Orvell Software" "$home/run"
# A user who saw the optimization alert a moment ago.
printf '[Settings]\nLastTimeAsked=%s\n' "$(date +%s)" >"$home/.config/Orvell Software/Vantrel.conf"
chown -R "$user" "$home"
chmod 0700 "$home/run"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/vantrel.desktop)
[ "$exec_line" = "vantrel --data-folder" ] || fail "menu entry runs: $exec_line"
setpriv --reuid="$user" --regid=nogroup --clear-groups --inh-caps=-all \
  env HOME="$home" XDG_RUNTIME_DIR="$home/run" VANTREL_CONTENT_URL=http://127.0.0.1:9 \
  /usr/bin/vantrel --data-folder >monitor.log 2>&1 &
monitor=$!
stop_monitor() { kill "$monitor" 2>/dev/null || true; wait "$monitor" 2>/dev/null || true; }
trap stop_monitor EXIT

window() { xdotool search --onlyvisible --pid "$monitor" --name '^Vantrel$' >/dev/null 2>&1; }
wait_for 30 window || { cat monitor.log; fail "no visible window named Vantrel"; }
echo "monitor window: $(xdotool search --onlyvisible --pid "$monitor" --name '^Vantrel$' | head -n1)"
# The tray icon is a window of the monitor that the tray host has embedded
# (XEmbed): it is viewable and its parent is a window of the host, not the
# root window as for the monitor's own top-level windows.
tray_icon() {
  local w info
  for w in $(xdotool search --pid "$monitor" 2>/dev/null); do
    info=$(xwininfo -tree -id "$w" 2>/dev/null) || continue
    if grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$w" 2>/dev/null)" &&
       grep -q '^ *Parent window id: ' <<<"$info" &&
       ! grep -q '^ *Parent window id: .*(the root window)' <<<"$info"; then
      return 0
    fi
  done
  return 1
}
wait_for "${TRAY_WAIT:-30}" tray_icon || { cat monitor.log; fail "no tray icon of the monitor in the tray host"; }
echo "tray icon embedded"
[ "$(readlink "/proc/$monitor/exe")" = /usr/bin/vantrel ] || fail "running $(readlink "/proc/$monitor/exe")"
[ "$(readlink "/proc/$monitor/cwd")" = "$home/.local/share/vantrel" ] ||
  fail "data folder: $(readlink "/proc/$monitor/cwd")"
grep -q 'CapEff:.0000000000000000' "/proc/$monitor/status" || fail "the monitor runs with capabilities"
stop_monitor
trap - EXIT

apt-get purge "${apt_opts[@]}" vantrel >apt-purge.log 2>&1 || { cat apt-purge.log; fail "apt-get purge"; }
if dpkg-query -W vantrel >/dev/null 2>&1 &&
   [ -n "$(dpkg-query -W -f='${db:Status-Status}' vantrel)" ] &&
   [ "$(dpkg-query -W -f='${db:Status-Status}' vantrel)" != not-installed ]; then
  fail "still known to dpkg: $(dpkg-query -W -f='${db:Status-Status}' vantrel)"
fi
while read -r path; do
  [ -d "$path" ] && continue   # folders shared with other packages stay
  [ ! -e "$path" ] || fail "$path is still there"
done <files.txt
for d in /usr/share/vantrel /usr/share/doc/vantrel; do
  [ ! -e "$d" ] || fail "$d is still there"
done
echo "installed, ran and purged: $(grep -c . files.txt) paths"
