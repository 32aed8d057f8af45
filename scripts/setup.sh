#!/usr/bin/env bash
# Installs Debian packages when missing: those the build and the tests need;
# with --build only those the build needs (scripts/run.sh); or the ones
# named (scripts/setup.sh PACKAGE...). Another apt-get that holds the
# package manager's lock is waited for, up to ten minutes.
# A package of another architecture (wine32:i386) adds that architecture to
# dpkg first.
set -euo pipefail
build=(cmake g++ make libssl-dev libisal-dev gettext)
tests=(libgtest-dev bzip2 clang libclang-rt-14-dev clang-format tmux lintian)
packages=("${build[@]}" "${tests[@]}")
if [ $# -gt 0 ] && [ "$1" = --build ]; then
  packages=("${build[@]}")
elif [ $# -gt 0 ]; then
  packages=("$@")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  wait_lock=(-o DPkg::Lock::Timeout=600)
  for p in "${missing[@]}"; do
    case "$p" in
      *:*)
        arch="${p#*:}"
        dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
        ;;
    esac
  done
  $sudo apt-get "${wait_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq "${missing[@]}"
fi
