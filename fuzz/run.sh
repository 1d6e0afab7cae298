#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target for SECONDS seconds, JOBS of them at a time (default
# 6), and prints the executions and findings of each.  Exits 1 when a target
# found something; its input is then in FUZZ_BUILD/fuzz-work/TARGET/findings/.
#   fuzz/run.sh SECONDS [JOBS]
# The build directory is build-fuzz (FUZZ_BUILD overrides it); it is set up
# with the newest clang that is there, or with CC and CXX when they are set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?"usage: fuzz/run.sh SECONDS [JOBS]"}
jobs=${2:-6}
build=${FUZZ_BUILD:-$root/build-fuzz}

# The newest clang++ from version 15 on (std::source_location needs it).
pick_clang() {
  local v
  for v in 19 18 17 16 15; do
    if command -v "clang++-$v" >/dev/null && command -v "clang-$v" >/dev/null; then
      echo "clang-$v clang++-$v"
      return
    fi
  done
  if clang++ --version 2>/dev/null | grep -Eq 'clang version (1[5-9]|[2-9][0-9])\.'; then
    echo "clang clang++"
    return
  fi
  echo "fuzz/run.sh: needs clang 15 or later (apt-get install clang-16 libclang-rt-16-dev)" >&2
  exit 2
}

if [ ! -f "$build/build.ninja" ]; then
  if [ -z "${CC:-}" ] || [ -z "${CXX:-}" ]; then
    compilers=$(pick_clang)
  else
    compilers="$CC $CXX"
  fi
  read -r cc cxx <<<"$compilers"
  CC=$cc CXX=$cxx cmake -S "$root" -B "$build" -G Ninja -DFUNKELWERK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target fuzz_all >/dev/null
# The targets are listed in fuzz/CMakeLists.txt; the build names those it made.
mapfile -t targets <"$build/fuzz/targets.txt"

dict_of() {
  case "$1" in
    program_*) echo "$root/fuzz/dict/program.dict" ;;
    *) echo "$root/fuzz/dict/$1.dict" ;;
  esac
}

# One target: a work corpus of its own first (new inputs go there), then the
# committed corpus and the kept findings, which it reads only.
run_target() {
  local t=$1 work=$build/fuzz-work/$1 dirs=()
  mkdir -p "$work/corpus" "$work/findings"
  rm -f "$work/findings/"*
  dirs=("$work/corpus" "$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict="$(dict_of "$t")" -artifact_prefix="$work/findings/" "${dirs[@]}" >"$work/log" 2>&1 || true
}

mkdir -p "$build/fuzz-work"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_target "$t" &
done
wait

found=0
printf '%-14s %14s %10s %8s %9s\n' target executions "exec/s" cov findings
for t in "${targets[@]}"; do
  work=$build/fuzz-work/$t
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  cov=$( (grep -o 'cov: [0-9]*' "$work/log" || true) | tail -1 | cut -d' ' -f2)
  n=$(find "$work/findings" -type f | wc -l)
  printf '%-14s %14s %10s %8s %9s\n' "$t" "${execs:-?}" "${rate:-?}" "${cov:-?}" "$n"
  if [ -z "$execs" ]; then
    found=1
    echo "    did not run to its end: see $work/log"
  fi
  if [ "$n" -gt 0 ]; then
    found=1
    grep -m1 -E 'fuzz check failed|ERROR: (Address|libFuzzer|UndefinedBehavior)|runtime error' "$work/log" | sed 's/^/    /' || true
    find "$work/findings" -type f | sed 's/^/    /'
  fi
done
exit $found
