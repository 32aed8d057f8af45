#!/usr/bin/env bash
# Installs Debian packages when missing: those the build and the tests need,
# or the ones named (scripts/setup.sh PACKAGE...). A package of another
# architecture (wine32:i386) adds that architecture to dpkg first.
set -euo pipefail
packages=(cmake g++ make libgtest-dev bzip2 clang libclang-rt-14-dev libssl-dev clang-format
          libisal-dev)
[ $# -eq 0 ] || packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  for p in "${missing[@]}"; do
    case "$p" in
      *:*)
        arch="${p#*:}"
        dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
        ;;
    esac
  done
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
