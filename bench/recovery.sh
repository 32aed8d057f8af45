#!/usr/bin/env bash
# Recovery parts: how long Tvak takes to make and to use them, beside the
# floor of the same reads and writes and beside par2 on the same parts.
#
#   bench/recovery.sh        about 5 minutes on 2 cores (10 with par2)
#
# Measured on a warm page cache (every input read once before), the sides
# alternated, the median of BENCH_RUNS runs:
#   split    Tvak split --recovery 10% of 1 GiB into 10 parts (the recovery
#            part made from the bytes as they are written), against its
#            floor: the same split without recovery parts, then writing as
#            many bytes as the recovery part has (dd from /dev/zero); and
#            the split followed by Tvak protect (the parts read again)
#            against the same floor;
#   protect  Tvak protect --recovery 10% on those 10 parts (the first one, the
#            recovery part removed before each run; and again, over the
#            recovery part of the run before), against the floor: reading
#            the 10 parts (cat) and writing as many bytes as the recovery
#            part has, one after the other; then both again with the parts
#            dropped from the page cache before each run (dd iflag=nocache),
#            as a group larger than the memory is;
#   par2     par2 create -r10 on the same parts, once (10 MiB and 1 MiB
#            blocks: its fast setting and its usual one);
#   repair   Tvak repair after one part was deleted, against reading every
#            file it reads (the 9 other parts and the recovery part) and
#            writing the part; then both again with those files dropped from
#            the page cache;
#   memory   peak resident size of split --recovery, protect and repair, for
#            the group above and for one of 600 parts (three sets of
#            recovery parts).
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
# The wall time to the microsecond (bash's clock; time's %e counts in
# hundredths, a tenth of a job of 0.1 s), the CPU time as time gives it.
seconds() {
  local start=${EPOCHREALTIME/,/.} end
  /usr/bin/time -o "$SCRATCH/time" -f "%e %U %S" bash -c "set -e; $(declare -f); $1" \
    >/dev/null 2>&1 || { echo "$1 failed" >&2; exit 1; }
  end=${EPOCHREALTIME/,/.}
  tail -1 "$SCRATCH/time" | awk -v s="$start" -v e="$end" '{ printf "%.3f %.3f\n", e - s, $2 + $3 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column_median() { awk -v c="$1" '{ print $c }' | median; }
ratio() { echo "scale=2; $1 / $2" | bc; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# measure FLOOR-TEXT FLOOR BEFORE LABEL JOB [LABEL JOB ...]: BENCH_RUNS
# rounds of the floor and each job in turn, each after BEFORE (unless "-"),
# so that the sides alternate on equal terms; prints the medians of wall and
# CPU time of each job beside the floor's, and keeps the first job's in T
# and TC.
measure() {
  local text=$1 floor=$2 before=$3 f=() i
  shift 3
  local labels=() jobs=() times=()
  while [ $# -gt 0 ]; do
    labels+=("$1")
    jobs+=("$2")
    times+=("")
    shift 2
  done
  for _ in $(seq "$RUNS"); do
    [ "$before" = - ] || "$before"
    f+=("$(seconds "$floor")")
    for i in "${!jobs[@]}"; do
      [ "$before" = - ] || "$before"
      times[i]+="$(seconds "${jobs[i]}")"$'\n'
    done
  done
  local F FC
  F=$(printf '%s\n' "${f[@]}" | column_median 1)
  FC=$(printf '%s\n' "${f[@]}" | column_median 2)
  for i in "${!jobs[@]}"; do
    local t tc
    t=$(printf '%s' "${times[i]}" | column_median 1)
    tc=$(printf '%s' "${times[i]}" | column_median 2)
    [ "$i" != 0 ] || { T=$t; TC=$tc; }
    printf '%-22s Tvak %s s, floor (%s) %s s: %s x the floor\n' "${labels[i]}:" "$t" "$text" \
      "$F" "$(ratio "$t" "$F")"
    printf '%-22s CPU time: Tvak %s s, floor %s s\n' "" "$tc" "$FC"
  done
}
load() { echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }

echo "== 1 GiB in 10 parts"
head -c $((1024 * 1048576)) /dev/urandom >"$WORK/source.bin"
tvak split --size 103M --recovery 10% source.bin g/mv
RECOVERY_MIB=$(($(stat -c %s "$WORK/g/mv.r00000.TVR") / 1048576 + 1))
export WORK HOMEDIR TVAK RECOVERY_MIB
write_recovery() {
  dd if=/dev/zero of="$WORK/floor.bin" bs=1M count="$RECOVERY_MIB" status=none
  rm -f "$WORK/floor.bin"
}
split_recovery() { tvak split --force --size 103M --recovery 10% source.bin s/mv; }
split_then_protect() {
  tvak split --force --size 103M source.bin s/mv
  tvak protect --recovery 10% s/mv
}
split_floor() {
  tvak split --force --size 103M source.bin s/mv
  write_recovery
}
load
measure "split alone + write recovery" split_floor - \
  "split --recovery 10%" split_recovery "split, then protect" split_then_protect
rm -rf "$WORK/s"
echo "peak memory: split --recovery 10% $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" split --force --size 103M --recovery 10% source.bin s/mv) KiB"
rm -rf "$WORK/s" "$WORK/source.bin"
cat "$WORK"/g/mv?????.STC >/dev/null

protect() { tvak protect --recovery 10% g/mv; }
protect_floor() {
  cat "$WORK"/g/mv?????.STC >/dev/null
  write_recovery
}
# The first protect of a group writes its recovery part afresh, as the
# floor's dd does; protecting again puts the new one in place over the old,
# which ext4 makes start writing at once (the rename of a file over another).
unprotect() { rm -f "$WORK"/g/mv.r*.TVR; }
measure "read parts + write recovery" protect_floor unprotect "protect 10%" protect
P=$T
PC=$TC
measure "read parts + write recovery" protect_floor - "protect 10% again" protect
# The same with the parts out of the page cache, as a group larger than the
# memory is by the time protect reads it (what the split's one pass saves).
sync "$WORK"/g/mv?????.STC
# (its own variable: measure keeps its floor times in f)
drop_parts() {
  local file
  for file in "$WORK"/g/mv?????.STC; do dd if="$file" iflag=nocache count=0 status=none; done
}
drop_unprotected() { unprotect; drop_parts; }
measure "read parts + write recovery" protect_floor drop_unprotected "protect 10%, cold" protect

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

lose() { rm -f "$WORK/g/mv00004.STC"; }
repair() { tvak repair g/mv; }
repair_floor() {
  cat "$WORK"/g/mv0000[012356789].STC "$WORK"/g/mv.r*.TVR >/dev/null
  dd if=/dev/zero of="$WORK/floor.bin" bs=1M count=103 status=none
  rm -f "$WORK/floor.bin"
}
measure "read the other files + write the part" repair_floor lose "repair 1 part" repair
sync "$WORK"/g/mv*
drop_lost() {
  lose
  local file
  for file in "$WORK"/g/mv0000?.STC "$WORK"/g/mv.r*.TVR; do dd if="$file" iflag=nocache count=0 status=none; done
}
measure "read the other files + write the part" repair_floor drop_lost "repair 1 part, cold" repair
load

echo "peak memory, 10 parts:  protect $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" protect --recovery 10% g/mv) KiB," \
  "repair $(lose; cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" repair g/mv) KiB"
rm -rf "$WORK/g"

echo "== 600 parts of 1 MiB"
head -c $((600 * 1048576)) /dev/urandom >"$WORK/source.bin"
echo "peak memory, 600 parts: split --recovery 10% $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" split --size 1M --recovery 10% source.bin g/mv) KiB," \
  "protect $(cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" protect --recovery 10% g/mv) KiB," \
  "repair $(rm "$WORK/g/mv00004.STC"; cd "$WORK" && HOME=$HOMEDIR peak_kib "$TVAK" repair g/mv) KiB"
