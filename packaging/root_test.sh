#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package as a user gets it: installed with apt into a fresh Debian 12
# root of its architecture, then the programs, the manual page and the unit
# checked there.
#
#   packaging/root_test.sh DEB
#
# The root's base (made by mmdebstrap, with systemd and man-db) is kept in
# ~/.cache/funkelwerk-package and made again after a week; each run unpacks
# it anew, so every install starts from a root that never saw the package.
# A root of another architecture runs its programs through qemu-user in a
# private user namespace (packaging/foreign.sh).  Needs root.
set -euo pipefail

deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
arch=$(dpkg-deb -f "$deb" Architecture)
version=$(dpkg-deb -f "$deb" Version)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-package
say() { echo "root_test.sh ($arch): $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" = 0 ] || fail "needs root (it unpacks a root file system and chroots into it)"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed"

foreign=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  # shellcheck source=packaging/foreign.sh
  . "$here/foreign.sh"
  foreign=(foreign_run "$arch")
fi

# The base, made once a week: 20 s and about 200 MB.
mkdir -p "$cache"
base=$cache/base-bookworm-$arch.tar
exec 9>"$cache/lock-$arch"
flock 9
if [ ! -s "$base" ] || [ -n "$(find "$base" -mtime +6)" ]; then
  say "making the base root in $base"
  "${foreign[@]}" mmdebstrap --mode=root --arch="$arch" --variant=apt --include=systemd,man-db \
    --format=tar --aptopt='Acquire::Languages "none"' --skip=check/qemu bookworm "$base.new" >"$cache/mmdebstrap-$arch.log" 2>&1 ||
    { tail -20 "$cache/mmdebstrap-$arch.log" >&2; fail "mmdebstrap could not make the base root"; }
  mv "$base.new" "$base"
fi
flock -u 9

root=$(mktemp -d "${TMPDIR:-/tmp}/funkelwerk-root.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar -xf "$base" -C "$root"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$cache/apt-$arch"

# Runs a shell command in the root, with /dev, /proc and the apt cache.
in_root() {
  "${foreign[@]}" unshare --mount --pid --fork -- sh -c '
    root=$1; archives=$2; shift 2
    mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
    mount --bind "$archives" "$root/var/cache/apt/archives" &&
    exec chroot "$root" /bin/sh -c "$*"' in_root "$root" "$cache/apt-$arch" "$@"
}

say "apt-get install ./$(basename "$deb")"
in_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/$(basename "$deb")" \
  >"$root.install.log" 2>&1 || { tail -30 "$root.install.log" >&2; rm -f "$root.install.log"; fail "the package did not install"; }
rm -f "$root.install.log"

checks=0
check() {  # check WHAT COMMAND...: the command must succeed
  local what=$1; shift
  if "$@"; then checks=$((checks + 1)); else fail "$what"; fi
}

# --version: the program, the package's version, the licence.
out=$(in_root "funkelwerk_a --version")
check "--version gave: $out" grep -qx "funkelwerk_a (Funkelwerk) ${version%%-*}" <<<"$out"
check "--version names no MIT licence: $out" grep -q "^Lizenz: MIT" <<<"$out"

# A short run without waits: the interval 600 (600 x 1000 counts a step), no
# intro, the chase up (q: lamp 1 to 8 one after the other), the end (b).
in_root "printf '600\nn\nqb' | funkelwerk_a --virtual-time --lamps trace:/tmp/run.trace >/tmp/run.out 2>&1" ||
  fail "the short run failed: $(cat "$root/tmp/run.out")"
# The trace: "COUNTS NANOSECONDS BYTE" a line; the chase lights bit 0 to
# bit 7 in turn, one step of 600000 counts apart.
chase=$(awk '!/^#/ && $3 != 0 { print $1, $3 }' "$root/tmp/run.trace" | head -8 |
  awk 'NR == 1 { first = $1 } { printf "%d:%d ", $1 - first, $2 }')
check "the trace of the chase is not lamps 1 to 8 a step apart: $chase" \
  test "$chase" = "0:1 600000:2 1200000:4 1800000:8 2400000:16 3000000:32 3600000:64 4200000:128 "

# The manual page under the program's name.
page=$(in_root "man -w funkelwerk_a")
check "man -w funkelwerk_a found no page: $page" test -n "$page"
name=$(in_root "MANWIDTH=80 LC_ALL=C.UTF-8 man -P cat funkelwerk_a 2>/dev/null | sed -n '/^NAME/,/^$/p'")
check "the page opened by man funkelwerk_a is not the programs' page: $name" grep -q "funkelwerk_a, funkelwerk_b, funkelwerk_c" <<<"$name"

# The template unit: systemd finds no fault in an instance of it (not a
# warning either), its user exists, and nothing enables it.
unit=funkelwerk-show@window.service
verify=$(in_root "systemd-analyze verify $unit 2>&1") || fail "systemd-analyze verify $unit: $verify"
check "systemd-analyze verify $unit warns: $verify" test -z "$verify"
check "the unit's user funkelwerk does not exist" in_root "getent passwd funkelwerk >/dev/null"
enabled=$(in_root "systemctl is-enabled $unit 2>&1" || true)
check "$unit is $enabled after the install, not disabled" test "$enabled" = disabled

say "$checks checks passed"
