#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Debian package for arm64 or armhf with Debian's cross
# toolchain (dpkg-buildpackage -a ARCH, crossbuild-essential-ARCH, the
# build dependencies as multiarch packages of ARCH) in a chroot, and checks
# it with lintian.  The host's package architectures stay as they are: the
# foreign one is added in the chroot only.
#
#   packaging/cross_build.sh ARCH SOURCE_DSC OUT_DIR
#
# SOURCE_DSC is the source package that packaging/build.sh made.  The
# chroot's base (Debian 12, amd64 with ARCH added) is kept in
# ~/.cache/funkelwerk-package and made again after a week.  Needs root.
set -euo pipefail
arch=$1
dsc=$(realpath "$2")
out=$(mkdir -p "$3" && cd "$3" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-package
say() { echo "cross_build.sh ($arch): $*" >&2; }
case "$arch" in arm64|armhf) ;; *) say "the architecture must be arm64 or armhf"; exit 2 ;; esac
[ "$(id -u)" = 0 ] || { say "needs root (it unpacks a root file system and chroots into it)"; exit 1; }

# The build dependencies of debian/control for ARCH.  libola-dev depends on
# the daemon ola, and ola on libjs-angularjs, which is no multiarch package:
# apt cannot install libola-dev of another architecture.  The library and
# its headers are what the build needs, so libola-dev is unpacked by dpkg
# without the daemon (the chroot is thrown away after the build).
build_deps="build-essential,crossbuild-essential-$arch,debhelper,cmake,ninja-build,pkg-config,pkg-config:$arch"
build_deps+=",libncurses-dev:$arch,libgpiod-dev:$arch,liblo-dev:$arch,libprotobuf-dev:$arch,libola1:$arch"
build_deps+=",libcivetweb-dev:$arch,libsndfile1-dev:$arch,libasound2-dev:$arch"
mkdir -p "$cache"
base=$cache/cross-bookworm-$arch.tar
exec 9>"$cache/lock-cross-$arch"
flock 9
stamp=$base.packages
if [ ! -s "$base" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$build_deps" ] || [ -n "$(find "$base" -mtime +6)" ]; then
  say "making the chroot for the cross build in $base"
  mmdebstrap --mode=root --architectures="amd64,$arch" --variant=apt --format=tar \
    --aptopt='Acquire::Languages "none"' --include="$build_deps" \
    --customize-hook='chroot "$1" sh -c "cd /tmp && apt-get download -q libola-dev:'"$arch"' && dpkg --force-depends -i libola-dev_*.deb && rm libola-dev_*.deb"' \
    bookworm "$base.new" >"$cache/cross-$arch.log" 2>&1 ||
    { tail -20 "$cache/cross-$arch.log" >&2; say "mmdebstrap could not make the chroot"; exit 1; }
  mv "$base.new" "$base"
  echo "$build_deps" >"$stamp"
fi
flock -u 9

root=$(mktemp -d "${TMPDIR:-/tmp}/funkelwerk-cross.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar -xf "$base" -C "$root"
mkdir "$root/build"
cp "$dsc" "${dsc%.dsc}".tar.* "$root/build/"
say "dpkg-buildpackage -a $arch in a chroot"
unshare --mount --pid --fork -- sh -c '
  root=$1 dsc=$2 arch=$3
  mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
  exec chroot "$root" sh -c "cd /build && dpkg-source -x $dsc src >/dev/null && cd src &&
    DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a $arch -Pcross,nocheck -B -us -uc"' \
  cross "$root" "$(basename "$dsc")" "$arch" >"$out/cross-$arch.log" 2>&1 ||
  { tail -30 "$out/cross-$arch.log" >&2; say "the cross build failed (log: $out/cross-$arch.log)"; exit 1; }
rm -rf "$root/build/src"
cp "$root"/build/*_"$arch".* "$out/"
changes=$(ls "$out"/funkelwerk_*_"$arch".changes)
say "lintian $(basename "$changes")"
lintian --fail-on error,warning "$changes" >&2
ls "$out"/funkelwerk_*_"$arch".deb
