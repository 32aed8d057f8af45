#!/usr/bin/env bash
# Builds everything and runs every test: the Windows programs (build-windows,
# run under Wine by the suite's WineSuite test), the normal build, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
# and a short fuzz run of every reader of outside data (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build-windows.sh
export TVAK_WINE_REQUIRED=1
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
(cd build && ctest -j2 --output-on-failure)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVAK_SANITIZE=ON
cmake --build build-asan -j2
(cd build-asan && ctest -j2 --output-on-failure)

scripts/fuzz.sh 10
