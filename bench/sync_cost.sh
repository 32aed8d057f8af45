#!/usr/bin/env bash
# What the flushes cost that Tvak makes before it deletes what it copied:
# the standard restore in direct mode (the restored file, the resume file
# and their folder, before each part goes) and the encryption answered Y at
# its delete question (every encrypted part before the plain ones go). Each
# job runs as shipped and under bench/nosync_shim.c, a preload library that
# makes fsync and fdatasync return at once; the two sides alternate, median
# of the runs. Direct mode needs a disk short of room, so the restore runs
# on a loop-mounted ext4 image (tmpfs would flush nothing): root only.
#
#   bench/sync_cost.sh      (about 3 minutes on 2 cores)
#
# Settings (environment):
#   BENCH_RUNS=5            runs per side
#   BENCH_MIB=256           size of the group
#   BENCH_PART_MIB=16       size of its parts
#   BENCH_TVAK=PATH         the Tvak to measure (default: build-bench's
#                           release build, made when missing)
#   BENCH_SCRATCH=DIR       scratch directory (default build-bench/sync, on
#                           the disk of the checkout); removed at the end
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RUNS=${BENCH_RUNS:-5}
MIB=${BENCH_MIB:-256}
PART_MIB=${BENCH_PART_MIB:-16}
SCRATCH=${BENCH_SCRATCH:-$BUILD/sync}
UNIT=$((PART_MIB * 1048576))
PARTS=$(((MIB + PART_MIB - 1) / PART_MIB))

if [ "$(id -u)" -ne 0 ]; then
  echo "sync_cost.sh mounts an ext4 image: run it as root" >&2
  exit 1
fi
if [ -n "${BENCH_TVAK:-}" ]; then
  TVAK=$(cd "$(dirname "$BENCH_TVAK")" && pwd)/$(basename "$BENCH_TVAK")
else
  echo "== Building release binaries in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTVAK_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 >/dev/null
  TVAK=$BUILD/dist/Tvak
fi

mkdir -p "$SCRATCH"
SCRATCH=$(cd "$SCRATCH" && pwd)
MNT=$SCRATCH/disk
cleanup() {
  if mountpoint -q "$MNT"; then umount "$MNT"; fi
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

WORK=$SCRATCH/work
HOMEDIR=$SCRATCH/home
mkdir -p "$WORK" "$HOMEDIR" "$MNT"
head -c 26624 /dev/zero >"$WORK/Def.sfx"  # Tvak only checks that it is there
cc -O2 -shared -fPIC -o "$SCRATCH/nosync.so" "$ROOT/bench/nosync_shim.c"

# The group on the disk of the checkout, kept; every run takes a fresh copy.
echo "== Making a group of ${MIB} MiB in ${PART_MIB} MiB parts ($PARTS parts)"
head -c $((MIB * 1048576)) /dev/urandom >"$SCRATCH/source.bin"
printf '1\n%s\n%s\n3\nB\n%s\nN\n\nA\n' "$SCRATCH/source.bin" "$SCRATCH/kept/p" "$UNIT" >"$SCRATCH/split.in"
(cd "$WORK" && HOME="$HOMEDIR" "$TVAK" <"$SCRATCH/split.in" >/dev/null)

# The image holds the group, two parts more and ext4's own: short of room
# for a second copy, so the restore offers direct mode.
truncate -s $(((MIB + 3 * PART_MIB + 40) * 1048576)) "$SCRATCH/disk.img"
mkfs.ext4 -q -F "$SCRATCH/disk.img"
mount -o loop "$SCRATCH/disk.img" "$MNT"

SAMPLES=$SCRATCH/samples
: >"$SAMPLES"
# measure LABEL ANSWERS [PRELOAD]: one timed run of Tvak, wall time by the clock.
measure() {
  local label=$1 answers=$2 preload=${3:-}
  sync
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$WORK" && env -u XDG_STATE_HOME HOME="$HOMEDIR" ${preload:+LD_PRELOAD=$preload} \
    "$TVAK" <"$answers" >"$SCRATCH/out.txt")
  t1=$(date +%s.%N)
  awk -v l="$label" -v a="$t0" -v b="$t1" 'BEGIN { printf "%s %.4f\n", l, b - a }' >>"$SAMPLES"
}

printf '2\n%s\n3\n%s\nY\nN\nA\n' "$MNT/g/p" "$MNT/out/" >"$SCRATCH/restore.in"
printf '7\n%s\n%s\n12345\nY\nA\n' "$SCRATCH/eg/p" "$SCRATCH/ee/" >"$SCRATCH/lock.in"
restore() {  # label [preload]
  rm -rf "$MNT/g" "$MNT/out" && cp -r "$SCRATCH/kept" "$MNT/g"
  measure "restore_$1" "$SCRATCH/restore.in" "${2:-}"
  # Direct mode it was: every part is gone, and the file is whole.
  if ls "$MNT/g"/p*.STC >/dev/null 2>&1 || ! cmp -s "$MNT/out/source.bin" "$SCRATCH/source.bin"; then
    echo "the restore did not run in direct mode to its end" >&2
    exit 1
  fi
}
lock() {  # label [preload]
  rm -rf "$SCRATCH/eg" "$SCRATCH/ee" && cp -r "$SCRATCH/kept" "$SCRATCH/eg"
  measure "lock_$1" "$SCRATCH/lock.in" "${2:-}"
  if ls "$SCRATCH/eg"/p*.STC >/dev/null 2>&1; then
    echo "the encryption did not delete the plain parts" >&2
    exit 1
  fi
}

echo "== $RUNS runs per side, alternated"
for run in $(seq 1 "$RUNS"); do
  if [ $((run % 2)) -eq 1 ]; then
    restore synced; restore unsynced "$SCRATCH/nosync.so"
    lock synced; lock unsynced "$SCRATCH/nosync.so"
  else
    restore unsynced "$SCRATCH/nosync.so"; restore synced
    lock unsynced "$SCRATCH/nosync.so"; lock synced
  fi
done

median() {
  awk -v l="$1" '$1 == l { v[n++] = $2 }
    END {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      print (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
    }' "$SAMPLES"
}
echo
echo "| job ($MIB MiB, $PARTS parts) | with the flushes | without | difference | per part |"
echo "|---|---|---|---|---|"
for job in restore lock; do
  a=$(median "${job}_synced")
  b=$(median "${job}_unsynced")
  name="standard restore, direct mode"
  [ "$job" = lock ] && name="encryption, plain parts deleted"
  awk -v n="$name" -v a="$a" -v b="$b" -v p="$PARTS" \
    'BEGIN { printf "| %s | %.2f s | %.2f s | %+.2f s (%+.0f %%) | %.0f ms |\n", n, a, b, a - b, (a - b) * 100 / b, (a - b) * 1000 / p }'
done
mkdir -p "$BUILD" && cp "$SAMPLES" "$BUILD/sync-samples.txt"
