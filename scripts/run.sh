#!/usr/bin/env bash
# Builds everything and starts Tvak in its ready working directory build/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
cd build/dist
exec ./Tvak
