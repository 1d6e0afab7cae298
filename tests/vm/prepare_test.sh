#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The probes of prepare.sh, run after the fixture vm_prepare (so the kernel
# is in the cache and only the probes run):
#  - a busybox whose applet list goes on long after the applets looked for
#    (the writer is cut off when a reader stops early) is still found;
#  - a missing busybox is a skip that names the package, and with
#    FUNKELWERK_VM_REQUIRED=1 a failure.
#
#   prepare_test.sh PREPARE_SH STATE_FILE_OF_THE_FIXTURE
set -uo pipefail
prepare=$1
fixture_state=$2
read -r word _ <"$fixture_state" || { echo "no $fixture_state" >&2; exit 1; }
if [ "$word" != assets ]; then
  echo "the fixture found no test machine here: $(cat "$fixture_state")" >&2
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# The real list, then a megabyte more, one write per line as busybox does.
cat >"$work/busybox" <<'EOF'
#!/bin/sh
[ "$1" = --list ] || exec /bin/busybox "$@"
/bin/busybox --list
seq 1 200000
EOF
chmod +x "$work/busybox"

# run NAME REQUIRED BUSYBOX: prepare.sh's exit code; its state and messages in $work/NAME.*
run() {
  FUNKELWERK_VM_REQUIRED=$2 FUNKELWERK_VM_BUSYBOX=$3 "$prepare" "$work/$1.state" 2>"$work/$1.err"
  echo $? >"$work/$1.rc"
}

run long 0 "$work/busybox"
[ "$(cat "$work/long.rc")" = 0 ] || fail "long applet list: exit $(cat "$work/long.rc"): $(cat "$work/long.err")"
cmp -s "$work/long.state" "$fixture_state" ||
  fail "long applet list: state '$(cat "$work/long.state" 2>/dev/null)', the fixture's '$(cat "$fixture_state")'"

# name required expected_rc
while read -r name required expected_rc; do
  run "$name" "$required" "$work/no-such-busybox"
  rc=$(cat "$work/$name.rc")
  [ "$rc" = "$expected_rc" ] || fail "$name: exit $rc, expected $expected_rc"
  grep -q '^skip .*busybox-static' "$work/$name.state" || fail "$name: state '$(cat "$work/$name.state" 2>/dev/null)'"
  grep -q 'busybox-static' "$work/$name.err" || fail "$name: the message names no package: $(cat "$work/$name.err")"
done <<'EOF'
missing_may_skip 0 0
missing_required 1 1
EOF
grep -q 'FUNKELWERK_VM_REQUIRED' "$work/missing_required.err" ||
  fail "a required skip does not say how to allow it: $(cat "$work/missing_required.err")"
exit $failed
