#!/usr/bin/env bash
# The test machine: a Debian guest booted under qemu with Debian's own
# kernels, for the file systems this machine's kernel may lack (vfat, exfat,
# ntfs3, NFS and SMB through the kernel's clients) and for two machines
# writing one share at once.
#
#   bash tools/test_machine.sh image                     # build or find the image
#   bash tools/test_machine.sh run KERNEL COMMAND         # one guest
#   bash tools/test_machine.sh pair KERNEL COMMAND1 COMMAND2   # two, networked
#
# KERNEL is `bookworm` (Debian 12's kernel) or `trixie` (Debian 13's). A
# COMMAND runs as root in the guest, by bash, in this checkout, which the
# guest sees at the same path (shared through 9p, writable), so the tests
# built here run there as they are. Its output goes to this script's output;
# the status is the command's (of the first guest that failed, for a pair),
# 124 when a guest did not finish within VEXLO_GUEST_SECONDS (default 3600).
#
# The image is built once from Debian's packages and kept under
# VEXLO_TEST_MACHINE_CACHE (default /var/cache/vexlo/test-machine), in a
# folder named by the host's release and a hash of how the image is made: a
# `debootstrap --variant=minbase` root of the host's release (so that what
# is built here runs there) with the servers and tools the tests need, both
# kernels' modules, and per kernel a small initramfs that mounts that root
# read-only through 9p under a tmpfs overlay, so each guest starts clean and
# the cache is never written by a guest. A guest runs on 2 processors and
# 2 GiB; qemu emulates them (TCG), or uses KVM with VEXLO_GUEST_ACCEL=kvm.
# The two guests of a pair share a virtual network that qemu carries over a
# socket on 127.0.0.1: they are 10.0.77.1 (vm1, which serves the shares)
# and 10.0.77.2 (vm2), and reach nothing else.
#
# Needs root, qemu-system-x86, debootstrap and a route to deb.debian.org
# for the first build (tools/test.sh installs the packages).
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd)
source tools/packages.sh

kernels=(bookworm trixie)
mirror=http://deb.debian.org/debian
cache_root=${VEXLO_TEST_MACHINE_CACHE:-/var/cache/vexlo/test-machine}
guest_seconds=${VEXLO_GUEST_SECONDS:-3600}

# What the guest has beyond minbase: the servers, clients and mkfs tools of
# the file-system tests, the tools the tests call, and a static busybox for
# the initramfs.
guest_packages=(kmod iproute2 procps util-linux psmisc strace acl attr e2fsprogs dosfstools exfatprogs ntfs-3g
  nfs-kernel-server nfs-common rpcbind samba cifs-utils busybox-static libgtest-dev)

# The modules the initramfs loads to reach its root.
initramfs_modules=(virtio_pci 9pnet_virtio 9p overlay)

usage() {
  echo "usage: bash tools/test_machine.sh image | run KERNEL COMMAND | pair KERNEL COMMAND1 COMMAND2" >&2
  exit 2
}

# The host's Debian release, whose packages the guest's root holds.
host_release() {
  . /etc/os-release
  echo "${VERSION_CODENAME:?no Debian release named in /etc/os-release}"
}

# apt-get or apt-cache with a list of our own, for one release's packages.
private_apt() { # tool, folder, arguments...
  local tool=$1 folder=$2
  shift 2
  "$tool" -o Dir::Etc::SourceList="$folder/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State="$folder/state" -o Dir::Cache="$folder/cache" -o Debug::NoLocking=1 \
    -o APT::Architecture=amd64 -o APT::Sandbox::User=root -qq "$@"
}

# Puts release $1's kernel into the image: its vmlinuz beside the root, its
# modules inside it.
add_kernel() { # release, image folder
  local release=$1 image=$2 folder package version
  folder=$image/apt-$release
  mkdir -p "$folder/state/lists/partial" "$folder/cache/archives/partial" "$folder/debs"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $release main" >"$folder/sources.list"
  private_apt apt-get "$folder" update
  package=$(private_apt apt-cache "$folder" depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
  [ -n "$package" ] || { echo "no kernel package found for $release" >&2; return 1; }
  (cd "$folder/debs" && private_apt apt-get "$folder" download "$package")
  mkdir -p "$folder/unpacked"
  dpkg-deb -x "$folder"/debs/*.deb "$folder/unpacked"
  version=$(basename "$(ls -d "$folder"/unpacked/{lib,usr/lib}/modules/* 2>/dev/null | head -n 1)")
  mkdir -p "$image/root/usr/lib/modules"
  cp -a "$folder"/unpacked/{lib,usr/lib}/modules/"$version" "$image/root/usr/lib/modules/" 2>/dev/null || true
  cp "$folder/unpacked/boot/vmlinuz-$version" "$image/vmlinuz-$release"
  chroot "$image/root" depmod "$version"
  echo "$version" >"$image/version-$release"
  rm -rf "$folder"
}

# The modules to load, in order, for module $1 of kernel $2 in the root:
# its dependencies first (modules.dep lists them last-needed first).
module_chain() { # module, version, root
  local line path deps
  line=$(grep -E "/$1\.ko(\.xz|\.zst)?:" "$3/usr/lib/modules/$2/modules.dep" || true)
  [ -n "$line" ] || return 0 # built in
  path=${line%%:*}
  deps=${line#*:}
  echo "$deps" | tr ' ' '\n' | grep . | tac || true
  echo "$path"
}

# The initramfs for release $1's kernel: busybox, the modules that reach
# the root, and an init that mounts the root under an overlay and hands
# over to the guest's own init in this checkout.
make_initramfs() { # release, image folder
  local release=$1 image=$2 version root=$2/root work module path
  version=$(cat "$image/version-$release")
  work=$image/initramfs-$release
  rm -rf "$work"
  mkdir -p "$work"/{bin,proc,sys,dev,lower,upper,new,modules}
  cp "$root/usr/bin/busybox" "$work/bin/busybox"
  for module in "${initramfs_modules[@]}"; do
    module_chain "$module" "$version" "$root"
  done | awk '!seen[$0]++' | while read -r path; do
    case "$path" in
      *.xz) xz -dc "$root/usr/lib/modules/$version/$path" >"$work/modules/$(basename "${path%.xz}")" ;;
      *.zst) zstd -qdc "$root/usr/lib/modules/$version/$path" >"$work/modules/$(basename "${path%.zst}")" ;;
      *) cp "$root/usr/lib/modules/$version/$path" "$work/modules/" ;;
    esac
    basename "${path%.*}" | sed 's/\.ko$//' >>"$work/modules/order"
  done
  cp tools/test_machine_initramfs.sh "$work/init"
  chmod 755 "$work/init"
  (cd "$work" && find . | cpio -o -H newc --quiet | gzip -1) >"$image/initramfs-$release.gz"
  rm -rf "$work"
}

# What the image is made of, to name it by: the lists, the initramfs's init
# and the functions that build it.
image_recipe() {
  echo "${guest_packages[*]} / ${initramfs_modules[*]} / ${kernels[*]} / $mirror"
  cat tools/test_machine_initramfs.sh
  declare -f private_apt add_kernel module_chain make_initramfs image
}

# Builds the image unless the cache has it; prints its folder.
image() {
  local key image building
  key=$(image_recipe | sha256sum | cut -c1-16)
  image=$cache_root/$(host_release)-$key
  if [ -f "$image/ready" ]; then
    echo "$image"
    return
  fi
  need_packages debootstrap cpio xz-utils zstd qemu-system-x86 >&2
  mkdir -p "$cache_root"
  building=$(mktemp -d "$cache_root/building.XXXXXX")
  echo "=== building the test machine's image in $building (a few minutes, once)" >&2
  debootstrap --variant=minbase "$(host_release)" "$building/root" "$mirror" >"$building/debootstrap.log" 2>&1 || {
    tail -n 5 "$building/debootstrap.log" >&2
    return 1
  }
  # Installed packages start no services in the root.
  printf '#!/bin/sh\nexit 101\n' >"$building/root/usr/sbin/policy-rc.d"
  chmod 755 "$building/root/usr/sbin/policy-rc.d"
  cp /etc/resolv.conf "$building/root/etc/resolv.conf"
  chroot "$building/root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${guest_packages[@]}" >"$building/install.log" 2>&1 || {
    tail -n 5 "$building/install.log" >&2
    return 1
  }
  chroot "$building/root" apt-get clean
  local release
  for release in "${kernels[@]}"; do
    add_kernel "$release" "$building" >&2
    make_initramfs "$release" "$building"
  done
  touch "$building/ready"
  rm -rf "$image"
  mv "$building" "$image"
  # Older images of this release are of an older script: not needed again.
  find "$cache_root" -mindepth 1 -maxdepth 1 -name "$(host_release)-*" ! -path "$image" -exec rm -rf {} +
  echo "$image"
}

# A free TCP port on 127.0.0.1 for the pair's network.
free_port() {
  local port
  for port in $(seq 27700 27799); do
    ss -Hltn "sport = :$port" | grep -q . || {
      echo "$port"
      return
    }
  done
  return 1
}

# Starts guest number $3 of kernel $2 from image $1, running the command
# in job folder $4, with qemu's network arguments after; returns at once.
start_guest() { # image, release, number, job, network arguments...
  local image=$1 release=$2 number=$3 job=$4 accel=${VEXLO_GUEST_ACCEL:-tcg}
  shift 4
  qemu-system-x86_64 -machine q35,accel="$accel" -cpu max -smp 2 -m 2048 -nodefaults -no-reboot \
    -display none -serial file:"$job/console" \
    -kernel "$image/vmlinuz-$release" -initrd "$image/initramfs-$release.gz" \
    -append "console=ttyS0 panic=-1 quiet vexlo_guest=$number vexlo_checkout=$checkout" \
    -fsdev local,id=root,path="$image/root",security_model=passthrough,readonly=on \
    -device virtio-9p-pci,fsdev=root,mount_tag=root \
    -fsdev local,id=checkout,path="$checkout",security_model=passthrough \
    -device virtio-9p-pci,fsdev=checkout,mount_tag=checkout \
    -fsdev local,id=job,path="$job",security_model=passthrough \
    -device virtio-9p-pci,fsdev=job,mount_tag=job \
    -device virtio-rng-pci "$@" >"$job/qemu.log" 2>&1 &
  echo $! >"$job/qemu.pid"
}

# Waits for the guests of the job folders given, up to guest_seconds;
# ends those still running then.
wait_for_guests() { # job folders...
  local job deadline=$((SECONDS + guest_seconds))
  for job in "$@"; do
    while kill -0 "$(cat "$job/qemu.pid")" 2>/dev/null; do
      if [ "$SECONDS" -ge "$deadline" ]; then
        kill "$(cat "$job/qemu.pid")" 2>/dev/null || true
        break
      fi
      sleep 1
    done
  done
}

# The status a guest's command ended with, and its output on ours.
report() { # job folder, name
  local status
  if [ -f "$1/status" ]; then
    status=$(cat "$1/status")
  else
    status=124
    echo "$2: the guest did not finish (console: last lines below)" >&2
    tail -n 20 "$1/console" >&2
  fi
  echo "=== $2: status $status"
  cat "$1/output"
  return "$status"
}

run_guests() { # release, commands...
  local release=$1 image port number status=0 jobs=() net
  shift
  case "$release" in bookworm | trixie) ;; *) usage ;; esac
  image=$(image)
  [ $# -eq 1 ] || port=$(free_port)
  for number in $(seq "$#"); do
    jobs+=("$(mktemp -d /var/tmp/vexlo-guest.XXXXXX)")
    printf '%s\n' "${!number}" >"${jobs[-1]}/command"
    touch "${jobs[-1]}/output"
    net=()
    if [ $# -gt 1 ]; then
      [ "$number" = 1 ] && net=(-netdev socket,id=n0,listen=127.0.0.1:"$port") ||
        net=(-netdev socket,id=n0,connect=127.0.0.1:"$port")
      net+=(-device virtio-net-pci,netdev=n0,mac=52:54:00:77:00:0"$number")
    fi
    start_guest "$image" "$release" "$number" "${jobs[-1]}" "${net[@]}"
    [ "$number" = 1 ] && [ $# -gt 1 ] && sleep 1 # the listener first
  done
  wait_for_guests "${jobs[@]}"
  for number in $(seq "$#"); do
    report "${jobs[number - 1]}" "vm$number ($release kernel)" || { [ "$status" != 0 ] || status=$?; }
    rm -rf "${jobs[number - 1]}"
  done
  return "$status"
}

[ "$(id -u)" = 0 ] || {
  echo "tools/test_machine.sh builds a root and boots it: run it as root" >&2
  exit 1
}
case ${1:-} in
  image) image ;;
  run)
    [ $# -eq 3 ] || usage
    run_guests "$2" "$3"
    ;;
  pair)
    [ $# -eq 4 ] || usage
    run_guests "$2" "$3" "$4"
    ;;
  *) usage ;;
esac
