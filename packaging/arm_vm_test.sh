#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# GPIO on a whole arm64 machine: qemu-system-aarch64 -M virt boots Debian's
# arm64 kernel (unpacked, never installed) into a busybox initramfs with the
# gpio-sim module, built out of tree for that kernel, and the arm64
# funkelwerk_a of the ARM stage with its libraries.  In the guest the
# program drives eight simulated lines; their levels, read back through
# sysfs, must follow the lamp byte, inverted with active-low.
#
#   packaging/arm_vm_test.sh BUILD_DIR SYSROOT
#
# BUILD_DIR and SYSROOT are the arm64 build and sysroot of packaging/arm.sh.
# The kernel, the module and busybox are kept in ~/.cache/funkelwerk-arm,
# keyed by the kernel's version.  Needs root (apt-get download).
set -euo pipefail
build=$(realpath "$1")
sysroot=$(realpath "$2")
program=$build/variant_a/funkelwerk_a
here=$(cd "$(dirname "$0")" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-arm
say() { echo "arm_vm_test.sh: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
[ -x "$program" ] || fail "no arm64 program $program (packaging/arm.sh arm64 builds it)"
command -v qemu-system-aarch64 >/dev/null || fail "qemu-system-aarch64 is not installed (package qemu-system-arm)"

# Package lists of arm64, for the arm64 kernel and busybox, apart from the
# machine's own (which stay amd64 only).
lists=$cache/apt-arm64
apt_arm64=(-o "Dir=$lists" -o "Dir::State::status=$lists/var/lib/dpkg/status" -o APT::Architecture=arm64
           -o APT::Architectures::=arm64 -o Acquire::Languages=none)
if [ ! -d "$lists/var/lib/apt/lists" ] || [ -n "$(find "$lists/var/lib/apt/lists" -maxdepth 0 -mtime +0)" ]; then
  mkdir -p "$lists/etc/apt/sources.list.d" "$lists/etc/apt/preferences.d" "$lists/var/lib/apt/lists/partial" \
           "$lists/var/cache/apt/archives/partial" "$lists/var/lib/dpkg"
  touch "$lists/var/lib/dpkg/status"
  cp /etc/apt/sources.list.d/*.sources "$lists/etc/apt/sources.list.d/" 2>/dev/null || true
  cp /etc/apt/sources.list "$lists/etc/apt/" 2>/dev/null || true
  apt-get "${apt_arm64[@]}" update -qq 2>/dev/null || fail "no arm64 package lists"
  touch "$lists/var/lib/apt/lists"
fi
abi=$(apt-cache "${apt_arm64[@]}" depends linux-image-arm64 2>/dev/null | sed -n 's/^ *Depends: linux-image-\(.*-arm64\)$/\1/p' | head -1)
[ -n "$abi" ] || fail "linux-image-arm64 names no kernel"
assets=$cache/vm-$abi

if [ ! -e "$assets/ready" ]; then
  say "preparing the arm64 kernel $abi and gpio-sim in $assets"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/deb" "$work/root" "$work/src" "$work/gpio-sim"
  chmod 777 "$work/deb"  # apt's download user writes there
  common=$(apt-cache "${apt_arm64[@]}" depends "linux-headers-$abi" | sed -n 's/^ *Depends: \(linux-headers-.*-common\)$/\1/p')
  kbuild=$(apt-cache "${apt_arm64[@]}" depends "linux-headers-$abi" | sed -n 's/^ *Depends: \(linux-kbuild-.*\)$/\1/p')
  (cd "$work/deb" && apt-get "${apt_arm64[@]}" download -q "linux-image-$abi" "linux-headers-$abi" busybox-static >/dev/null 2>&1 &&
     apt-get download -q "$common" "$kbuild" "linux-source-${abi%%.0-*}" >/dev/null 2>&1) ||
    fail "could not download the arm64 kernel, its headers, the kernel source and busybox"
  for deb in "$work"/deb/linux-image-* "$work"/deb/linux-headers-* "$work"/deb/linux-kbuild-* "$work"/deb/busybox-*; do
    dpkg -x "$deb" "$work/root"
  done
  # gpio-sim and the interrupt simulator it needs, neither built in Debian's
  # kernel, as one module; irq_to_desc is not exported to modules, and
  # generic_handle_irq does the same there.
  dpkg-deb --fsys-tarfile "$work"/deb/linux-source-*.deb | tar -xO --wildcards './usr/src/linux-source-*.tar.xz' |
    tar -xJ -C "$work/src" --strip-components=1 --wildcards \
      '*/drivers/gpio/gpio-sim.c' '*/drivers/gpio/gpiolib.h' '*/kernel/irq/irq_sim.c'
  cp "$work/src/drivers/gpio/gpio-sim.c" "$work/gpio-sim/gpio-sim-main.c"
  cp "$work/src/drivers/gpio/gpiolib.h" "$work/gpio-sim/"
  sed 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' \
    "$work/src/kernel/irq/irq_sim.c" >"$work/gpio-sim/irq_sim.c"
  grep -q 'generic_handle_irq(irqnum)' "$work/gpio-sim/irq_sim.c" || fail "irq_sim.c changed; cannot build gpio-sim"
  printf 'obj-m := gpio-sim.o\ngpio-sim-y := gpio-sim-main.o irq_sim.o\n' >"$work/gpio-sim/Kbuild"
  headers=$work/root/usr/src/linux-headers-$abi
  sed -i "s|/usr/src/|$work/root/usr/src/|" "$headers/Makefile"
  make -s -C "$headers" M="$work/gpio-sim" ARCH=arm64 CROSS_COMPILE=aarch64-linux-gnu- modules \
    >"$work/gpio-sim/build.log" 2>&1 || { cat "$work/gpio-sim/build.log" >&2; fail "gpio-sim did not build for arm64"; }
  rm -rf "$assets" && mkdir -p "$assets/modules"
  cp "$work/root/boot/vmlinuz-$abi" "$assets/Image"
  cp "$work/gpio-sim/gpio-sim.ko" "$work/root/lib/modules/$abi/kernel/fs/configfs/configfs.ko" "$assets/modules/"
  cp "$work/root/bin/busybox" "$assets/busybox"
  touch "$assets/ready"
  rm -rf "$work"
  trap - EXIT
fi

# The initramfs: busybox, the modules, the program with the libraries it
# needs from the sysroot (found through their NEEDED entries), the guest's
# script.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
initrd=$work/initrd
mkdir -p "$initrd"/{bin,dev,proc,sys,tmp,lib/aarch64-linux-gnu,modules}
cp "$assets/busybox" "$initrd/bin/busybox"
cp "$assets"/modules/*.ko "$initrd/modules/"
cp "$program" "$initrd/bin/funkelwerk_a"
cp -L "$sysroot/lib/ld-linux-aarch64.so.1" "$initrd/lib/"
needed() { aarch64-linux-gnu-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
todo=("$program")
while ((${#todo[@]})); do
  file=${todo[0]}; todo=("${todo[@]:1}")
  for lib in $(needed "$file"); do
    [ -e "$initrd/lib/aarch64-linux-gnu/$lib" ] && continue
    found=
    for dir in "$sysroot/usr/lib/aarch64-linux-gnu" "$sysroot/lib/aarch64-linux-gnu"; do
      [ -e "$dir/$lib" ] && { found=$dir/$lib; break; }
    done
    [ -n "$found" ] || fail "$lib (needed by $(basename "$file")) is not in the sysroot"
    cp -L "$found" "$initrd/lib/aarch64-linux-gnu/$lib"
    todo+=("$initrd/lib/aarch64-linux-gnu/$lib")
  done
done
cp "$here/arm_vm_guest.sh" "$initrd/init"
chmod 755 "$initrd/init"
# The host's cpio, or the one of its static busybox (the amd64 VM tests' too).
cpio=(cpio)
command -v cpio >/dev/null || cpio=(/bin/busybox cpio)
(cd "$initrd" && find . | "${cpio[@]}" -o -H newc 2>/dev/null | gzip -1) >"$work/initrd.gz"

say "booting the arm64 machine (kernel $abi)"
log=$work/console.log
timeout 600 qemu-system-aarch64 -M virt -cpu cortex-a72 -accel tcg -m 512 -smp 2 -nodefaults -no-reboot -display none \
  -kernel "$assets/Image" -initrd "$work/initrd.gz" \
  -append 'console=ttyAMA0 quiet panic=-1 cryptomgr.notests' \
  -chardev file,id=console,path="$log" -serial chardev:console </dev/null ||
  { tail -30 "$log" >&2; fail "the machine did not end by itself"; }

# The guest prints "LEVELS CASE STEP BYTE LEVELS" after each step of a case
# and "EXIT CASE STATUS" at the end of each.  Lamp n is on line offset n-1;
# with active-low a lit lamp is a low level.
expected_levels() {  # BYTE ACTIVE_LOW: the levels of offsets 0 to 7
  local byte=$1 low=$2 out="" i lit
  for i in 0 1 2 3 4 5 6 7; do
    lit=$(((byte >> i) & 1))
    if [ "$low" = 1 ]; then out+=$((1 - lit)); else out+=$lit; fi
  done
  echo "$out"
}
checks=0
steps="4 255 0 170 0 128"
for c in plain:0 low:1; do
  name=${c%:*} low=${c#*:}
  k=0
  for byte in $steps; do
    k=$((k + 1))
    want=$(expected_levels "$byte" "$low")
    got=$(sed -n "s/^LEVELS $name $k $byte \([01]*\).*/\1/p" "$log" | tr -d '\r' | head -1)
    [ "$got" = "$want" ] || { tail -40 "$log" >&2; fail "case $name, lamp byte $byte: the lines hold '$got', not $want"; }
    checks=$((checks + 1))
  done
  status=$(sed -n "s/^EXIT $name \([0-9]*\).*/\1/p" "$log" | tr -d '\r' | head -1)
  [ "$status" = 0 ] || { tail -40 "$log" >&2; fail "case $name: funkelwerk_a ended with '$status'"; }
  checks=$((checks + 1))
done
say "$checks checks passed: the arm64 funkelwerk_a drives gpio-sim's lines in an arm64 machine, active-low too"
