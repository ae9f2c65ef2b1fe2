#!/usr/bin/env bash
# Two machines writing one profile on a share at once, run in each guest of
# a test-machine pair (tools/test_machine.sh pair):
#
#   two_machines.sh vm1|vm2 KIND WRITES
#
# KIND is nfs3, nfs4 (4.2) or cifs (SMB 3.1.1 through the kernel's client).
# vm1 serves a small tmpfs as the share (the kernel's NFS server, or Samba)
# and both machines mount it over the network, vm1 included. Each machine
# runs two writers of the built tool (VEXLO_COMMAND, else build/dev/vexlo),
# each writing WRITES new values of a key of its own, the two forms in
# turn, and every fourth write also the key all writers share. A watcher on
# vm1 reads the server's own copy of the file again and again: a key of a
# writer's own whose value ever goes back to an older one means an update
# reported written was overwritten later (lost), and a line missing means
# damage (a moment without the file is counted: see watch_file). At the end each key must hold
# its writer's last value, the shared key a value some writer reported
# written, and no write may have failed: other writers only make a write
# wait. The status is 0 when all of that holds.
set -u
role=${1:?vm1 or vm2}
kind=${2:?nfs3, nfs4 or cifs}
writes=${3:?writes per writer}
tool=$(realpath "${VEXLO_COMMAND:-build/dev/vexlo}")
exported=/srv/share
mnt=/mnt/share
work=$(mktemp -d)
failures=0

fail() {
  echo "FAILED ($role, $kind): $*"
  failures=$((failures + 1))
}

# Waits up to $1 seconds for a command to succeed.
wait_up_to() {
  local seconds=$1 tries
  shift
  for tries in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A server just started grants no lock for its grace period (90 s), and the
# client waits it out inside the lock call: 10 s, the least it takes. The
# NFS 4 lease goes down with it, as in every pair measured so far.
short_grace_period() {
  modprobe lockd
  echo 10 >/proc/sys/fs/nfs/nlm_grace_period
  echo 10 >/proc/fs/nfsd/nfsv4leasetime
  echo 10 >/proc/fs/nfsd/nfsv4gracetime
}

# vm1: the server's side.
serve() {
  mkdir -p "$exported"
  mount -t tmpfs -o size=16m,mode=0777 tmpfs "$exported"
  printf '; two machines\r\n[S]\r\nshared=D\\base\\0\r\n' >"$exported/p.ini"
  local writer
  for writer in vm1-0 vm1-1 vm2-0 vm2-1; do
    printf 'k-%s=D\\base\\0\r\n' "$writer" >>"$exported/p.ini"
  done
  printf '[T]\r\nafter=1\r\n' >>"$exported/p.ini"
  case $kind in
    nfs3 | nfs4)
      mount -t nfsd nfsd /proc/fs/nfsd
      short_grace_period
      rpcbind && rpc.statd && rpc.nfsd 8 && rpc.mountd || return 1
      # The root of NFS 4's names: the guest's own root is not exportable.
      exportfs -o rw,sync,no_root_squash,no_subtree_check,insecure,fsid=0 "10.0.77.0/24:$exported"
      ;;
    cifs)
      mkdir -p "$work/smb"
      cat >"$work/smb/smb.conf" <<EOF
[global]
  interfaces = 10.0.77.1
  bind interfaces only = yes
  disable netbios = yes
  state directory = $work/smb
  private dir = $work/smb
  lock directory = $work/smb
  ncalrpc dir = $work/smb/ncalrpc
  cache directory = $work/smb
  pid directory = $work/smb
  log file = $work/smb/log
  map to guest = Bad User
  guest account = root
  server role = standalone server
[share]
  path = $exported
  read only = no
  guest ok = yes
  force user = root
EOF
      smbd -D -s "$work/smb/smb.conf" || return 1
      ;;
  esac
}

# Both: the share, through the network client.
mount_share() {
  mkdir -p "$mnt"
  case $kind in
    nfs3)
      # NFS 3 locks need the status monitor on the client too.
      [ "$role" = vm1 ] || { rpcbind && rpc.statd; }
      wait_up_to 120 mount -t nfs -o vers=3 "10.0.77.1:$exported" "$mnt"
      ;;
    nfs4) wait_up_to 120 mount -t nfs -o vers=4.2 10.0.77.1:/ "$mnt" ;;
    cifs) wait_up_to 120 mount -t cifs //10.0.77.1/share "$mnt" -o guest,vers=3.1.1 ;;
  esac
}

# Runs the tool; with VEXLO_TRACE=FOLDER under strace, a failed run's trace
# kept in FOLDER.
run_tool() {
  if [ -n "${VEXLO_TRACE:-}" ]; then
    strace -tt -f -o "$work/$name.trace" "$@"
  else
    "$@"
  fi
}

# One writer: WRITES values of its own key, the four- and five-argument
# forms in turn, and every fourth time the shared key too. Each line of
# its log: key, value, status.
write_values() { # name
  local name=$1 i key=k-$1 source=$work/$1.ini status value
  for i in $(seq "$writes"); do
    if [ $((i % 2)) = 0 ]; then
      value="D\\base\\$i"
      printf '[S]\r\n%s=%s\r\n' "$key" "$value" >"$source"
      run_tool "$tool" "$source" "$mnt/p.ini" S "$key" >"$work/$name.out" 2>&1
    else
      value="D\\base\\$i"
      printf '[S]\r\n%s=S\\%s\r\n' "$key" "$i" >"$source"
      run_tool "$tool" "$source" "$mnt/p.ini" S "$key" 1 >"$work/$name.out" 2>&1
    fi
    status=$?
    grep -q "successfully written" "$work/$name.out" && [ "$status" = 0 ] || status=1
    echo "$key $value $status $(tail -n 1 "$work/$name.out")"
    [ "$status" = 0 ] || [ -z "${VEXLO_TRACE:-}" ] || cp "$work/$name.trace" "$VEXLO_TRACE/$role-$kind-$name-$i.trace"
    if [ $((i % 4)) = 0 ]; then
      value="D\\base\\$name-$i"
      printf '[S]\r\nshared=%s\r\n' "$value" >"$source"
      run_tool "$tool" "$source" "$mnt/p.ini" S shared >"$work/$name.out" 2>&1
      status=$?
      grep -q "successfully written" "$work/$name.out" && [ "$status" = 0 ] || status=1
      echo "shared $value $status $(tail -n 1 "$work/$name.out")"
    fi
  done
}

# vm1: reads the server's copy until told to stop; prints what went wrong.
watch_file() {
  local text key number seen=() i
  declare -A newest
  while [ ! -e "$work/stop" ]; do
    # A moment without the file is no loss: NFS clients rename a file they
    # hold open (the writer's locked one) aside before renaming over it, and
    # through the SMB client the tool does; counted, not failed.
    if ! text=$(cat "$exported/p.ini" 2>/dev/null); then
      echo missing >>"$work/missing"
      continue
    fi
    for key in k-vm1-0 k-vm1-1 k-vm2-0 k-vm2-1 shared '\[T\]'; do
      grep -q "^$key" <<<"$text" || echo "damaged: no line $key"
    done
    for key in k-vm1-0 k-vm1-1 k-vm2-0 k-vm2-1; do
      number=$(sed -n "s/^$key=D\\\\base\\\\\\([0-9]*\\).*/\\1/p" <<<"$text")
      [ -n "$number" ] || continue
      if [ "$number" -lt "${newest[$key]:-0}" ]; then
        echo "$key went back from ${newest[$key]} to $number: an update was overwritten"
      fi
      [ "$number" -lt "${newest[$key]:-0}" ] || newest[$key]=$number
    done
    sleep 0.02
  done
}

[ "$role" = vm1 ] && { serve || { echo "FAILED: the $kind server did not start"; exit 1; }; }
mount_share || {
  echo "FAILED: cannot mount the $kind share"
  exit 1
}
if [ "$role" = vm1 ]; then
  watch_file >"$work/watcher" &
  watcher=$!
  touch "$mnt/start"
else
  wait_up_to 120 test -e "$mnt/start" || fail "vm1 never started"
fi
echo "$role, $kind: mounted, writing"
started=$SECONDS
write_values "$role-0" >"$work/log-0" &
first=$!
write_values "$role-1" >"$work/log-1" &
wait "$first" $!
took=$((SECONDS - started))
failed_writes=$(cat "$work"/log-* | awk '$3 != 0' | wc -l)
[ "$failed_writes" = 0 ] || fail "$failed_writes writes failed: $(awk '$3 != 0' "$work"/log-* | head -n 3 | tr '\n' ';')"
awk '$1 == "shared" && $3 == 0 {print $2}' "$work"/log-* >"$mnt/shared-written-$role"
touch "$mnt/done-$role"

if [ "$role" = vm1 ]; then
  wait_up_to 900 test -e "$mnt/done-vm2" || fail "vm2 did not finish within 15 minutes"
  touch "$work/stop"
  wait "$watcher"
  [ ! -s "$work/missing" ] || echo "the watcher found no file $(wc -l <"$work/missing") times"
  if [ -s "$work/watcher" ]; then
    fail "the watcher saw: $(sort "$work/watcher" | uniq -c | head -n 5 | tr '\n' ';')"
  fi
  final=$(cat "$exported/p.ini")
  for key in k-vm1-0 k-vm1-1 k-vm2-0 k-vm2-1; do
    grep -q "^$key=D\\\\base\\\\$writes"$'\r'"\$" <<<"$final" || fail "$key lost its last value: $(grep "^$key" <<<"$final")"
  done
  shared=$(sed -n 's/^shared=\(.*\)\r$/\1/p' <<<"$final")
  grep -qxF "$shared" "$mnt"/shared-written-vm* || fail "shared holds $shared, which no writer reported written"
fi
echo "$role, $kind: $((2 * writes)) writes of own keys and $((2 * (writes / 4))) of the shared key in $took s, $failures failures"
cd /
umount "$mnt" 2>/dev/null
[ "$failures" = 0 ]
