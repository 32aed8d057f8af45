#!/usr/bin/env bash
# Checks the formatting, builds everything with warnings as errors and runs
# every test: the normal build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan), and a short fuzz run of every
# reader of outside data (build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Every source as the project's .clang-format has it; third_party/ is kept as
# it came.
git ls-files '*.c' '*.cpp' '*.h' ':!third_party/' | xargs clang-format --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVAK_WERROR=ON
cmake --build build -j2
(cd build && ctest -j2 --output-on-failure)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVAK_SANITIZE=ON -DTVAK_WERROR=ON
cmake --build build-asan -j2
(cd build-asan && ctest -j2 --output-on-failure)

scripts/fuzz.sh 10
