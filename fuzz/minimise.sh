#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shrinks the committed corpus of each fuzz target (all, or those named) to
# the inputs that add coverage, with libFuzzer's -merge=1, and prints the
# files, bytes and coverage (edges) before and after.  Coverage here is the
# edges an input reaches, not how often it runs each (-use_counters=0): with
# the hit counts nearly every input counts as new.  The program targets' own
# coverage varies by a few edges from run to run (timing), so the merged
# corpus may cover up to 1 % less before it is refused.  The kept findings
# (regressions/) stay as they are.  Needs the libFuzzer build of fuzz/run.sh
# (FUZZ_BUILD, default build-fuzz).
#   fuzz/minimise.sh [TARGET]...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
[ -f "$build/fuzz/targets.txt" ] || { echo "fuzz/minimise.sh: no $build/fuzz/targets.txt: run fuzz/run.sh 1 first" >&2; exit 2; }
if (($#)); then targets=("$@"); else mapfile -t targets <"$build/fuzz/targets.txt"; fi

# "COV FT" of a target over a folder, from libFuzzer's INITED line.
coverage() {
  "$build/fuzz/fuzz_$1" -runs=0 -timeout=10 -rss_limit_mb=2048 "$2" 2>&1 |
    sed -n 's/.*INITED cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' | tail -1
}

printf '%-14s %15s %15s %11s\n' target "files before" "files after" "cov"
for t in "${targets[@]}"; do
  corpus=$root/fuzz/corpus/$t
  [ -x "$build/fuzz/fuzz_$t" ] || { echo "fuzz/minimise.sh: no $build/fuzz/fuzz_$t" >&2; exit 2; }
  work=$build/fuzz-work/$t/minimised
  rm -rf "$work"
  mkdir -p "$work"
  before_files=$(find "$corpus" -type f | wc -l)
  before_bytes=$(du -sb "$corpus" | cut -f1)
  read -r cov0 ft0 <<<"$(coverage "$t" "$corpus")"
  "$build/fuzz/fuzz_$t" -merge=1 -use_counters=0 -timeout=10 -rss_limit_mb=2048 "$work" "$corpus" >"$build/fuzz-work/$t/merge.log" 2>&1
  read -r cov1 ft1 <<<"$(coverage "$t" "$work")"
  if [ "$((${cov1:-0} * 100))" -lt "$((${cov0:-0} * 99))" ]; then
    echo "fuzz/minimise.sh: $t: the merged corpus covers less ($cov1 < $cov0); corpus left as it was" >&2
    exit 1
  fi
  # libFuzzer names the inputs it keeps by their SHA-1: each input of the
  # corpus whose SHA-1 is not among them goes, the others keep their names.
  find "$corpus" -type f -print0 | xargs -0 sha1sum | while read -r sum file; do
    [ -e "$work/$sum" ] || rm "$file"
  done
  after_files=$(find "$corpus" -type f | wc -l)
  after_bytes=$(du -sb "$corpus" | cut -f1)
  printf '%-14s %6s %8s %6s %8s %5s %5s\n' "$t" "$before_files" "${before_bytes}B" "$after_files" \
    "${after_bytes}B" "$cov0" "$cov1"
done
