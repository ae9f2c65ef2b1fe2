#!/usr/bin/env bash
# Builds and runs everything there is to check, as CI does: the two Windows
# executables, the tests with g++ (which also run the Windows build under
# Wine), clang-tidy over the tool's sources, the tests again with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer with a minute of fuzzing,
# and clang-format over every source.
#
# What it needs comes from Debian's packages: run as root, it installs what
# is missing; run as anyone else, it prints the install line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

# The compilers and GoogleTest; clang and its runtime for the sanitizer
# build and the fuzz target; clang-format and clang-tidy; util-linux for
# setpriv and prlimit; man-db and dpkg-dev for the manual page and the Debian
# package; acl, attr and e2fsprogs (chattr) for the tests that a write keeps
# a file's ACL and attributes and honours append-only folders; strace for the
# tests that fail each system call of a write; the file systems, FUSE
# drivers and servers (on 127.0.0.1 only) of the file-system tests;
# MinGW-w64 and Wine for the Windows builds and their run.
needed=(cmake g++ make libgtest-dev binutils clang clang-format clang-tidy libclang-rt-14-dev util-linux man-db
  dpkg-dev lintian gzip acl attr e2fsprogs strace xfsprogs btrfs-progs dosfstools exfatprogs ntfs-3g fusefat exfat-fuse
  sshfs openssh-server openssh-client samba smbnetfs iproute2 g++-mingw-w64-i686 g++-mingw-w64-x86-64
  binutils-mingw-w64-x86-64 wine64)
missing=()
for package in "${needed[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "Missing packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

sources=$(find cli fuzz platform profile testing transfer -name '*.cpp' -o -name '*.h' | sort)
# shellcheck disable=SC2086 # one argument per file
clang-format --dry-run -Werror $sources

cmake --workflow --preset windows-x86
cmake --workflow --preset windows-x64
cmake --workflow --preset dev
cmake --workflow --preset lint
cmake --workflow --preset sanitize
