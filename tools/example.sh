#!/usr/bin/env bash
# Builds the tool (the release preset) and runs it on the example files: a
# copy of the destination, build/pool.ini, is edited and shown.
#
# What building needs comes from Debian's packages: run as root, it installs
# what is missing; run as anyone else, it prints the install line and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh

need_packages cmake g++ make
cmake --preset release
cmake --build --preset release
cp examples/pool.ini build/pool.ini
build/release/vexlo examples/ref.ini build/pool.ini Paths DataDir 2
cat build/pool.ini
