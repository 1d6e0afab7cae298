#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./dev without a command prints its usage, the comment at the top of the
# script, and exits with 2; no line of the script's code comes with it, also
# after a usage line is added to that comment.
#   dev_usage_test.sh SOURCE_DIR
set -euo pipefail
dev=$1/dev
fail() { echo "dev_usage_test: $*" >&2; exit 1; }

check() {  # check SCRIPT EXPECTED_LINE...
  local script=$1 out rc=0 line
  shift
  out=$(bash "$script" </dev/null 2>&1) || rc=$?
  [ "$rc" = 2 ] || fail "$script without a command exited with $rc, not 2"
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$out" || fail "$script's usage lacks the line '$line'; it printed:"$'\n'"$out"
  done
  ! grep -q -e 'pipefail' -e '^#' -e '^here=' <<<"$out" || fail "$script's usage shows its code:"$'\n'"$out"
}

usage_run='  ./dev run [a|b|c] [OPTION]...   build and start a program in this terminal'
check "$dev" "$usage_run"
[ "$(bash "$dev" </dev/null 2>&1 | head -n 1)" = "Builds, runs and tests Funkelwerk.  Installs the Debian packages it needs." ] ||
  fail "the usage does not begin with what ./dev does"

# A new usage line at the end of the comment shows, and the code still does not.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
last=$(grep -n -m 1 -v '^#' "$dev" | cut -d: -f1)
sed "$((last - 1))a #   ./dev lint                      check the sources" "$dev" >"$tmp/dev"
check "$tmp/dev" "$usage_run" '  ./dev lint                      check the sources'
