#!/usr/bin/env bash
# Builds what starting Tvak needs (the program, the two stubs and the codec
# library; not the tests) and starts Tvak in its ready working directory
# build/dist. Arguments are passed on: scripts/run.sh split --size 1M a.bin out/a
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j2 --target Tvak Ossuvar_sfx Belquorimante_sfx codec >&2  # Tvak's own output stays clean
cd build/dist
exec ./Tvak "$@"
