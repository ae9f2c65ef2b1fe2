#!/usr/bin/env bash
# Builds and runs everything there is to check, as CI does, in stages:
# clang-format over every source; the two Windows executables; the static
# executable and its archive; the tests with g++ (which also run the
# end-to-end tests against the static executable, and against both Windows
# executables under Wine); the tests that need Debian's own kernels and a
# second machine, in the test machine (tools/kernel_tests.sh); clang-tidy
# over the tool's sources; the tests
# again with clang under AddressSanitizer and UndefinedBehaviorSanitizer with
# a minute of fuzzing. Every stage runs even when an earlier one failed, and a summary
# ends the run: each stage passed, failed (with its first failing test or
# error, and its log under build/logs/) or skipped (with the reason). The
# exit status is 1 when any stage failed.
#
#   bash tools/test.sh                       # every stage
#   VEXLO_STAGES="dev lint" bash tools/test.sh   # only those
#
# What it needs comes from Debian's packages: run as root, it installs what
# is missing; run as anyone else, it prints the install line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

# The compilers and GoogleTest; clang and its runtime for the sanitizer
# build and the fuzz target; clang-format and clang-tidy; util-linux for
# setpriv and prlimit; man-db and dpkg-dev for the manual page and the Debian
# package; acl, attr and e2fsprogs (chattr) for the tests that a write keeps
# a file's ACL and attributes and honours append-only folders; strace for the
# tests that fail each system call of a write; the file systems, FUSE
# drivers and servers (on 127.0.0.1 only) of the file-system tests;
# MinGW-w64 for the Windows builds, and Wine, 64-bit and 32-bit, to run them;
# qemu, debootstrap and the initramfs's packers for the test machine.
need_packages cmake g++ make libgtest-dev binutils clang clang-format clang-tidy libclang-rt-dev util-linux \
  man-db dpkg-dev lintian gzip acl attr e2fsprogs strace xfsprogs btrfs-progs dosfstools exfatprogs ntfs-3g fusefat \
  exfat-fuse sshfs openssh-server openssh-client samba smbnetfs iproute2 g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
  binutils-mingw-w64-x86-64 wine64 wine32:i386 qemu-system-x86 debootstrap cpio xz-utils zstd

stages=(format windows-x86 windows-x64 static dev machines lint sanitize)
chosen=" ${VEXLO_STAGES:-${stages[*]}} "
logs=build/logs
mkdir -p "$logs"
summary=()
failed=0

# The first failing test of a CTest run, else the first error a tool printed.
first_failure() { # log
  local found
  found=$(sed -n '/^The following tests FAILED:/{n;s/^[[:space:]]*[0-9]* - \(.*\) ([^)]*)$/\1/p;q}' "$1")
  [ -n "$found" ] || found=$(grep -m1 -i -E 'error[: ]' "$1" || true)
  echo "${found:-see the log}"
}

# Runs one stage's command, its output shown and kept in the stage's log.
stage() { # name, command
  local name=$1 status=0
  if [[ $chosen != *" $name "* ]]; then
    summary+=("$(printf '%-12s skipped: not in VEXLO_STAGES' "$name")")
    return
  fi
  echo "=== $name: $2"
  eval "$2" 2>&1 | tee "$logs/$name.log" || status=$?
  if [ "$status" = 0 ]; then
    summary+=("$(printf '%-12s passed' "$name")")
  else
    failed=1
    summary+=("$(printf '%-12s failed: %s (log: %s)' "$name" "$(first_failure "$logs/$name.log")" "$logs/$name.log")")
  fi
}

sources=$(find cli end_to_end format fuzz platform profile safe_file system testing transfer -name '*.cpp' -o -name '*.h' | sort | tr '\n' ' ')
stage format "clang-format --dry-run -Werror $sources"
stage windows-x86 "cmake --workflow --preset windows-x86"
stage windows-x64 "cmake --workflow --preset windows-x64"
stage static "cmake --workflow --preset static"
stage dev "cmake --workflow --preset dev"
stage machines "bash tools/kernel_tests.sh build/dev"
stage lint "cmake --workflow --preset lint"
stage sanitize "cmake --workflow --preset sanitize"

echo
echo "tools/test.sh, each stage:"
for line in "${summary[@]}"; do
  echo "  $line"
done
exit $failed
