#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64, installing what is missing:
#   build-windows/dist/       Tvak.exe, codec.dll, Def.sfx, Arch.sfx (x86-64),
#                             and linux/ with the Linux stubs (split --for linux)
#   build-windows-i686/dist/  the same for 32-bit Windows (i686)
# and beside each dist/ the zip a Windows user unpacks and runs:
#   build-windows/Tvak-<version>-windows-x86_64.zip, ...-i686.zip
# The Linux stubs come from build/dist (built there first when missing).
# scripts/build-windows.sh [x86_64|i686|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
which="${1:-all}"

# wine32:i386 runs the i686 set (a 64-bit-only Wine cannot).
scripts/setup.sh cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386 zip

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# ISA-L for the x86-64 Tvak.exe (its recovery parts' erasure code and CRC):
# built once from Debian's own source with mingw-w64 and yasm into
# build-windows-isal/ (never kept in git). The source comes through a deb-src
# line added for the download only; apt runs under a lock shared with other
# builds on the machine.
isal() {
  local dir=$PWD/build-windows-isal
  if [ -f "$dir/lib/libisal.a" ]; then
    return
  fi
  scripts/setup.sh yasm dpkg-dev make
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  local lock=/work/apt.lock
  [ -w "$(dirname "$lock")" ] || lock=${TMPDIR:-/tmp}/tvak-apt.lock
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  local list=/etc/apt/sources.list.d/tvak-isal-source.sources
  rm -rf "$dir"
  mkdir -p "$dir/src" "$dir/include/isa-l" "$dir/lib"
  # shellcheck disable=SC2016
  flock "$lock" $sudo bash -c '
    printf "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n" "$1" >"$2"
    trap "rm -f \"$2\"" EXIT
    apt-get update -qq && cd "$3" && apt-get source -qq libisal' _ "$suite" "$list" "$dir/src"
  $sudo chown -R "$(id -u):$(id -g)" "$dir/src"
  local src
  src=$(find "$dir/src" -maxdepth 1 -mindepth 1 -type d -name 'libisal-*' | head -1)
  [ -n "$src" ] || { echo "build-windows.sh: no ISA-L source" >&2; exit 1; }
  make -C "$src" -f Makefile.unx arch=mingw units="erasure_code crc" -j2 lib >/dev/null
  cp "$src"/include/*.h "$dir/include/isa-l/"
  cp "$src/bin/isa-l.a" "$dir/lib/libisal.a"
}

# The Linux stubs, which every Windows set carries for split --for linux.
linux_stubs() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVAK_WERROR=ON "${launcher[@]}" >/dev/null
  fi
  cmake --build build -j2 --target Ossuvar_sfx Belquorimante_sfx >/dev/null
}

# package <arch> <directory>: the folder Tvak/ of the zip: the program, the
# codec, both stub sets and the guide, every file dated by SOURCE_DATE_EPOCH
# (or the last commit), so that the same sources give the same zip.
package() {
  local version stage zip
  version=$(sed -n 's/^set(TVAK_VERSION_\(MAJOR\|MINOR\) \([0-9]*\))/\2/p' CMakeLists.txt | paste -sd.)
  stage="$2/zip/Tvak"
  zip="$PWD/$2/Tvak-$version-windows-$1.zip"
  rm -rf "$2/zip" "$zip"
  mkdir -p "$stage/linux"
  cp "$2"/dist/{Tvak.exe,codec.dll,Def.sfx,Arch.sfx} "$stage/"
  cp "$2"/dist/linux/{Def.sfx,Arch.sfx} "$stage/linux/"
  cp docs/guide.md docs/windows.md "$stage/"
  local stamp="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}"
  find "$2/zip" -exec touch -h -d "@$stamp" {} +
  (cd "$2/zip" && find Tvak | LC_ALL=C sort | TZ=UTC zip -X -q "$zip" -@)
  ls -l "$zip"
}

build() {  # build <arch> <directory>
  # x86-64 carries ISA-L; i686 codes recovery parts with the portable path.
  local recovery=()
  if [ "$1" = x86_64 ]; then
    isal
    recovery=(-DTVAK_ISAL_DIR="$PWD/build-windows-isal")
  fi
  cmake -S . -B "$2" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTVAK_WINDOWS_ARCH="$1" \
    -DCMAKE_BUILD_TYPE=Release "${recovery[@]}" "${launcher[@]}" >/dev/null
  cmake --build "$2" -j2
  ls -l "$2/dist"
  package "$1" "$2"
}

linux_stubs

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
