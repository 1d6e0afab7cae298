#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The init of the arm64 machine of packaging/arm_vm_test.sh: makes a gpio-sim
# chip of eight lines named lamp1 to lamp8, runs funkelwerk_a on them with
# the lines by offset and by name (the chip by its label, active-low), and
# after each lamp command prints "LEVELS CASE STEP BYTE LEVELS" (offset 0
# first),
# at the end "EXIT CASE STATUS"; then powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
insmod /modules/configfs.ko
insmod /modules/gpio-sim.ko
mount -t configfs configfs /sys/kernel/config
c=/sys/kernel/config/gpio-sim/lamps
mkdir $c $c/bank0
echo 8 >$c/bank0/num_lines
for i in 0 1 2 3 4 5 6 7; do
  mkdir $c/bank0/line$i
  echo lamp$((i + 1)) >$c/bank0/line$i/name
done
echo 1 >$c/live
chip=$(cat $c/bank0/chip_name)
dev=$(cat $c/dev_name)
echo "CHIP $chip $dev"

levels() {
  for i in 0 1 2 3 4 5 6 7; do cat /sys/devices/platform/$dev/$chip/sim_gpio$i/value; done | tr -d '\n'
}
last_byte() { tail -n 1 /tmp/trace 2>/dev/null | cut -d' ' -f3; }

run_case() {  # NAME SPEC
  rm -f /tmp/trace /tmp/keys
  mkfifo /tmp/keys
  funkelwerk_a --lamps "$2" --lamps trace:/tmp/trace </tmp/keys >/tmp/out 2>/tmp/err &
  pid=$!
  exec 3>/tmp/keys
  # Lamp 3 alone, all, none, the code 170, back to the menu (the key after a
  # code is no command), lamp 8 alone.
  k=0
  for step in '600\nn\n3:4' 'a:255' '0:0' 'c170\n:170' 'q:0' '8:128'; do
    k=$((k + 1))
    keys=${step%:*}
    byte=${step##*:}
    printf "$keys" >&3
    n=0
    while [ "$(last_byte)" != "$byte" ] && [ $n -lt 600 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    echo "LEVELS $1 $k $byte $(levels)"
  done
  exec 3>&-
  wait $pid
  echo "EXIT $1 $?"
  cat /tmp/err
}

run_case plain "gpio:$chip:0,1,2,3,4,5,6,7"
run_case low "gpio:gpio-sim.0-node0:lamp1,lamp2,lamp3,lamp4,lamp5,lamp6,lamp7,lamp8:active-low"
poweroff -f
