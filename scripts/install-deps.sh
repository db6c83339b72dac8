#!/usr/bin/env bash
# Installs the missing Debian packages of the named groups of
# packaging/debian-packages.txt (build, run, test, bench, fuzz, package).
#
#   install-deps.sh [--offline] [--list] GROUP...
#
# --offline  installs from apt's package cache only (no update, no download)
# --list     prints the packages of the groups and exits
#
# Runs apt-get as root, or through sudo. Some test and benchmark peers are
# daemons (nginx, snmpd, inetd, syslogd) whose Debian packages start them and
# enable them at boot; the tests start their own copies on loopback or in
# namespaces, so none of them may run as a service of the machine. During the
# installation a policy-rc.d refuses every start (invoke-rc.d and
# deb-systemd-invoke ask it; exit 101 means "not allowed"), and afterwards
# every service this installation enabled at boot is disabled again with the
# system's own tools (systemctl disable, update-rc.d disable), so a later
# upgrade of the package keeps it disabled. A service that was enabled before
# is left exactly as it was.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
list=$here/packaging/debian-packages.txt

offline=0 print=0 groups=()
for a in "$@"; do
  case $a in
    --offline) offline=1 ;;
    --list) print=1 ;;
    -*) echo "install-deps: unknown option $a" >&2; exit 2 ;;
    *) groups+=("$a") ;;
  esac
done
if [ ${#groups[@]} -eq 0 ]; then
  echo "usage: install-deps.sh [--offline] [--list] GROUP... (groups: $(sed -n 's/^\[\(.*\)\]$/\1/p' "$list" | tr '\n' ' '))" >&2
  exit 2
fi

# The packages of the groups, each once, in the order of the file.
packages_of() {
  awk -v want=" $* " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); known[group] = 1; next }
    index(want, " " group " ") && !seen[$1]++ { print $1 }
    END { n = split(want, w, " "); for (i = 1; i <= n; i++) if (!(w[i] in known)) { print "?" w[i]; exit } }
  ' "$list"
}
mapfile -t wanted < <(packages_of "${groups[@]}")
for p in "${wanted[@]}"; do
  if [ "${p#\?}" != "$p" ]; then
    echo "install-deps: no group '${p#\?}' in $list" >&2
    exit 2
  fi
done
if [ $print -eq 1 ]; then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo "$0" "$@"
  fi
  echo "install-deps: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
echo "Installing (${groups[*]}): ${missing[*]}"

# What starts a service at boot: S links of the System V run levels and the
# links of service and socket units in systemd's .wants and .requires folders
# (timers and targets are housekeeping, not servers).
boot_links() {
  find /etc/rc0.d /etc/rc1.d /etc/rc2.d /etc/rc3.d /etc/rc4.d /etc/rc5.d /etc/rc6.d /etc/rcS.d \
    -maxdepth 1 -name 'S*' 2>/dev/null || true
  find /etc/systemd/system -mindepth 2 -maxdepth 2 \( -path '*.wants/*' -o -path '*.requires/*' \) \
    \( -name '*.service' -o -name '*.socket' \) 2>/dev/null || true
}

policy=/usr/sbin/policy-rc.d
saved=""
restore_policy() {
  rm -f "$policy"
  [ -n "$saved" ] && mv -f "$saved" "$policy"
  return 0
}
before=$(boot_links | sort)
if [ -e "$policy" ] || [ -L "$policy" ]; then
  saved=$(mktemp "$policy.install-deps.XXXXXX")
  mv -f "$policy" "$saved"
fi
trap restore_policy EXIT
printf '#!/bin/sh\n# install-deps.sh: no service starts while it installs\nexit 101\n' >"$policy"
chmod 0755 "$policy"

export DEBIAN_FRONTEND=noninteractive
if [ $offline -eq 1 ]; then
  apt-get install -y -qq --no-install-recommends --no-download "${missing[@]}"
else
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Disable what this installation enabled, and only that.
after=$(boot_links | sort)
new=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed '/^$/d')
units=() scripts=()
while IFS= read -r link; do
  [ -n "$link" ] || continue
  name=$(basename "$link")
  case $link in
    /etc/systemd/*) units+=("$name") ;;
    *) scripts+=("${name#S[0-9][0-9]}") ;;
  esac
done <<<"$new"
mapfile -t units < <(printf '%s\n' "${units[@]}" | sed '/^$/d' | sort -u)
mapfile -t scripts < <(printf '%s\n' "${scripts[@]}" | sed '/^$/d' | sort -u)
if [ ${#units[@]} -gt 0 ]; then
  echo "Disabling at boot (started by the tests themselves): ${units[*]}"
  # Offline when systemd is not running: it only removes the links (and
  # disables the System V script of the same name).
  systemctl disable --quiet "${units[@]}" || true
fi
for s in "${scripts[@]}"; do
  [ -e "/etc/init.d/$s" ] || continue
  if [ -n "$(find /etc/rc?.d -maxdepth 1 -name "S??$s" 2>/dev/null)" ]; then
    echo "Disabling at boot (started by the tests themselves): $s"
    # (it also asks systemctl, which knows no unit of that name: the check
    # below says whether the links went)
    update-rc.d "$s" disable >/dev/null 2>&1 || true
  fi
done

# Check: no boot link is left that was not there before.
left=$(comm -13 <(printf '%s\n' "$before") <(boot_links | sort) | sed '/^$/d')
if [ -n "$left" ]; then
  echo "install-deps: these services are still enabled at boot: $left" >&2
  exit 1
fi
