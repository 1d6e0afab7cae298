#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prepares what the VM tests boot: Debian's current kernel (unpacked, never
# installed), the modules of the parallel port, configfs and ALSA's virtual
# sound and MIDI cards, the gpio-sim
# module built out of tree for that kernel, and a German console keymap.
# Everything is kept in a cache folder keyed by the kernel's version, so only
# the first run downloads and builds.
#
#   prepare.sh STATE_FILE
#
# Writes to STATE_FILE either "assets DIR" (DIR holds vmlinux, modules/*.ko
# and de.kmap) or "skip REASON" when qemu cannot run on this machine.  With
# FUNKELWERK_VM_REQUIRED=1 (./dev test sets it) a skip is a failure: exit 1.
# FUNKELWERK_VM_BUSYBOX names the busybox put into the guest (/bin/busybox).
#
# No probe reads a pipe with grep -q or head: under pipefail the writer's
# SIGPIPE would count as "not found".
set -euo pipefail

state_file=$1
rm -f "$state_file"
cache_root=${FUNKELWERK_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-vm}
busybox=${FUNKELWERK_VM_BUSYBOX:-/bin/busybox}
packages=(qemu-system-x86 busybox-static kbd console-data xz-utils make gcc-12 libc6-dev)

say() { echo "prepare.sh: $*" >&2; }
skip() {
  echo "skip $1" >"$state_file"
  if [ "${FUNKELWERK_VM_REQUIRED:-0}" = 1 ]; then
    say "the VM tests cannot run here: $1"
    say "FUNKELWERK_VM_REQUIRED=1 (set by ./dev test) makes that a failure; FUNKELWERK_VM_REQUIRED=0 lets them skip"
    exit 1
  fi
  say "skipped: $1"
  exit 0
}
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo -n "$@"; fi
}

# The machine booted is an x86-64 PC with Debian's amd64 kernel, and the
# guest runs the programs of this build.
host_arch=$(dpkg --print-architecture 2>/dev/null || uname -m)
[ "$host_arch" = amd64 ] ||
  skip "the VM tests boot an x86-64 machine with the programs of this build; this machine is $host_arch"

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if ((${#missing[@]})); then
  say "installing ${missing[*]}"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || true
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null ||
    say "could not install ${missing[*]}"
fi
not_installed=()
for p in "${missing[@]}"; do installed "$p" || not_installed+=("$p"); done
((${#not_installed[@]} == 0)) || say "not installed: ${not_installed[*]} (installing needs root or sudo without a password)"
command -v qemu-system-x86_64 >/dev/null ||
  skip "qemu-system-x86_64 is not installed (package qemu-system-x86) and could not be installed"
accelerators=$(qemu-system-x86_64 -accel help 2>/dev/null || true)
[[ $'\n'$accelerators$'\n' == *$'\ntcg\n'* ]] || skip "qemu-system-x86_64 has no TCG accelerator"
# The guest's /init runs on busybox alone: it must be static and have a shell.
applets=$("$busybox" --list 2>/dev/null || true)
[[ -x $busybox && $'\n'$applets$'\n' == *$'\nsh\n'* && $'\n'$applets$'\n' == *$'\ninsmod\n'* ]] ||
  skip "no busybox with the applets sh and insmod at $busybox (package busybox-static)"
! ldd "$busybox" >/dev/null 2>&1 || skip "$busybox is linked dynamically; the guest needs a static one (package busybox-static)"

# The kernel that linux-image-amd64 stands for, and its package version.
image_version() {
  local abi
  local depends show
  depends=$(apt-cache depends linux-image-amd64 2>/dev/null) || return 1
  abi=$(sed -n 's/^ *Depends: linux-image-\(.*-amd64\)$/\1/p' <<<"$depends")
  abi=${abi%%$'\n'*}
  [ -n "$abi" ] || return 1
  show=$(apt-cache show --no-all-versions "linux-image-$abi") || return 1
  version=$(sed -n 's/^Version: //p' <<<"$show")
  echo "$abi ${version%%$'\n'*}"
}
if ! read -r abi version < <(image_version); then
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || true
  if ! read -r abi version < <(image_version); then
    # No package lists: a kernel prepared earlier still does.
    last=$(ls -d "$cache_root"/*/ready 2>/dev/null | sort || true)
    last=${last##*$'\n'}
    [ -n "$last" ] || { say "no package lists and no kernel in $cache_root"; exit 1; }
    echo "assets $(dirname "$last")" >"$state_file"
    exit 0
  fi
fi
dir=$cache_root/${abi}_$version
if [ -e "$dir/ready" ] && [ -e "$dir/sound-ready" ]; then
  echo "assets $dir" >"$state_file"
  exit 0
fi

# ALSA's virtual cards (a loopback card, virtual MIDI ports, the sequencer)
# with what they depend on, in the order they load.
sound_modules=(soundcore snd snd-timer snd-pcm snd-aloop snd-seq-device snd-seq snd-seq-dummy snd-rawmidi
               snd-seq-midi-event snd-seq-virmidi snd-virmidi)
# copy_sound_modules ROOT OUT: from the unpacked kernel package into OUT/modules.
copy_sound_modules() {
  local m f
  for m in "${sound_modules[@]}"; do
    f=$(find "$1/lib/modules/$abi/kernel/sound" -name "$m.ko")
    [ -n "$f" ] || { say "no $m.ko in the kernel package"; exit 1; }
    cp "$f" "$2/modules/"
  done
  printf '%s\n' "${sound_modules[@]}" >"$2/sound-modules"
}

# Several builds may prepare at the same time: one does the work.
mkdir -p "$cache_root"
exec 9>"$cache_root/lock"
flock 9
if [ -e "$dir/ready" ] && [ -e "$dir/sound-ready" ]; then
  echo "assets $dir" >"$state_file"
  exit 0
fi
if [ -e "$dir/ready" ]; then
  # Prepared before the sound tests came: only their modules are fetched.
  say "adding the sound modules of kernel $abi to $dir"
  work=$(mktemp -d "$cache_root/work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  chmod 777 "$work"
  (cd "$work" && apt-get download -q "linux-image-$abi" >/dev/null)
  dpkg -x "$work"/linux-image-*.deb "$work/root"
  copy_sound_modules "$work/root" "$dir"
  touch "$dir/sound-ready"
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
offset=$(LC_ALL=C grep -m1 -aboP '\xfd7zXZ\x00' "$vmlinuz" | cut -d: -f1)
tail -c +$((offset + 1)) "$vmlinuz" | xz -dcq >"$work/out/vmlinux" 2>/dev/null || true
[ "$(head -c 4 "$work/out/vmlinux" | od -An -c | tr -d ' ')" = '177ELF' ] ||
  { say "no ELF kernel found inside $vmlinuz"; exit 1; }

moddir=$work/root/lib/modules/$abi/kernel
for m in drivers/parport/parport drivers/parport/parport_pc drivers/char/ppdev fs/configfs/configfs; do
  cp "$moddir/$m.ko" "$work/out/modules/"
done
copy_sound_modules "$work/root" "$work/out"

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
touch "$dir/ready" "$dir/sound-ready"
say "kernel $abi ready"
echo "assets $dir" >"$state_file"
