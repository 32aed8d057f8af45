#!/usr/bin/env bash
# Recovery parts: how long Tvak takes to make and to use them, beside the
# floor of the same reads and writes and beside par2 on the same parts.
#
#   bench/recovery.sh        about 3 minutes on 2 cores
#
# Measured on a warm page cache (every input read once before), the sides
# alternated, the median of BENCH_RUNS runs:
#   protect  Tvak protect --recovery 10% on 1 GiB in 10 parts, against the
#            floor: reading the 10 parts (cat) and writing as many bytes as
#            the recovery part has (dd from /dev/zero), one after the other;
#   par2     par2 create -r10 on the same parts, once (10 MiB and 1 MiB
#            blocks: its fast setting and its usual one);
#   repair   Tvak repair after one part was deleted, against reading every
#            file it reads (the 9 other parts and the recovery part) and
#            writing the part;
#   memory   peak resident size of protect and repair, for the group above
#            and for one of 600 parts (three sets of recovery parts).
#
# Settings (environment): BENCH_RUNS=5, BENCH_PAR2=1 (0 skips par2),
# BENCH_SCRATCH=DIR (default build-bench/recovery-scratch), BENCH_KEEP=1.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RUNS=${BENCH_RUNS:-5}
SCRATCH=${BENCH_SCRATCH:-$BUILD/recovery-scratch}

[ -x /usr/bin/time ] || "$ROOT/scripts/setup.sh" time
[ "${BENCH_PAR2:-1}" = 0 ] || command -v par2 >/dev/null || "$ROOT/scripts/setup.sh" par2

echo "== Building release binaries in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTVAK_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
TVAK=$BUILD/dist/Tvak

mkdir -p "$SCRATCH"
SCRATCH=$(cd "$SCRATCH" && pwd)
cleanup() { [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$SCRATCH"; }
trap cleanup EXIT
WORK=$SCRATCH/work
HOMEDIR=$SCRATCH/home
mkdir -p "$WORK" "$HOMEDIR"
cp "$BUILD/dist/Def.sfx" "$BUILD/dist/Arch.sfx" "$WORK/"
tvak() { (cd "$WORK" && HOME=$HOMEDIR "$TVAK" "$@"); }

# "wall cpu": seconds of wall time and of CPU time (user + system, every
# thread and child) of a shell function. The CPU time is what a shared
# machine disturbs least; the wall time is what a user waits.
seconds() {
  /usr/bin/time -o "$SCRATCH/time" -f "%e %U %S" bash -c "$(declare -f "$1" tvak); $1" \
    >/dev/null 2>&1
  tail -1 "$SCRATCH/time" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column_median() { awk -v c="$1" '{ print $c }' | median; }
ratio() { echo "scale=2; $1 / $2" | bc; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "== 1 GiB in 10 parts"
head -c $((1024 * 1048576)) /dev/urandom >"$WORK/source.bin"
tvak split --size 103M source.bin g/mv
rm "$WORK/source.bin"
cat "$WORK"/g/mv?????.STC >/dev/null

protect() { tvak protect --recovery 10% g/mv; }
protect_floor() {
  cat "$WORK"/g/mv?????.STC >/dev/null
  dd if=/dev/zero of="$WORK/floor.bin" bs=1M count="$RECOVERY_MIB" status=none
  rm -f "$WORK/floor.bin"
}
protect
RECOVERY_MIB=$(($(stat -c %s "$WORK/g/mv.r00000.TVR") / 1048576 + 1))
export WORK HOMEDIR TVAK RECOVERY_MIB
t_protect=()
t_floor=()
for _ in $(seq "$RUNS"); do
  t_floor+=("$(seconds protect_floor)")
  t_protect+=("$(seconds protect)")
done
P=$(printf '%s\n' "${t_protect[@]}" | column_median 1)
F=$(printf '%s\n' "${t_floor[@]}" | column_median 1)
PC=$(printf '%s\n' "${t_protect[@]}" | column_median 2)
FC=$(printf '%s\n' "${t_floor[@]}" | column_median 2)
echo "protect 10%:   Tvak $P s, floor (read parts + write recovery) $F s: $(ratio "$P" "$F") x the floor"
echo "               CPU time: Tvak $PC s, floor $FC s"

if [ "${BENCH_PAR2:-1}" != 0 ]; then
  for block in 10485760 1048576; do
    rm -f "$WORK"/g/p.*par2
    export block
    par2_create() { par2 create -q -q -r10 -s"$block" "$WORK/g/p.par2" "$WORK"/g/mv?????.STC; }
    read -r T TC < <(seconds par2_create)
    echo "par2 create -r10 -s$block: $T s ($TC s CPU): $(ratio "$T" "$P") x Tvak protect's wall time, $(ratio "$TC" "$PC") x its CPU time"
  done
  rm -f "$WORK"/g/p.*par2
fi

lose() { rm "$WORK/g/mv00004.STC"; }
repair() { tvak repair g/mv; }
repair_floor() {
  cat "$WORK"/g/mv0000[012356789].STC "$WORK"/g/mv.r*.TVR >/dev/null
  dd if=/dev/zero of="$WORK/floor.bin" bs=1M count=103 status=none
  rm -f "$WORK/floor.bin"
}
t_repair=()
t_rfloor=()
for _ in $(seq "$RUNS"); do
  lose
  t_rfloor+=("$(seconds repair_floor)")
  t_repair+=("$(seconds repair)")
  [ -f "$WORK/g/mv00004.STC" ] || { echo "repair failed" >&2; exit 1; }
done
R=$(printf '%s\n' "${t_repair[@]}" | column_median 1)
RF=$(printf '%s\n' "${t_rfloor[@]}" | column_median 1)
RC=$(printf '%s\n' "${t_repair[@]}" | column_median 2)
RFC=$(printf '%s\n' "${t_rfloor[@]}" | column_median 2)
echo "repair 1 part: Tvak $R s, floor (read the other files + write the part) $RF s: $(ratio "$R" "$RF") x the floor"
echo "               CPU time: Tvak $RC s, floor $RFC s"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

echo "peak memory, 10 parts:  protect $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" protect --recovery 10% g/mv) KiB," \
  "repair $(lose; cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" repair g/mv) KiB"
rm -rf "$WORK/g"

echo "== 600 parts of 1 MiB"
head -c $((600 * 1048576)) /dev/urandom >"$WORK/source.bin"
tvak split --size 1M source.bin g/mv
rm "$WORK/source.bin"
echo "peak memory, 600 parts: protect $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" protect --recovery 10% g/mv) KiB," \
  "repair $(rm "$WORK/g/mv00004.STC"; cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" repair g/mv) KiB"
