#!/usr/bin/env bash
# The Debian package from end to end: build it from a build folder, check it
# (lintian, the menu entry, the AppStream file, the manual pages), install it
# with apt-get into a root of the test's own, start the installed monitor
# there under the test's X server, and purge it again.
#
#   package-test.sh BUILD_DIR SOURCE_DIR
#
# The root is an overlay over the machine's own root file system, in a mount
# namespace of its own: apt-get and dpkg see the machine's installed packages
# (so nothing is downloaded: --no-download) and every change lands in a
# temporary folder that is thrown away, so the machine itself is left as it
# was. The source and build folders are hidden inside it, so only installed
# files can be used. The monitor runs under an X server and tray host of the
# test's own (tests/run-with-display.sh). Needs root (mounts); without it the
# test reports itself skipped (77).
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
SKIP=77

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root to mount the test's own root file system"; exit $SKIP
fi
for tool in cpack lintian appstreamcli desktop-file-validate man unshare Xvfb trayer xdotool xwininfo identify; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (packaging/debian-packages.txt)"; exit 1; }
done

tmp=$(mktemp -d /tmp/vantrel-package.XXXXXX)
cleanup() {
  # The mounts live in the namespace that ends with unshare; only files are left.
  rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# --- build and check the package ------------------------------------------------
cpack -G DEB -B "$tmp/out" --config "$build/CPackConfig.cmake" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
debs=("$tmp"/out/vantrel_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single vantrel_<version>_<arch>.deb in $tmp/out"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "vantrel_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries come from dpkg-shlibdeps, not from a list typed by hand.
for need in xdg-utils libc6 libqt6widgets6 libcurl4 libsnmp40 libpsl5 libjpeg62-turbo; do
  [[ ", $depends," == *", $need"[\ ,]* ]] || fail "Depends lacks $need"
done

# No capability, no setuid or setgid bit: the tools fall back instead.
dpkg-deb -x "$deb" "$tmp/tree"
suid=$(find "$tmp/tree" -perm /6000)
[ -z "$suid" ] || fail "setuid/setgid files: $suid"
dpkg-deb -e "$deb" "$tmp/control"
[ ! -e "$tmp/control/postinst" ] || ! grep -q setcap "$tmp/control/postinst" || fail "postinst sets a capability"

lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian reports errors"; }
grep -v "^running with root" "$tmp/lintian.log" | sed "s/^/lintian: /" || true
desktop-file-validate "$tmp/tree/usr/share/applications/vantrel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$tmp"/tree/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
for page in "$tmp"/tree/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$tmp/tree/usr/share/icons/hicolor/${size}x${size}/apps/vantrel.png
  identify -format '%w %h' "$icon" | grep -qx "$size $size" || fail "icon $icon is not ${size}x$size"
done

# `make install PREFIX=...` installs the same tree without a package.
cmake --install "$build" --prefix "$tmp/prefix" --strip >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install"; }
diff <(cd "$tmp/prefix" && find . ! -type d | sort) <(cd "$tmp/tree/usr" && find . ! -type d | sort) ||
  fail "the installed tree and the package differ"

# --- install, run and purge it in the test's own root ---------------------------
# The root's package database is the machine's own, read through the overlay
# while the test runs: wait (bounded) until no apt-get or dpkg of the machine
# is busy with it, so the test starts from a consistent database.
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
  [ $SECONDS -lt $deadline ] || fail "the machine's dpkg stayed busy or interrupted for 300 s"
  sleep 1
done
mkdir -p "$tmp"/{upper,work,root}
# Its own X server and tray host: the other GUI tests look for windows by
# name on theirs, and a second "Vantrel" there would confuse them.
"$here/../run-with-display.sh" unshare --mount --propagation private \
  "$here/package-root.sh" "$tmp" "$deb" "$source_dir" "$build" "$here/package-inside.sh"
echo "PASS"
