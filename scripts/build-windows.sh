#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, installing what is missing:
#   build-windows/dist/       Tvak.exe, codec.dll, Def.sfx, Arch.sfx (x86-64)
#   build-windows-i686/dist/  the same for 32-bit Windows (i686)
# scripts/build-windows.sh [x86_64|i686|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
which="${1:-all}"

# wine32:i386 runs the i686 set (a 64-bit-only Wine cannot).
scripts/setup.sh cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build() {  # build <arch> <directory>
  cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTVAK_WINDOWS_ARCH="$1" \
    -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build "$2" -j2
  ls -l "$2/dist"
}

case "$which" in
  x86_64) build x86_64 build-windows ;;
  i686) build i686 build-windows-i686 ;;
  all)
    build x86_64 build-windows
    build i686 build-windows-i686
    ;;
  *)
    echo "usage: $0 [x86_64|i686|all]" >&2
    exit 2
    ;;
esac
