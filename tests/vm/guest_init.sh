#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The first process of the test machine: mounts the kernel's file systems,
# loads the drivers, and then runs the commands that come one per line on
# the second serial port, answering each with its output and a last line
# "@@rc=N@@" with its exit code.
/bin/busybox mkdir -p /bin /sbin /tmp /sys /proc /dev
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
for m in parport parport_pc ppdev configfs gpio-sim; do
  insmod /lib/modules/$m.ko || echo "init: $m did not load" >/dev/ttyS0
done
mount -t configfs configfs /sys/kernel/config
# The port stays open from here on, so no byte typed in between is lost.
exec </dev/ttyS1 >/dev/ttyS1 2>/dev/ttyS0
stty raw -echo
echo "@@ready@@"
while IFS= read -r line; do
  sh -c "$line" </dev/null >/tmp/.out 2>&1
  rc=$?
  cat /tmp/.out
  printf '\n@@rc=%d@@\n' "$rc"
done
