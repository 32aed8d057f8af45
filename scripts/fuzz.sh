#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) in build-fuzz and runs each for the
# given number of seconds (default 10), starting from tests/fuzz/corpus.
#   scripts/fuzz.sh [SECONDS [TARGET...]]   e.g. scripts/fuzz.sh 300 decompress
# runs only the targets named (fuzz_ left off), each for SECONDS.
# New inputs go to build-fuzz/corpus; a crash leaves its input in
# build-fuzz/artifacts and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
shift $(($# > 0 ? 1 : 0))
only=("$@")
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzzing skipped"
  exit 0
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTVAK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j2
root="$PWD"
mkdir -p build-fuzz/artifacts
status=0
for program in build-fuzz/tests/fuzz/fuzz_*; do
  name="${program##*/fuzz_}"
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  mkdir -p "build-fuzz/corpus/$name"
  echo "fuzz: $name for ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$root/build-fuzz/artifacts/$name-" \
      "$root/build-fuzz/corpus/$name" "$root/tests/fuzz/corpus/$name" \
      >"build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name FAILED, see build-fuzz/$name.log and build-fuzz/artifacts/"
    tail -n 30 "build-fuzz/$name.log"
    status=1
  fi
done
exit $status
