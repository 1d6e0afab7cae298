#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ARM stage: cross-builds Funkelwerk with its tests for arm64 and armhf
# (Debian's cross compilers, a sysroot of the target's -dev packages, the
# toolchain file packaging/arm-toolchain.cmake) and runs the test suite
# under qemu's user-mode emulation (packaging/foreign.sh: nothing is
# registered for the machine).  The tests that cannot pass under emulation
# are left out by packaging/emulation-skips.txt, which says why of each.
# For arm64 the GPIO output is then tried in an arm64 virtual machine
# (packaging/arm_vm_test.sh).
#
#   packaging/arm.sh [arm64|armhf]...     (both without arguments)
#
# Builds in build-ARCH/ of the source tree; the sysroots are kept in
# ~/.cache/funkelwerk-arm and made again after a week.  Needs root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=packaging/foreign.sh
. "$repo/packaging/foreign.sh"
cache=$foreign_cache
jobs=${FUNKELWERK_JOBS:-$(nproc)}
say() { echo "arm.sh: $*" >&2; }

(($#)) || set -- arm64 armhf
[ "$(id -u)" = 0 ] || { say "needs root (mmdebstrap, and the maps of the user namespace)"; exit 1; }

# The target's libraries the build links and the tests use.
sysroot_packages=libc6-dev,libstdc++-12-dev,libgtest-dev,libvterm-dev,libola-dev,libgpiod-dev,liblo-dev,libncurses-dev,libfuse3-dev,ncurses-base,libasound2-dev,libsndfile1-dev,libcivetweb-dev

make_sysroot() {  # make_sysroot ARCH: prints the sysroot's path
  local arch=$1 dir=$cache/sysroot-$1
  local stamp=$dir/.funkelwerk-packages
  if [ ! -e "$stamp" ] || [ "$(cat "$stamp")" != "$sysroot_packages" ] || [ -n "$(find "$stamp" -mtime +6)" ]; then
    say "making the $arch sysroot in $dir"
    rm -rf --one-file-system "$dir"
    # extract: the packages are unpacked, nothing of the target runs.
    mmdebstrap --mode=root --arch="$arch" --variant=extract --include="$sysroot_packages" \
      --aptopt='Acquire::Languages "none"' bookworm "$dir" >"$cache/sysroot-$arch.log" 2>&1 ||
      { tail -20 "$cache/sysroot-$arch.log" >&2; say "mmdebstrap could not make the $arch sysroot"; return 1; }
    echo "$sysroot_packages" >"$stamp"
  fi
  echo "$dir"
}

# The ctest arguments that leave the skipped tests out, and the list of them
# with their reasons; a line that matches no test fails.
skip_args=()
skip_report() {  # skip_report BUILD_DIR
  local build=$1 pattern reason regex=() label=() count
  skip_args=()
  while IFS=$'\t' read -r pattern reason; do
    case "$pattern" in ''|'#'*) continue ;; esac
    if [[ $pattern == label\ * ]]; then
      count=$(ctest --test-dir "$build" -N -L "^${pattern#label }\$" | sed -n 's/^Total Tests: //p')
      label+=("${pattern#label }")
    else
      count=$(ctest --test-dir "$build" -N -R "$pattern" | sed -n 's/^Total Tests: //p')
      regex+=("$pattern")
    fi
    [ "${count:-0}" -gt 0 ] || { say "emulation-skips.txt: '$pattern' matches no test any more"; return 1; }
    say "left out under emulation: $pattern ($count tests): $reason"
  done <"$repo/packaging/emulation-skips.txt"
  local joined
  ((${#regex[@]})) && { joined=$(IFS='|'; echo "${regex[*]}"); skip_args+=(-E "$joined"); }
  ((${#label[@]})) && { joined=$(IFS='|'; echo "${label[*]}"); skip_args+=(-LE "^($joined)\$"); }
  return 0
}

status=0
for arch in "$@"; do
  case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    armhf) triplet=arm-linux-gnueabihf ;;
    *) say "unknown architecture '$arch' (arm64 or armhf)"; exit 2 ;;
  esac
  command -v "$triplet-g++" >/dev/null ||
    { say "no cross compiler $triplet-g++: apt-get install crossbuild-essential-$arch"; exit 1; }
  sysroot=$(make_sysroot "$arch")
  qemu=$(foreign_qemu "$arch")
  build=$repo/build-$arch
  say "building for $arch in $build"
  cmake -S "$repo" -B "$build" -G Ninja --log-level=WARNING -DCMAKE_TOOLCHAIN_FILE="$repo/packaging/arm-toolchain.cmake" \
    -DFUNKELWERK_ARCH="$arch" -DFUNKELWERK_SYSROOT="$sysroot" -DFUNKELWERK_QEMU="$qemu" >&2
  cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 ||
    { grep -E -B2 -A8 'error|FAILED' "$build/build.log" | head -60 >&2; say "the $arch build failed (log: $build/build.log)"; exit 1; }
  ! grep -q 'warning:' "$build/build.log" ||
    { grep -A4 'warning:' "$build/build.log" | head -40 >&2; say "the $arch build warns"; exit 1; }
  skip_report "$build"
  say "the test suite for $arch under qemu-user ($(basename "$qemu"))"
  # Emulated programs run many times slower than native ones, and slower
  # still on a loaded machine, so a test that reads a running program's
  # screen can miss a state: a test that fails is run once more (ctest
  # prints both runs), and one that fails twice fails the stage.
  # The programs that the tests start run through the private binfmt
  # registration and find the target's libraries in the sysroot; the host's
  # /dev over the sysroot's, for the pseudo-terminals the tests open.
  foreign_run "$arch" /bin/sh -c '
    sysroot=$1; shift
    mkdir -p "$sysroot/dev" && mount --rbind /dev "$sysroot/dev" || exit 1
    QEMU_LD_PREFIX=$sysroot exec "$@"' arm-ctest "$sysroot" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "${skip_args[@]}" ||
    status=1
  # GPIO for real: the arm64 program in a whole arm64 machine.
  if [ "$arch" = arm64 ]; then
    "$repo/packaging/arm_vm_test.sh" "$build" "$sysroot" || status=1
  fi
done
exit "$status"
