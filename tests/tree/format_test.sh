#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every C++ file git tracks is as clang-format-16 lays it out after
# .clang-format (hand-laid tables stand between "// clang-format off" and
# "// clang-format on"); a file that differs fails, named with the lines.
# Skipped (exit 77) without clang-format-16 or outside a git checkout.
#   format_test.sh SOURCE_DIR
set -euo pipefail
src=$1
format=${CLANG_FORMAT:-clang-format-16}
command -v "$format" >/dev/null || { echo "format_test: skipped: no $format (apt-get install clang-format-16)"; exit 77; }
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "format_test: skipped: $src is no git checkout"; exit 77; }
cd "$src"
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
((${#files[@]})) || { echo "format_test: no C++ files found in $src" >&2; exit 1; }
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$format" --dry-run -Werror 2>&1); then
  echo "$out" >&2
  echo "format_test: these files differ from .clang-format; clang-format-16 -i FILE lays them out:" >&2
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "format_test: ${#files[@]} files as .clang-format lays them out"
