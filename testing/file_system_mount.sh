#!/usr/bin/env bash
# Mounts one kind of file system for the file-system tests, and takes it all
# down again.
#
#   file_system_mount.sh mount KIND WORK   prints the folder to write in
#   file_system_mount.sh unmount WORK      unmounts and stops all under WORK
#
# WORK is an empty folder of the test's; everything made (images, mount
# points, servers' state) stays inside it, and servers listen on 127.0.0.1
# only. Exit status 77 means this machine cannot mount KIND (the reason is on
# the error stream): the test skips. A mount waits at most a few seconds for
# a server. Each small file system has a few MiB free, so a test can fill it.
set -u

# Says why KIND cannot be mounted here, and ends with the skip status.
cannot() {
  echo "$*" >&2
  exit 77
}

# Ends with the skip status unless every named program is installed.
need() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 || [ -x "/usr/sbin/$program" ] ||
      cannot "$program is not installed"
  done
}

# Remembers a server's process id, for unmount to stop it.
remember_server() {
  echo "$1" >>"$work/servers"
}

# Waits up to five seconds for a command to succeed.
wait_for() {
  local tries
  for tries in $(seq 50); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A sparse image file of $2 MiB made by mkfs command "$3...".
make_image() {
  local image=$1 size=$2
  shift 2
  truncate -s "${size}M" "$image" && "$@" "$image" >/dev/null 2>&1 || cannot "$1 failed on a ${size} MiB image"
}

# A tmpfs of $2 MiB at $1: the backing store of the servers' shares and of
# overlay's upper layer, so that they fill up quickly.
small_tmpfs() {
  mkdir -p "$1" && mount -t tmpfs -o "size=${2}m,mode=0755" tmpfs "$1" || cannot "cannot mount a tmpfs"
}

# A kernel file system on a loop device: $1 type, $2 MiB, mkfs command after.
mount_loop() {
  local type=$1 size=$2
  shift 2
  grep -qw "$type" /proc/filesystems || modprobe "$type" 2>/dev/null || cannot "the kernel has no $type"
  make_image "$work/image" "$size" "$@"
  mount -o loop -t "$type" "$work/image" "$mnt" || cannot "cannot loop-mount $type here"
  echo "$mnt"
}

mount_ext4_read_only() {
  need mkfs.ext4
  # The files the test writes to, made when the file system is.
  mkdir -p "$work/content"
  printf '[S]\r\nk=old\r\n' >"$work/content/app.ini"
  make_image "$work/image" 8 mkfs.ext4 -q -d "$work/content"
  mount -o loop,ro -t ext4 "$work/image" "$mnt" || cannot "cannot loop-mount ext4 here"
  echo "$mnt"
}

mount_overlay() {
  grep -qw overlay /proc/filesystems || modprobe overlay 2>/dev/null || cannot "the kernel has no overlay"
  mkdir -p "$work/lower"
  # A file of the lower layer: a write to it is a copy-up.
  printf '[S]\r\nk=old\r\nother=1\r\n' >"$work/lower/lower.ini"
  small_tmpfs "$work/upper-fs" 8
  mkdir -p "$work/upper-fs/upper" "$work/upper-fs/work"
  mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper-fs/upper,workdir=$work/upper-fs/work" \
    "$mnt" || cannot "cannot mount overlay here"
  echo "$mnt"
}

# FAT32 through FUSE (fusefat), or exFAT (exfat-fuse) on a loop device.
mount_fat() {
  need fusefat mkfs.vfat
  [ -e /dev/fuse ] || cannot "there is no /dev/fuse"
  make_image "$work/image" 40 mkfs.vfat -F 32 -S 512 -s 1
  fusefat -o rw+ "$work/image" "$mnt" >/dev/null 2>&1 || cannot "fusefat cannot mount here"
  echo "$mnt"
}

mount_exfat() {
  need mount.exfat-fuse mkfs.exfat losetup
  [ -e /dev/fuse ] || cannot "there is no /dev/fuse"
  make_image "$work/image" 8 mkfs.exfat
  # exfat-fuse wants a block device.
  local device
  device=$(losetup -f --show "$work/image") || cannot "no free loop device"
  echo "$device" >"$work/loop-device"
  mount.exfat-fuse "$device" "$mnt" >/dev/null 2>&1 || cannot "exfat-fuse cannot mount here"
  echo "$mnt"
}

mount_ntfs() {
  need ntfs-3g mkfs.ntfs
  [ -e /dev/fuse ] || cannot "there is no /dev/fuse"
  make_image "$work/image" 8 mkfs.ntfs -q -F -f
  ntfs-3g "$work/image" "$mnt" >/dev/null 2>&1 || cannot "ntfs-3g cannot mount here"
  echo "$mnt"
}

# An OpenSSH server of our own on a free port of 127.0.0.1, and sshfs.
mount_sshfs() {
  need sshfs sshd ssh-keygen ss
  [ -e /dev/fuse ] || cannot "there is no /dev/fuse"
  small_tmpfs "$work/share" 8
  local keys=$work/ssh port
  mkdir -p "$keys" /run/sshd && chmod 700 "$keys"
  ssh-keygen -q -t ed25519 -N '' -f "$keys/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$keys/client_key" ||
    cannot "ssh-keygen failed"
  cp "$keys/client_key.pub" "$keys/authorized_keys"
  for port in $(seq 22220 22260); do
    ss -Hltn "sport = :$port" | grep -q . || break
  done
  cat >"$keys/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
PidFile $keys/sshd.pid
EOF
  "$(command -v sshd || echo /usr/sbin/sshd)" -f "$keys/sshd_config" || cannot "sshd cannot start here"
  wait_for test -s "$keys/sshd.pid" && remember_server "$(cat "$keys/sshd.pid")"
  wait_for sshfs -p "$port" -o "IdentityFile=$keys/client_key,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR" "root@127.0.0.1:$work/share" "$mnt" ||
    cannot "sshfs cannot reach our sshd on 127.0.0.1"
  echo "$mnt"
}

# A Samba server of our own on 127.0.0.1:445 sharing a small tmpfs as
# [share]; 445 must be free (smbnetfs's client library knows no other port).
start_samba() {
  need smbd ss
  ss -Hltn 'sport = :445' | grep -q . && cannot "port 445 is taken: our SMB server needs it"
  small_tmpfs "$work/share" 8
  chmod 0777 "$work/share"
  local smb=$work/smb
  mkdir -p "$smb/state" "$smb/private" "$smb/lock" "$smb/cache"
  cat >"$smb/smb.conf" <<EOF
[global]
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  state directory = $smb/state
  private dir = $smb/private
  lock directory = $smb/lock
  ncalrpc dir = $smb/ncalrpc
  cache directory = $smb/cache
  pid directory = $smb
  log file = $smb/log
  map to guest = Bad User
  guest account = root
  server role = standalone server
[share]
  path = $work/share
  read only = no
  guest ok = yes
  force user = root
EOF
  "$(command -v smbd || echo /usr/sbin/smbd)" -D -s "$smb/smb.conf" || cannot "smbd cannot start here"
  wait_for test -s "$smb/smbd.pid" && remember_server "$(cat "$smb/smbd.pid")"
}

# Our Samba server reached through smbnetfs (FUSE).
mount_smb() {
  need smbnetfs
  [ -e /dev/fuse ] || cannot "there is no /dev/fuse"
  start_samba
  local home=$work/smb/home
  mkdir -p "$home/.smb"
  printf 'smb_query_browsers false\nauth "guest" ""\n' >"$home/.smb/smbnetfs.conf"
  chmod 600 "$home/.smb/smbnetfs.conf"
  HOME=$home smbnetfs "$mnt" >/dev/null 2>&1 || cannot "smbnetfs cannot mount here"
  # The share appears once the client has reached the server.
  wait_for ls "$mnt/127.0.0.1/share" || cannot "smbnetfs cannot reach our smbd on 127.0.0.1"
  echo "$mnt/127.0.0.1/share"
}

# Our Samba server reached through the kernel's SMB client, SMB 3.1.1.
mount_cifs() {
  need mount.cifs
  grep -qw cifs /proc/filesystems || modprobe cifs 2>/dev/null || cannot "the kernel has no cifs"
  start_samba
  wait_for mount -t cifs //127.0.0.1/share "$mnt" -o guest,vers=3.1.1 ||
    cannot "cannot mount our SMB share through the kernel's client"
  echo "$mnt"
}

# An export of a small tmpfs by the kernel's NFS server, mounted through
# 127.0.0.1 with NFS version $1 (3 or 4.2). The server's processes are
# started when not running, and stopped again at unmount.
mount_nfs() {
  local version=$1 daemon
  need rpcbind rpc.nfsd rpc.mountd rpc.statd exportfs mount.nfs
  grep -qw nfsd /proc/filesystems || modprobe nfsd 2>/dev/null || cannot "the kernel has no NFS server"
  grep -qw nfs /proc/filesystems || modprobe nfs 2>/dev/null || cannot "the kernel has no NFS client"
  mountpoint -q /proc/fs/nfsd || mount -t nfsd nfsd /proc/fs/nfsd || cannot "cannot mount /proc/fs/nfsd"
  small_tmpfs "$work/share" 8
  chmod 0777 "$work/share"
  for daemon in rpcbind rpc.statd rpc.mountd; do
    pgrep -x "$daemon" >/dev/null || { "$daemon" && echo "$daemon" >>"$work/daemons"; } || cannot "$daemon cannot start"
  done
  if [ "$(cat /proc/fs/nfsd/threads)" = 0 ]; then
    # A server just started grants no lock for its grace period (90 s), and
    # the client waits it out inside the lock call: 10 s, the least it takes.
    modprobe lockd 2>/dev/null
    echo 10 >/proc/sys/fs/nfs/nlm_grace_period
    echo 10 >/proc/fs/nfsd/nfsv4gracetime
    # No delegations (the server hands them out only while leases are on):
    # with them, Debian 12's client (Linux 6.1) stalled lock and close calls
    # for minutes when readers and 16 writers shared it (measured), a fault
    # of the client's that no program can cut short. Put back at unmount.
    cat /proc/sys/fs/leases-enable >"$work/leases-enable"
    echo 0 >/proc/sys/fs/leases-enable
    rpc.nfsd 4 || cannot "rpc.nfsd cannot start"
    echo nfsd >>"$work/daemons"
  fi
  # The root of NFS 4's names (fsid=0): the server cannot reach the share
  # from its own root where that is not exportable (an overlay, say).
  exportfs -o rw,sync,no_root_squash,no_subtree_check,insecure,fsid=0 "127.0.0.1:$work/share" ||
    cannot "exportfs failed"
  echo "$work/share" >"$work/exported"
  local path=$work/share
  [ "$version" = 3 ] || path=/
  wait_for mount -t nfs -o "vers=$version" "127.0.0.1:$path" "$mnt" ||
    cannot "cannot mount our NFS $version export"
  echo "$mnt"
}

mount_kind() {
  [ "$(id -u)" = 0 ] || cannot "mounting file systems needs root"
  mkdir -p "$mnt"
  case $kind in
    ext4) need mkfs.ext4 && mount_loop ext4 8 mkfs.ext4 -q ;;
    ext4-read-only) mount_ext4_read_only ;;
    xfs) need mkfs.xfs && mount_loop xfs 300 mkfs.xfs -q ;;
    btrfs) need mkfs.btrfs && mount_loop btrfs 120 mkfs.btrfs -q ;;
    vfat) need mkfs.vfat && mount_loop vfat 40 mkfs.vfat -F 32 -S 512 -s 1 ;;
    exfat-kernel) need mkfs.exfat && mount_loop exfat 8 mkfs.exfat ;;
    ntfs3) need mkfs.ntfs && mount_loop ntfs3 8 mkfs.ntfs -q -F -f ;;
    tmpfs) small_tmpfs "$mnt" 8 && echo "$mnt" ;;
    overlay) mount_overlay ;;
    fat32) mount_fat ;;
    exfat) mount_exfat ;;
    ntfs) mount_ntfs ;;
    sshfs) mount_sshfs ;;
    smb) mount_smb ;;
    cifs) mount_cifs ;;
    nfs3) mount_nfs 3 ;;
    nfs4) mount_nfs 4.2 ;;
    *)
      echo "unknown kind: $kind" >&2
      exit 2
      ;;
  esac
}

# The NFS servers' processes that mount_nfs started, last first.
stop_nfs_daemons() {
  [ -f "$work/daemons" ] || return 0
  local daemon
  for daemon in $(tac "$work/daemons"); do
    case $daemon in
      nfsd)
        rpc.nfsd 0
        cat "$work/leases-enable" >/proc/sys/fs/leases-enable
        ;;
      *) pkill -x "$daemon" ;;
    esac
  done
  rm -f "$work/daemons"
}

# Everything mounted under WORK, deepest first, then the servers and loops.
unmount_all() {
  local target pid
  [ -d "$work" ] || return 0
  # The client first, then what it reached: an exported file system stays
  # busy until it is no longer exported.
  mountpoint -q "$work/mnt" && { umount "$work/mnt" || umount -l "$work/mnt"; }
  [ -f "$work/exported" ] && exportfs -u "127.0.0.1:$(cat "$work/exported")"
  rm -f "$work/exported"
  for target in $(findmnt -rn -o TARGET | grep -F "$work/" | sort -r); do
    umount "$target" 2>/dev/null || fusermount -u "$target" 2>/dev/null || umount -l "$target"
  done
  if [ -f "$work/servers" ]; then
    while read -r pid; do
      kill "$pid" 2>/dev/null
    done <"$work/servers"
    rm -f "$work/servers"
  fi
  [ -f "$work/loop-device" ] && losetup -d "$(cat "$work/loop-device")" 2>/dev/null
  rm -f "$work/loop-device"
  stop_nfs_daemons
  return 0
}

case ${1:-} in
  mount)
    kind=${2:?kind}
    work=${3:?work folder}
    mnt=$work/mnt
    mount_kind
    ;;
  unmount)
    work=${2:?work folder}
    unmount_all
    ;;
  *)
    echo "usage: $0 mount KIND WORK | unmount WORK" >&2
    exit 2
    ;;
esac
