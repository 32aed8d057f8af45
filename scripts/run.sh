#!/usr/bin/env bash
# Runs Tvak where you stand, with your arguments:
#   scripts/run.sh split --size 1M mytext.txt out/a
# Tvak finds the stubs and the codec library beside itself in build/dist
# (TVAK_BUILD_DIR chooses another build directory). What it needs (the
# program, the two stubs and the codec library; not the tests) is built
# first when a source is newer than what was built, and the build is set up
# first when there is none; otherwise Tvak starts at once.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TVAK_BUILD_DIR:-$root/build}"
dist="$build/dist"
built=("$dist/Tvak" "$dist/Def.sfx" "$dist/Arch.sfx" "$dist/libcodec.so")

# True when something is missing or a source is newer than the oldest output.
stale() {
  [[ -f "$build/CMakeCache.txt" ]] || return 0
  local oldest=""
  for file in "${built[@]}"; do
    [[ -f "$file" ]] || return 0
    if [[ -z "$oldest" || "$file" -ot "$oldest" ]]; then oldest="$file"; fi
  done
  [[ -n "$(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
    -newer "$oldest" \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.po' \
    -o -name CMakeLists.txt -o -name '*.cmake' \) -print -quit)" ]]
}

if stale; then
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    "$root/scripts/setup.sh" --build
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  fi
  # Tvak's own output stays clean.
  cmake --build "$build" -j2 --target Tvak Ossuvar_sfx Belquorimante_sfx codec >&2
fi
exec "$dist/Tvak" "$@"
