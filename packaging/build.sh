#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of this source tree in a folder of their own
# and checks them and the source package with lintian.
#
#   packaging/build.sh OUT_DIR [dpkg-buildpackage option]...
#
# OUT_DIR gets funkelwerk_VERSION.dsc and .tar.xz, funkelwerk_VERSION_ARCH.deb
# and the build log.  The tree built is the one git lists (committed and new
# files, not build folders).
set -euo pipefail
out=$(mkdir -p "$1" && cd "$1" && pwd); shift
repo=$(cd "$(dirname "$0")/.." && pwd)
version=$(cd "$repo" && dpkg-parsechangelog -SVersion)
rm -rf "$out/funkelwerk-$version" "$out"/funkelwerk*_"$version"*
mkdir "$out/funkelwerk-$version"
(cd "$repo" && git ls-files -z -co --exclude-standard | xargs -0 -r stat -c '%n' 2>/dev/null |
   tar -cf - --no-recursion -T -) | tar -xf - -C "$out/funkelwerk-$version"
echo "build.sh: dpkg-buildpackage -us -uc $* in $out" >&2
(cd "$out/funkelwerk-$version" && dpkg-buildpackage -us -uc "$@") >"$out/build.log" 2>&1 ||
  { tail -40 "$out/build.log" >&2; echo "build.sh: the package build failed (whole log: $out/build.log)" >&2; exit 1; }
rm -rf "$out/funkelwerk-$version"
changes=$(ls "$out"/funkelwerk_"$version"_*.changes)
# Errors and warnings fail; each override in debian/ says why it is there.
echo "build.sh: lintian $(basename "$changes")" >&2
lintian --fail-on error,warning "$changes" >&2
ls "$out"/*.deb
