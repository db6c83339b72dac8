#!/usr/bin/env bash
# scripts/install-deps.sh on a machine where nginx and inetd are not installed
# yet and snmpd is installed and enabled at boot by its user, who also has a
# policy-rc.d of their own that allows every start. After installing the test
# group: nginx and inetd are installed, no daemon runs, the boot links (S links
# of /etc/rc?.d, units in /etc/systemd/system/*.wants) are exactly those of
# before (snmpd's included) and the user's policy-rc.d is back unchanged.
#
#   install-deps-test.sh SOURCE_DIR [INSTALLER]
#
# The machine is left alone: everything happens in a mount, network and
# process namespace of its own, in an overlay over "/" whose changes go to a
# temporary folder (as the package test does). The packages come from apt's
# cache (--offline), so nothing is downloaded. Needs root; skips (77) without
# it or when the cache lacks the packages. INSTALLER (for checking this test
# itself) replaces the source folder's scripts/install-deps.sh.
set -euo pipefail
SKIP=77
fail() { echo "FAIL: $*"; exit 1; }
peers=(nginx-light nginx nginx-common inetutils-inetd inetutils-syslogd)

if [ "${1:-}" = --inside ]; then
  # --- in the test's root --------------------------------------------------------
  cd /tmp/src
  export DEBIAN_FRONTEND=noninteractive
  boot_links() {
    { find /etc/rc?.d -maxdepth 1 -name 'S*' -printf '%p -> %l\n'
      find /etc/systemd/system -mindepth 2 -maxdepth 2 \( -path '*.wants/*' -o -path '*.requires/*' \) \
        -printf '%p -> %l\n'; } 2>/dev/null | sort
  }
  running() {
    local d
    for d in nginx snmpd inetd inetutils-inetd syslogd; do pgrep -a -x "$d" || true; done
  }

  # The machine before: the peers purged, snmpd enabled by its user, and a
  # policy of the user's that lets every package start its daemon.
  rm -f /usr/sbin/policy-rc.d
  apt-get purge -y -qq "${peers[@]}" 'libnginx-mod-*' >purge.log 2>&1 || { cat purge.log; fail "purge"; }
  for p in "${peers[@]}"; do
    [ -z "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -x installed)" ] ||
      fail "$p still installed after the purge"
  done
  systemctl enable --quiet snmpd.service 2>/dev/null || update-rc.d snmpd enable
  printf '#!/bin/sh\n# the user'"'"'s own policy: every start is allowed\nexit 0\n' >/usr/sbin/policy-rc.d
  chmod 0755 /usr/sbin/policy-rc.d
  cp -p /usr/sbin/policy-rc.d policy.before
  boot_links >links.before
  grep -q '/S[0-9][0-9]snmpd ' links.before || fail "snmpd was not enabled before: $(cat links.before)"
  [ -z "$(running)" ] || fail "daemons running before the installation: $(running)"

  scripts/install-deps.sh --offline test >install.log 2>&1 || { cat install.log; fail "install-deps.sh"; }
  sed 's/^/install-deps: /' install.log

  for p in nginx-light inetutils-inetd; do
    dpkg-query -W -f='${db:Status-Status}' "$p" | grep -qx installed || fail "$p is not installed"
  done
  [ -x /usr/sbin/nginx ] && [ -x /usr/sbin/inetutils-inetd ] || fail "the daemons' programs are missing"
  [ -z "$(running)" ] || fail "daemons running after the installation: $(running)"
  boot_links >links.after
  diff links.before links.after >links.diff ||
    { sed 's/^/  /' links.diff; fail "the boot links changed (< before, > after)"; }
  cmp -s policy.before /usr/sbin/policy-rc.d || fail "the user's policy-rc.d was not put back"
  echo "boot links unchanged ($(wc -l <links.after)), snmpd still enabled, no daemon running"
  exit 0
fi

if [ "${1:-}" = --namespace ]; then
  # --- in the new namespaces: make the root and enter it -------------------------
  tmp=$2
  root=$tmp/root
  mount -t overlay vantrel-deps-root -o "lowerdir=/,upperdir=$tmp/upper,workdir=$tmp/work" "$root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  # install-deps.sh reads ../packaging/debian-packages.txt.
  mkdir -p "$root/tmp/src/packaging" "$root/tmp/src/scripts" "$root/run/lock"
  cp "$tmp/installer" "$root/tmp/src/scripts/install-deps.sh"
  cp "$tmp/list" "$root/tmp/src/packaging/debian-packages.txt"
  cp "$0" "$root/tmp/src/test.sh"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    /bin/bash /tmp/src/test.sh --inside
fi

# --- on the machine --------------------------------------------------------------
source_dir=$(cd "$1" && pwd)
installer=${2:-$source_dir/scripts/install-deps.sh}
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to mount the test's own root file system"; exit $SKIP
fi
command -v unshare >/dev/null || fail "unshare is missing (util-linux)"
# Every peer's package of the installed version must be in apt's cache.
for p in "${peers[@]}"; do
  v=$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)
  a=$(dpkg-query -W -f='${Architecture}' "$p" 2>/dev/null || true)
  if [ -z "$v" ] || ! compgen -G "/var/cache/apt/archives/${p}_*${v#*:}_${a}.deb" >/dev/null; then
    echo "SKIP: $p ${v:-(not installed)} is not in /var/cache/apt/archives"; exit $SKIP
  fi
done

tmp=$(mktemp -d /tmp/vantrel-deps.XXXXXX)
trap 'rm -rf --one-file-system "$tmp"' EXIT
mkdir -p "$tmp"/{upper,work,root}
cp "$installer" "$tmp/installer"
cp "$source_dir/packaging/debian-packages.txt" "$tmp/list"

# The root's package database is the machine's, read through the overlay:
# wait (bounded) until no apt-get or dpkg of the machine is busy with it.
dpkg_idle() {
  python3 - <<'PY'
import fcntl, os, sys
for name in ("/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock"):
    try:
        fd = os.open(name, os.O_RDWR | os.O_NONBLOCK)
    except FileNotFoundError:
        continue
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit(1)
    finally:
        os.close(fd)
sys.exit(1 if os.listdir("/var/lib/dpkg/updates") else 0)
PY
}
deadline=$((SECONDS + 300))
until dpkg_idle; do
  [ $SECONDS -lt $deadline ] || fail "the machine's dpkg stayed busy for 300 s"
  sleep 1
done
# A network namespace of its own: a daemon started by mistake binds nothing of
# the machine's, and the process namespace ends every process with the test.
unshare --mount --net --pid --fork --propagation private "$0" --namespace "$tmp"
echo "PASS"
