#!/usr/bin/env bash
# Makes a small Debian 11 system (glibc 2.31) in build/old-glibc-root, where the
# tests run a plain and a compressed part 0 with chroot, to show that they start
# on a system older than the build machine. Needs root and Debian's mirror;
# takes a few minutes and about 220 MB. The tests skip where it is missing.
#
#   scripts/old-glibc-root.sh [directory]
set -euo pipefail
cd "$(dirname "$0")/.."
root="${1:-build/old-glibc-root}"
if [ -x "$root/bin/sh" ]; then
  echo "$root is there already"
  exit 0
fi
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi
mkdir -p "$(dirname "$root")"
debootstrap --variant=minbase bullseye "$root" http://deb.debian.org/debian
