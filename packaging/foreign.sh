# SPDX-License-Identifier: MIT
# Programs of another architecture (arm64, armhf) on this machine, through
# qemu's user-mode emulators, without changing the machine: qemu-user-static
# is unpacked into a cache folder (never installed: its package registers
# the emulators for the whole machine), and the emulators are registered
# with binfmt_misc only inside a private user namespace (Linux 6.7 and later
# give each user namespace its own), where they go with the namespace.
# Sourced by the scripts of packaging/; needs root and apt-get.
#
#   foreign_qemu ARCH              the path of the emulator for ARCH
#   foreign_run ARCH COMMAND...    COMMAND in a private user, mount and PID
#                                  namespace (uids and gids 0-65535 mapped to
#                                  themselves) where programs of ARCH run

foreign_cache=${XDG_CACHE_HOME:-$HOME/.cache}/funkelwerk-arm

foreign_qemu() {
  local name
  case "$1" in
    arm64) name=qemu-aarch64-static ;;
    armhf) name=qemu-arm-static ;;
    *) echo "foreign.sh: no emulator for the architecture '$1'" >&2; return 1 ;;
  esac
  local dir=$foreign_cache/qemu
  if [ ! -x "$dir/usr/bin/$name" ]; then
    echo "foreign.sh: unpacking qemu-user-static into $dir" >&2
    local work
    work=$(mktemp -d)
    chmod 755 "$work"  # apt's download user writes there
    (cd "$work" && apt-get download -q qemu-user-static >/dev/null 2>&1) ||
      { apt-get -o DPkg::Lock::Timeout=600 update -qq && (cd "$work" && apt-get download -q qemu-user-static >/dev/null); } ||
      { rm -rf "$work"; echo "foreign.sh: could not download qemu-user-static" >&2; return 1; }
    rm -rf "$dir" && mkdir -p "$dir" && dpkg -x "$work"/qemu-user-static_*.deb "$dir"
    rm -rf "$work"
  fi
  echo "$dir/usr/bin/$name"
}

# The binfmt_misc lines of the two emulators (magic and mask of an ELF
# executable of the machine).  F: the emulator is opened at registration,
# so that it also serves inside a chroot.
foreign_register_lines() {
  local arm64 armhf
  arm64=$(foreign_qemu arm64) && armhf=$(foreign_qemu armhf) || return 1
  printf ':funkelwerk-aarch64:M::%s:%s:%s:FP\n' \
    '\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00' \
    '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' "$arm64"
  printf ':funkelwerk-arm:M::%s:%s:%s:FP\n' \
    '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00' \
    '\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' "$armhf"
}

foreign_run() {
  local arch=$1; shift
  local lines
  lines=$(foreign_register_lines) || return 1
  foreign_qemu "$arch" >/dev/null || return 1
  # The namespace's maps are written from outside (root may map any range);
  # the command starts once they are there.
  local sync
  sync=$(mktemp -d)
  mkfifo "$sync/go"
  unshare --user --mount --pid --fork --propagation private -- /bin/sh -c '
    sync=$1; lines=$2; shift 2
    read -r _ <"$sync/go"
    mount -t proc proc /proc &&
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 125
    printf "%s\n" "$lines" | while read -r line; do
      printf "%s" "$line" >/proc/sys/fs/binfmt_misc/register || exit 125
    done || exit 125
    exec "$@"' foreign_run "$sync" "$lines" "$@" &
  local pid=$! tries=0
  while [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" = "$(readlink /proc/self/ns/user)" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 500 ] || { kill "$pid"; rm -rf "$sync"; echo "foreign.sh: no user namespace" >&2; return 1; }
    sleep 0.01
  done
  echo "0 0 65536" >"/proc/$pid/uid_map" && echo "0 0 65536" >"/proc/$pid/gid_map" ||
    { kill "$pid"; rm -rf "$sync"; echo "foreign.sh: could not map the user namespace" >&2; return 1; }
  echo go >"$sync/go"
  local status=0
  wait "$pid" || status=$?
  rm -rf "$sync"
  [ "$status" != 125 ] || echo "foreign.sh: could not register the emulators in a user namespace (Linux 6.7 or later needed)" >&2
  return "$status"
}
