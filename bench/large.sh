#!/usr/bin/env bash
# Tvak on sources of several GiB, beside the tools people use instead: the
# unchecked split and restore beside `split` and `cat`, the checked ones (with
# the group's SHA-256 file) beside `split` + `sha256sum` and `cat` +
# `sha256sum -c`, and verify beside `sha256sum -c`. Each size once, in order,
# so that the cost per GiB shows whether it stays linear; the peak memory of
# every job shows whether it stays flat. Incompressible data (no holes), warm
# page cache for both sides alike; every file is deleted as soon as it is done
# with, so the disk needs about three times the largest size.
#
#   bench/large.sh              sizes 2 and 8 GiB (about 10 minutes on 2 cores)
#
# Settings (environment):
#   BENCH_LARGE_GIB="2 8"       sizes in GiB
#   BENCH_SCRATCH=DIR           scratch directory (default build-bench/large, on
#                               the disk of the checkout); removed at the end
#   BENCH_TVAK=PATH             a built Tvak (default: a release build in build-bench)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
SIZES=${BENCH_LARGE_GIB:-2 8}
SCRATCH=${BENCH_SCRATCH:-$BUILD/large}

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)"; exit 1; }
if [ -n "${BENCH_TVAK:-}" ]; then
  TVAK=$BENCH_TVAK
else
  echo "== Building release binaries in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTVAK_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 >/dev/null
  TVAK=$BUILD/dist/Tvak
fi
DIST=$(dirname "$TVAK")

mkdir -p "$SCRATCH"
SCRATCH=$(cd "$SCRATCH" && pwd)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH"
cp "$DIST/Def.sfx" "$DIST/Arch.sfx" . 2>/dev/null || true
export HOME=$SCRATCH/home XDG_STATE_HOME=
mkdir -p "$HOME"

# Runs a command under /usr/bin/time: prints its row (wall, user, system
# seconds, peak resident KiB) and keeps the wall time in $LAST.
row() {
  local name=$1 gib=$2
  shift 2
  sync
  /usr/bin/time -f "%e %U %S %M" -o "$SCRATCH/t" "$@" >/dev/null
  read -r wall user sys rss <"$SCRATCH/t"
  LAST=$wall
  printf "%-34s %4s GiB  wall %8.2f s  cpu %7.2f s  %6.2f s/GiB  peak %7d KiB\n" \
    "$name" "$gib" "$wall" "$(echo "$user + $sys" | bc)" "$(echo "scale=2; $wall / $gib" | bc)" "$rss"
}

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
UNIT=1073741824  # 1 GiB parts: 2 to 8 of them
for gib in $SIZES; do
  rm -rf g c out && mkdir -p out
  echo "-- source: $gib GiB of random bytes"
  head -c $((gib * 1073741824)) /dev/urandom >src.bin

  row "Tvak split --no-checksum 1G" "$gib" "$TVAK" split --no-checksum --size 1G src.bin g/big
  row "split -b 1G" "$gib" split -b $UNIT -a 5 -d src.bin c.
  row "Tvak restore (unchecked)" "$gib" "$TVAK" restore g/big out
  rm -f out/src.bin
  row "cat parts" "$gib" sh -c 'cat c.* > out/cat.bin'
  rm -f out/cat.bin g/* c.*

  row "Tvak split (checked) 1G" "$gib" "$TVAK" split --size 1G src.bin g/big
  row "split + sha256sum" "$gib" sh -c "split -b $UNIT -a 5 -d src.bin c. && sha256sum src.bin c.* > c.sha256"
  row "Tvak verify" "$gib" "$TVAK" verify g/big
  row "sha256sum -c" "$gib" sha256sum -c --quiet c.sha256
  rm -f src.bin  # the checked restores compare with the lists alone
  row "Tvak restore (checked)" "$gib" "$TVAK" restore g/big out
  rm -f out/src.bin
  row "cat + sha256sum" "$gib" sh -c 'cat c.* > out/cat.bin && sha256sum out/cat.bin >/dev/null'
  rm -rf g c.* out/*
done
