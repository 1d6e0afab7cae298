#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the command in a network namespace of its own with loopback up, and
# 10.77.0.1 as "the machine's address in the network" (on loopback too):
# as root directly, else inside a user namespace.  Exit 77 (a skip) when
# the system allows no namespace.
set -e
if [ "${FUNKELWERK_IN_PRIVATE_NETWORK:-}" != 1 ]; then
    export FUNKELWERK_IN_PRIVATE_NETWORK=1
    flags=-rn
    [ "$(id -u)" = 0 ] && flags=-n
    unshare $flags true 2>/dev/null || { echo "skip: no network namespace of our own here (unshare $flags)"; exit 77; }
    exec unshare $flags -- "$0" "$@"
fi
ip link set lo up || exit 77
ip addr add 10.77.0.1/32 dev lo || exit 77
exec "$@"
