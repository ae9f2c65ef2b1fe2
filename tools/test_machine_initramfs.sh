#!/bin/busybox sh
# The test machine's first process (tools/test_machine.sh): loads the
# modules that reach the root, mounts the image's root read-only through 9p
# under a tmpfs overlay (each guest starts clean; the image is never
# written), mounts this checkout and the job folder, and hands over to
# tools/test_machine_guest.sh in the checkout.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules/order); do
  insmod "/modules/$module.ko" 2>/dev/null
done
checkout=$(sed -n 's/.*vexlo_checkout=\([^ ]*\).*/\1/p' /proc/cmdline)
fail() {
  echo "test machine: $*"
  poweroff -f
}
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose root /lower || fail "cannot mount the root"
mount -t tmpfs -o size=1536m tmpfs /upper || fail "cannot mount a tmpfs"
mkdir -p /upper/top /upper/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/upper/top,workdir=/upper/work /new || fail "no overlay"
mkdir -p "/new$checkout" /new/job
mount -t 9p -o trans=virtio,version=9p2000.L,msize=1048576 checkout "/new$checkout" || fail "no checkout"
mount -t 9p -o trans=virtio,version=9p2000.L job /new/job || fail "no job folder"
umount /proc /sys /dev
exec switch_root /new /bin/bash "$checkout/tools/test_machine_guest.sh"
