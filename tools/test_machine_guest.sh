#!/bin/bash
# The test machine's init once its root is mounted (tools/test_machine.sh):
# mounts what a Debian system has, names the guest, sets up its network
# (in a pair: vm1 is 10.0.77.1, vm2 10.0.77.2), runs /job/command in this
# checkout with its output in /job/output (and on the console) and its
# status in /job/status,
# then powers the guest off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# /tmp and /var/tmp are the overlay's, in memory already: a tmpfs there
# would hide this checkout when it lies under them.
mount -t tmpfs tmpfs /run
mkdir -p /run/lock /run/sendsigs.omit.d
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null
number=$(sed -n 's/.*vexlo_guest=\([0-9]*\).*/\1/p' /proc/cmdline)
echo "vm$number" >/proc/sys/kernel/hostname
echo "vm$number" >/etc/hostname
printf '127.0.0.1 localhost\n10.0.77.1 vm1\n10.0.77.2 vm2\n' >/etc/hosts
modprobe loop
modprobe fuse
modprobe virtio_net
ip link set lo up
if ip link show eth0 >/dev/null 2>&1; then
  ip addr add "10.0.77.$number/24" dev eth0
  ip link set eth0 up
fi
checkout=$(dirname "$(dirname "$(realpath "$0")")")
cd "$checkout" || exit 1
# The output goes to the job folder and, as it comes, to the console.
bash /job/command 2>&1 </dev/null | tee /job/output >/dev/ttyS0
echo "${PIPESTATUS[0]}" >/job/status
sync
umount /job 2>/dev/null
echo o >/proc/sysrq-trigger
sleep 10
