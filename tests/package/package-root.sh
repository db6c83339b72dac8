#!/usr/bin/env bash
# Part of package-test.sh, run in a mount namespace of its own (unshare): makes
# the test's root, an overlay over "/" whose changes go to TMP/upper, runs
# package-inside.sh in it, and then looks for anything of the package left.
#
#   package-root.sh TMP DEB SOURCE_DIR BUILD_DIR INSIDE_SCRIPT
set -euo pipefail
tmp=$1 deb=$2 source_dir=$3 build=$4 inside=$5
root=$tmp/root
fail() { echo "FAIL: $*"; exit 1; }

mount -t overlay vantrel-test-root -o "lowerdir=/,upperdir=$tmp/upper,workdir=$tmp/work" "$root"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys" 2>/dev/null || mount --rbind /sys "$root/sys"
# A fresh /tmp (it also hides this test's own folder), whose X socket folder
# holds only the socket of the test's display: no other X server of the
# machine can be reached through it.
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
own=${DISPLAY#*:}; own=${own%%.*}
if [ -S "/tmp/.X11-unix/X$own" ]; then
  mkdir -p "$root/tmp/.X11-unix"
  : >"$root/tmp/.X11-unix/X$own"
  mount --bind "/tmp/.X11-unix/X$own" "$root/tmp/.X11-unix/X$own"
fi
# No file of the source or build folder may be used: hide both.
for d in "$source_dir" "$build"; do
  if [ -d "$root$d" ]; then mount -t tmpfs -o mode=0755 tmpfs "$root$d"; fi
done
mkdir -p "$root/tmp/package"
cp "$deb" "$root/tmp/package/"
cp "$inside" "$root/tmp/package/inside.sh"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DISPLAY="$DISPLAY" \
  LC_ALL=C.UTF-8 TERM=dumb /bin/bash /tmp/package/inside.sh

# Nothing named after the package is left anywhere the installation wrote to
# (the /tmp of the root, with the test user's data folder, was a tmpfs).
left=$(cd "$tmp/upper" && find . -iname '*vantrel*' | grep -v '^\./tmp' || true)
[ -z "$left" ] || fail "left after the purge: $left"
echo "nothing of the package left in its root"
