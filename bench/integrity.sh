#!/usr/bin/env bash
# What the checksum file costs. The same source is split with and without
# BASE.sha256 (`Tvak split` and `Tvak split --no-checksum`), and each group is
# restored by the command line and by the standard restore (menu 2): with
# the checksum file every part is hashed (on every core) and copied, without it the
# kernel copies. Next to them: `sha256sum` of the source (one hash of every
# byte, the least a check can cost) and `cp` of it (the least a copy can
# cost). Warm page cache for every side; `sync` (not timed) before each run
# so that one run's writeback does not fall into the next; the jobs run in
# turn, every other round in reverse order; median of the rounds, wall-clock
# and CPU (user + system) time.
#
#   bench/integrity.sh [DIST]     DIST: the built programs (default build/dist)
#
# Settings (environment): BENCH_MIB=1024 (source size), BENCH_RUNS=5,
# BENCH_PART=256M (part size), BENCH_SCRATCH=DIR (default build-bench/integrity,
# on the disk of the checkout; removed at the end).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIST=$(cd "${1:-$ROOT/build/dist}" && pwd)
RUNS=${BENCH_RUNS:-5}
MIB=${BENCH_MIB:-1024}
PART=${BENCH_PART:-256M}
SCRATCH=${BENCH_SCRATCH:-$ROOT/build-bench/integrity}
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH/work" "$SCRATCH/home"
trap 'rm -rf "$SCRATCH"' EXIT
cp "$DIST"/Def.sfx "$DIST"/Arch.sfx "$DIST"/libcodec.so "$DIST"/Tvak "$SCRATCH/work/"
cd "$SCRATCH/work"
export HOME=$SCRATCH/home
unset XDG_STATE_HOME
head -c $((MIB * 1048576)) /dev/urandom > src.bin

# One run of a command line ($1, after $2 and a sync): "wall cpu" in
# milliseconds (cpu: user + system of the command and its children), the
# command's output dropped.
timed() {
  eval "${2:-:}"  # what the run needs first (not timed)
  sync
  /usr/bin/time -f '%e %U %S' -o "$SCRATCH/time" bash -c "$1" > /dev/null 2>&1 < /dev/null ||
    { echo "failed: $1" >&2; exit 1; }
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$SCRATCH/time"
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# menu 2: the base, the folder (made when missing); no delete.
menu_restore() {
  echo "printf '2\\n%s\\n3\\n%s/\\nN\\nA\\n' '$PWD/$1' '$PWD/$2' | ./Tvak"
}

declare -A cmd prep
cmd[cp]='cp src.bin copy.bin'
prep[cp]='rm -f copy.bin'
cmd[sha256sum]='sha256sum src.bin'
cmd[split_checked]="./Tvak split --force --size $PART src.bin g/mv"
cmd[split_plain]="./Tvak split --force --no-checksum --size $PART src.bin p/mv"
cmd[restore_checked]='./Tvak restore g/mv out'
cmd[restore_plain]='./Tvak restore p/mv out'
cmd[menu2_checked]=$(menu_restore g/mv out)
cmd[menu2_plain]=$(menu_restore p/mv out)
for job in restore_checked restore_plain menu2_checked menu2_plain; do prep[$job]='rm -rf out'; done
order=(cp sha256sum split_plain split_checked restore_plain restore_checked menu2_plain
  menu2_checked)

declare -A wall cpu
for ((r = 0; r < RUNS; r++)); do
  # Every other round in reverse, so that no side always follows the same job.
  round=("${order[@]}")
  if ((r % 2)); then for ((i = 0; i < ${#order[@]}; i++)); do round[i]=${order[-1 - i]}; done; fi
  for job in "${round[@]}"; do
    read -r w c < <(timed "${cmd[$job]}" "${prep[$job]:-}")
    wall[$job]+="$w "
    cpu[$job]+="$c "
  done
  cmp -s out/src.bin src.bin || { echo "the restore gave another file" >&2; exit 1; }
done
[ -f g/mv.sha256 ] && [ ! -f p/mv.sha256 ] || { echo "checksum files not as expected" >&2; exit 1; }

declare -A mw mc
for job in "${order[@]}"; do
  mw[$job]=$(median <<< "${wall[$job]}")
  mc[$job]=$(median <<< "${cpu[$job]}")
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "source $MIB MiB, parts $PART, $RUNS runs, medians in ms; $(date -u '+%Y-%m-%d %H:%M UTC');" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %8s %8s\n' job wall cpu
for job in "${order[@]}"; do printf '%-16s %8s %8s\n' "$job" "${mw[$job]}" "${mc[$job]}"; done
for pair in "split split_checked split_plain" "restore restore_checked restore_plain" \
  "menu2 menu2_checked menu2_plain" "sha256sum/cp sha256sum cp"; do
  read -r name a b <<< "$pair"
  printf '%-14s %s/%s: wall %s, cpu %s\n' "$name" "${a#*_}" "${b#*_}" "$(ratio "${mw[$a]}" "${mw[$b]}")" \
    "$(ratio "${mc[$a]}" "${mc[$b]}")"
done
