#!/usr/bin/env bash
# Tries the README's set-up as a newcomer would, on a fresh Debian: makes a
# minimal root of the release (debootstrap --variant=minbase), mounts /proc,
# /sys and /dev in it, clones this checkout into its root's home (mode 0700)
# and runs the two commands of the README's "Set up" section there, in order,
# each timed. It ends with one line per command: passed, or failed with its
# first error (logs under build/fresh-machine/). The root is removed after.
#
#   bash tools/fresh_machine.sh trixie        # or bookworm, bullseye
#   bash tools/fresh_machine.sh --archive build/static/vexlo-1.0.0.1-linux-x86_64.tar.gz bullseye
#
# With --archive it instead unpacks the static build's archive in the fresh
# root, where nothing else is installed, runs it on the examples there, and
# checks that it answers and writes exactly as it does on this machine.
#
# It needs root (and debootstrap, installed when missing) and a network
# route to deb.debian.org; a run of the set-up takes half an hour or more.
# The status is 1 when any command failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

usage() {
  echo "usage: bash tools/fresh_machine.sh [--archive FILE] bookworm|trixie|bullseye" >&2
  exit 2
}
archive=""
if [ "${1:-}" = --archive ]; then
  [ $# -ge 2 ] || usage
  archive=$(realpath "$2")
  shift 2
fi
[ $# -eq 1 ] || usage
suite=$1
case "$suite" in bookworm | trixie | bullseye) ;; *) usage ;; esac
if [ "$(id -u)" != 0 ]; then
  echo "tools/fresh_machine.sh makes and enters a Debian root: run it as root" >&2
  exit 1
fi
need_packages debootstrap git

checkout=$(pwd)
logs=$checkout/build/fresh-machine/$suite
mkdir -p "$logs"
work=$(mktemp -d /var/tmp/vexlo-fresh-"$suite".XXXXXX)
root=$work/root
mounted=()

# Stops what still runs in the root (a server a test left behind), unmounts
# what was mounted, the last first, then removes the root; never crosses
# into a file system still mounted there.
clean_up() {
  local at pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  for ((at = ${#mounted[@]} - 1; at >= 0; at--)); do
    umount "${mounted[at]}" || umount -l "${mounted[at]}" || true
  done
  if grep -q " $work/" /proc/self/mountinfo; then
    echo "left $work in place: something is still mounted in it" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# The fenced commands of the README's "Set up" section, one per line.
setup_commands() {
  awk '/^## /{inside = ($0 == "## Set up")} inside && /^```/{fenced = !fenced; next} inside && fenced' README.md
}

# The first error a command's log shows: a failed stage of tools/test.sh,
# else the first line that names an error.
first_error() { # log
  local found
  found=$(grep -m1 -E '^  [a-z0-9-]+ +failed: ' "$1" | sed 's/^ *//' || true)
  [ -n "$found" ] || found=$(grep -m1 -i -E '^E: |error[: ]' "$1" || true)
  echo "${found:-see $1}"
}

echo "=== debootstrap --variant=minbase $suite into $root"
debootstrap --variant=minbase "$suite" "$root" http://deb.debian.org/debian >"$logs/debootstrap.log" 2>&1 || {
  echo "debootstrap failed: $(first_error "$logs/debootstrap.log")" >&2
  exit 1
}
for part in proc sys dev dev/pts; do
  mount --bind "/$part" "$root/$part"
  mounted+=("$root/$part")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
chmod 0700 "$root/root"

# Runs a command as root in the fresh root, from `folder`, with a plain
# environment.
in_root() { # folder, command
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c "cd '$1' && $2"
}

results=()
failed=0
if [ -n "$archive" ]; then
  name=$(basename "$archive" .tar.gz)
  cp "$archive" "$root/root/"
  cp -r examples "$root/root/examples"
  command="tar -xzf $name.tar.gz && cp examples/pool.ini pool.ini && $name/bin/vexlo examples/ref.ini pool.ini Paths DataDir 2"
  started=$(date +%s)
  status=0
  in_root /root "$command" >"$logs/archive.out" 2>"$logs/archive.err" || status=$?
  seconds=$(($(date +%s) - started))
  # The same executable on this machine, on a copy of the same example.
  here=$work/here
  mkdir "$here"
  cp examples/pool.ini "$here/pool.ini"
  expected_status=0
  "$root/root/$name/bin/vexlo" examples/ref.ini "$here/pool.ini" Paths DataDir 2 >"$here/out" || expected_status=$?
  why=""
  if [ "$status" != "$expected_status" ]; then
    why="status $status, here $expected_status: $(cat "$logs/archive.err" "$logs/archive.out" | grep -m1 . || true)"
  elif ! cmp -s "$logs/archive.out" "$here/out"; then
    why="its output differs from this machine's"
  elif ! cmp -s "$root/root/pool.ini" "$here/pool.ini"; then
    why="the file it wrote differs from this machine's"
  fi
  if [ -z "$why" ]; then
    results+=("$(printf 'passed %5d s  %s on %s: %s' "$seconds" "$name" "$suite" "$(tail -n 1 "$logs/archive.out")")")
  else
    failed=1
    results+=("$(printf 'failed %5d s  %s on %s: %s' "$seconds" "$name" "$suite" "$why")")
  fi
else
  git clone -q "$checkout" "$root/root/vexlo"
  number=0
  while IFS= read -r command; do
    number=$((number + 1))
    log=$logs/command-$number.log
    echo "=== $command (log: $log)"
    started=$(date +%s)
    status=0
    in_root /root/vexlo "$command" >"$log" 2>&1 || status=$?
    seconds=$(($(date +%s) - started))
    if [ "$status" = 0 ]; then
      results+=("$(printf 'passed %5d s  %s' "$seconds" "$command")")
    else
      failed=1
      results+=("$(printf 'failed %5d s  %s: %s' "$seconds" "$command" "$(first_error "$log")")")
    fi
  done < <(setup_commands)
  [ "$number" -gt 0 ] || { failed=1; results+=("failed: no commands found in the README's Set up section"); }
fi

echo
echo "tools/fresh_machine.sh $suite, each command:"
for line in "${results[@]}"; do
  echo "  $line"
done
exit $failed
