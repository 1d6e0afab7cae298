#!/usr/bin/env bash
# Prepares what the VM tests boot: Debian's current kernel (unpacked, never
# installed), the modules of the parallel port and configfs, the gpio-sim
# module built out of tree for that kernel, and a German console keymap.
# Everything is kept in a cache folder keyed by the kernel's version, so only
# the first run downloads and builds.
#
#   prepare.sh STATE_FILE
#
# Writes to STATE_FILE either "assets DIR" (DIR holds vmlinux, modules/*.ko
# and de.kmap) or "skip REASON" when qemu cannot run on this machine.
set -euo pipefail

state_file=$1
rm -f "$state_file"
cache_root=${FUNKELWERK_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-vm}
packages=(qemu-system-x86 busybox-static kbd console-data xz-utils make gcc-12 libc6-dev)

say() { echo "prepare.sh: $*" >&2; }
skip() {
  say "skipped: $1"
  echo "skip $1" >"$state_file"
  exit 0
}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || true
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null ||
    say "could not install ${missing[*]}"
fi
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed and could not be installed"
qemu-system-x86_64 -accel help 2>/dev/null | grep -qx tcg || skip "qemu-system-x86_64 has no TCG accelerator"
[ -x /bin/busybox ] && /bin/busybox --list | grep -qx cpio || skip "no static busybox (package busybox-static)"

# The kernel that linux-image-amd64 stands for, and its package version.
image_version() {
  local abi
  abi=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: linux-image-\(.*-amd64\)$/\1/p' | head -1)
  [ -n "$abi" ] || return 1
  echo "$abi $(apt-cache show --no-all-versions "linux-image-$abi" | sed -n 's/^Version: //p' | head -1)"
}
if ! read -r abi version < <(image_version); then
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || true
  if ! read -r abi version < <(image_version); then
    # No package lists: a kernel prepared earlier still does.
    last=$(ls -d "$cache_root"/*/ready 2>/dev/null | sort | tail -1 || true)
    [ -n "$last" ] || { say "no package lists and no kernel in $cache_root"; exit 1; }
    echo "assets $(dirname "$last")" >"$state_file"
    exit 0
  fi
fi
dir=$cache_root/${abi}_$version
if [ -e "$dir/ready" ]; then
  echo "assets $dir" >"$state_file"
  exit 0
fi

# Several builds may prepare at the same time: one does the work.
mkdir -p "$cache_root"
exec 9>"$cache_root/lock"
flock 9
if [ -e "$dir/ready" ]; then
  echo "assets $dir" >"$state_file"
  exit 0
fi
say "preparing kernel $abi ($version) in $dir"
work=$(mktemp -d "$cache_root/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user writes there
mkdir "$work/deb" "$work/root" "$work/src" "$work/out" "$work/out/modules"
chmod 777 "$work/deb"

# Downloaded from Debian's archive and unpacked, not installed.
header_parts=$(apt-cache depends "linux-headers-$abi" | sed -n 's/^ *Depends: \(linux-\(headers\|kbuild\)-.*\)$/\1/p')
# shellcheck disable=SC2086
(cd "$work/deb" && apt-get download -q "linux-image-$abi" "linux-headers-$abi" $header_parts "linux-source-${abi%%.0-*}" >/dev/null)
for deb in "$work"/deb/linux-image-*.deb "$work"/deb/linux-headers-*.deb "$work"/deb/linux-kbuild-*.deb; do
  dpkg -x "$deb" "$work/root"
done

# The uncompressed kernel, booted through its PVH entry: the xz stream after
# its magic bytes in the bzImage.
vmlinuz=$work/root/boot/vmlinuz-$abi
offset=$(LC_ALL=C grep -aboP '\xfd7zXZ\x00' "$vmlinuz" | head -1 | cut -d: -f1)
tail -c +$((offset + 1)) "$vmlinuz" | xz -dcq >"$work/out/vmlinux" 2>/dev/null || true
[ "$(head -c 4 "$work/out/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] ||
  { say "no ELF kernel found inside $vmlinuz"; exit 1; }

moddir=$work/root/lib/modules/$abi/kernel
for m in drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev fs/configfs/configfs; do
  cp "$moddir/$m.ko" "$work/out/modules/"
done

# gpio-sim and the interrupt simulator it needs, neither built in Debian's
# kernel, compiled from Debian's kernel source into one module.
dpkg-deb --fsys-tarfile "$work"/deb/linux-source-*.deb | tar -xO --wildcards './usr/src/linux-source-*.tar.xz' |
  tar -xJ -C "$work/src" --wildcards --strip-components=1 \
    '*/drivers/gpio/gpio-sim.c' '*/drivers/gpio/gpiolib.h' '*/kernel/irq/irq_sim.c'
mkdir "$work/gpio-sim"
cp "$work/src/drivers/gpio/gpio-sim.c" "$work/gpio-sim/gpio-sim-main.c"
cp "$work/src/drivers/gpio/gpiolib.h" "$work/gpio-sim/"
# irq_to_desc is not exported to modules; generic_handle_irq does the same.
sed 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' \
  "$work/src/kernel/irq/irq_sim.c" >"$work/gpio-sim/irq_sim.c"
grep -q 'generic_handle_irq(irqnum)' "$work/gpio-sim/irq_sim.c" || { say "irq_sim.c changed; cannot build gpio-sim"; exit 1; }
printf 'obj-m := gpio-sim.o\ngpio-sim-y := gpio-sim-main.o irq_sim.o\n' >"$work/gpio-sim/Kbuild"
headers=$work/root/usr/src/linux-headers-$abi
sed -i "s|/usr/src/|$work/root/usr/src/|" "$headers/Makefile"
make -s -C "$headers" M="$work/gpio-sim" modules >"$work/gpio-sim/build.log" 2>&1 ||
  { cat "$work/gpio-sim/build.log" >&2; say "gpio-sim did not build"; exit 1; }
cp "$work/gpio-sim/gpio-sim.ko" "$work/out/modules/"

loadkeys -b de-latin1-nodeadkeys >"$work/out/de.kmap"

rm -rf "$dir"
mv "$work/out" "$dir"
touch "$dir/ready"
say "kernel $abi ready"
echo "assets $dir" >"$state_file"
