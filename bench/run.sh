#!/usr/bin/env bash
# Measures Tvak's main jobs side by side with the tools people use instead:
# release build, inputs made once, both sides alternated, median of several
# runs, ratios printed: of the wall-time medians, the median of each run's
# own ratio (paired: the two sides ran one right after the other), and the
# same for the CPU time, which a shared machine disturbs less than the wall
# time. Warm page cache for both sides alike (no cache drop).
#
#   bench/run.sh            full run (about 10 to 15 minutes on 2 cores)
#
# Settings (environment):
#   BENCH_RUNS=5            runs per side (median taken)
#   BENCH_SCRATCH=DIR       scratch directory (default build-bench/scratch, on
#                           the disk of the checkout); removed at the end
#   BENCH_COPY_MIB=1024     size of the incompressible input of the copy jobs
#   BENCH_TEXT_MIB=100      size of the text-like input of the codec
#   BENCH_GROWTH=1          0 skips the growth tables
#   BENCH_CODEC=1           0 skips the codec
#   BENCH_CORES="1 N"       the checked jobs and their floors run on each of
#                           these counts of cores (taskset; N = nproc)
#   BENCH_KEEP=1            keeps the scratch directory
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RUNS=${BENCH_RUNS:-5}
COPY_MIB=${BENCH_COPY_MIB:-1024}
TEXT_MIB=${BENCH_TEXT_MIB:-100}
GROWTH=${BENCH_GROWTH:-1}
CODEC_RUNS=${BENCH_CODEC:-1}
NPROC=$(nproc)
CORES_LIST=${BENCH_CORES:-"1 $NPROC"}
SCRATCH=${BENCH_SCRATCH:-$BUILD/scratch}
COPY_BYTES=$((COPY_MIB * 1048576))
TEXT_BYTES=$((TEXT_MIB * 1048576))
UNIT=104857600  # the size preset 5 (100 MB)

# ---- Tools: only the benchmark needs these, the test setup does not ---------
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v c++ >/dev/null || need+=(g++)
[ -x /usr/bin/time ] || need+=(time)
command -v bzip2 >/dev/null || need+=(bzip2)
command -v lbzip2 >/dev/null || need+=(lbzip2)
command -v pbzip2 >/dev/null || need+=(pbzip2)
command -v python3 >/dev/null || need+=(python3)
command -v openssl >/dev/null || need+=(openssl)
command -v taskset >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi

# ---- Release build: its own build directory, no tests --------------------------
echo "== Building release binaries in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTVAK_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 >/dev/null
TVAK=$BUILD/dist/Tvak
CODEC=$BUILD/dist/libcodec.so
DRIVER=$BUILD/codec_driver
cc -O2 -Wall -o "$DRIVER" "$ROOT/bench/codec_driver.c" -ldl

# ---- Scratch directory on the same disk -------------------------------------
mkdir -p "$SCRATCH"
SCRATCH=$(cd "$SCRATCH" && pwd)
# Source, two groups, a restored copy, an encrypted group and the codec files.
need_kib=$(((COPY_BYTES * 6 + TEXT_BYTES * 4) / 1024))
free_kib=$(df -Pk "$SCRATCH" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt "$need_kib" ]; then
  echo "Not enough room in $SCRATCH: $((free_kib / 1024)) MiB free, $((need_kib / 1024)) MiB needed" >&2
  exit 1
fi
cleanup() {
  if [ "${BENCH_KEEP:-0}" != 1 ]; then rm -rf "$SCRATCH"; fi
}
trap cleanup EXIT

WORK=$SCRATCH/work    # Tvak's working directory
HOMEDIR=$SCRATCH/home  # its HOME: the logs and the codec's working files
mkdir -p "$WORK" "$HOMEDIR"
if [ -f "$BUILD/dist/Def.sfx" ]; then
  cp "$BUILD/dist/Def.sfx" "$WORK/"
else
  # Tvak only checks that the plain stub is there; mode 3 never reads it.
  head -c 26624 /dev/zero >"$WORK/Def.sfx"
fi

SRC=$SCRATCH/source.bin
TEXT=$SCRATCH/text.txt
echo "== Making inputs: ${COPY_MIB} MiB incompressible, ${TEXT_MIB} MiB text-like"
head -c "$COPY_BYTES" /dev/urandom >"$SRC"
awk -v bytes="$TEXT_BYTES" -f "$ROOT/bench/make_text.awk" >"$TEXT"
truncate -s "$TEXT_BYTES" "$TEXT"

# ---- Measuring ------------------------------------------------------------------
SAMPLES=$SCRATCH/samples
: >"$SAMPLES"
PIN=""  # "taskset -c 0-K": the run on K + 1 cores; empty: every core

# measure LABEL INPUT_FILE COMMAND... : one timed run; the wall time by the
# clock, CPU time and peak resident memory by /usr/bin/time.
measure() {
  local label=$1 input=$2
  shift 2
  sync
  local t0 t1
  t0=$(date +%s.%N)
  if ! (cd "$WORK" && env -u XDG_STATE_HOME HOME="$HOMEDIR" LC_ALL=C $PIN \
      /usr/bin/time -f "%U %S %M" -o "$SCRATCH/time.out" "$@" <"$input" >"$SCRATCH/out.txt" \
      2>"$SCRATCH/err.txt"); then
    echo "$label failed:" >&2
    cat "$SCRATCH/err.txt" >&2
    exit 1
  fi
  t1=$(date +%s.%N)
  local user sys rss
  read -r user sys rss <"$SCRATCH/time.out"
  awk -v l="$label" -v a="$t0" -v b="$t1" -v u="$user" -v s="$sys" -v m="$rss" \
    'BEGIN { printf "%s %.4f %.2f %d\n", l, b - a, u + s, m }' >>"$SAMPLES"
}

# The answers Tvak reads, one file per job.
answers() { printf '%b' "$2" >"$SCRATCH/$1.in"; }

# median LABEL FIELD [best]: median of a label's samples (2 wall, 3 CPU, 4
# peak KiB taken as the largest); with "best", the smallest.
median() {
  awk -v l="$1" -v f="$2" -v best="${3:-}" '$1 == l { v[n++] = $f }
    END {
      if (n == 0) { print "-"; exit }
      if (f == 4) { m = 0; for (i = 0; i < n; i++) if (v[i] > m) m = v[i]; print m; exit }
      if (best) { m = v[0]; for (i = 1; i < n; i++) if (v[i] < m) m = v[i]; print m; exit }
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      print (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
    }' "$SAMPLES"
}

# paired LABEL_A LABEL_B FIELD: the median of the per-run ratios A/B (the
# i-th sample of A against the i-th of B: they ran in the same round).
paired() {
  awk -v a="$1" -v b="$2" -v f="$3" '$1 == a { x[na++] = $f } $1 == b { y[nb++] = $f }
    END {
      n = na < nb ? na : nb
      if (n == 0) { print "-"; exit }
      for (i = 0; i < n; i++) r[i] = y[i] > 0 ? x[i] / y[i] : 0
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
      print (n % 2) ? r[int(n / 2)] : (r[n / 2 - 1] + r[n / 2]) / 2
    }' "$SAMPLES"
}

# row JOB LABEL_A LABEL_B NAME_B: one table row, A against B.
TABLE=$SCRATCH/table
: >"$TABLE"
row() {
  local wa wb ca cb ma mb pw pc
  wa=$(median "$2" 2)
  wb=$(median "$3" 2)
  ca=$(median "$2" 3)
  cb=$(median "$3" 3)
  ma=$(median "$2" 4)
  mb=$(median "$3" 4)
  pw=$(paired "$2" "$3" 2)
  pc=$(paired "$2" "$3" 3)
  awk -v j="$1" -v n="$4" -v wa="$wa" -v wb="$wb" -v ca="$ca" -v cb="$cb" -v ma="$ma" \
    -v mb="$mb" -v pw="$pw" -v pc="$pc" 'BEGIN {
    mem = (ma ~ /^[0-9]+$/ && ma > 0) ? sprintf("%.1f MiB", ma / 1024) : "-"
    memb = (mb ~ /^[0-9]+$/ && mb > 0) ? sprintf("%.1f MiB", mb / 1024) : "-"
    printf "| %s | %.2f s | %s | %.2f s | **%.2f** | %.2f | %.2f s / %.2f s = %.2f | %.2f | %s | %s |\n",
      j, wa, n, wb, wa / wb, pw, ca, cb, (cb > 0 ? ca / cb : 0), pc, mem, memb
  }' >>"$TABLE"
  tail -n 1 "$TABLE"
}

# Runs each side's prepare-and-measure function once per run, the order
# turned around every run so that neither side always goes first.
alternate() {
  local i
  for ((i = 1; i <= RUNS; i++)); do
    if ((i % 2)); then
      for side in "$@"; do $side; done
    else
      for ((k = $#; k >= 1; k--)); do ${!k}; done
    fi
  done
}


# ---- Split, restore, verify, the cipher: checked, unchecked, the floors -----------
# A checked job's floor is the same work done by public tools on the same
# cores at once: the copy (split -b, cat, cp) beside `openssl dgst -sha256`
# processes, one per core (xargs -P), over the same parts, and for the split
# one more over the whole source (its own hash: one stream). The cores: all,
# or one (taskset); Tvak sizes its hash pool by the cores it may run on.
answers split "1\n$SRC\n$WORK/tg/p\n3\n5\nN\n\nA\n"
answers restore "2\n$WORK/tg/p\n3\n$WORK/tr/\nN\nA\n"
answers prestore "2\n$WORK/pg/p\n3\n$WORK/tr/\nN\nA\n"
answers lock "7\n$WORK/tg/p\n$WORK/te/\n12345\nN\nA\n"
answers unlock "8\n$WORK/te/p\n$WORK/tu/\n12345\nN\nA\n"
# hash_parts CORES FILES...: the parts hashed by CORES openssl processes.
HASH_PARTS='printf "%s\n" "$@" | xargs -P "$CORES" -n1 openssl dgst -sha256 >/dev/null'

tvak_split() { rm -rf "$WORK/tg" && measure "tvak_split$C" "$SCRATCH/split.in" "$TVAK"; }
split_floor() {
  rm -rf "$WORK/sg" && mkdir "$WORK/sg" && measure "split_floor$C" /dev/null sh -c \
    'CORES=$1 SRC=$2 UNIT=$3 OUT=$4; shift 4
     split -b "$UNIT" "$SRC" "$OUT/p" & openssl dgst -sha256 "$SRC" >/dev/null &
     '"$HASH_PARTS"'; wait' sh "$CORES" "$SRC" "$UNIT" "$WORK/sg" "$WORK"/tg/p*.STC
}
tvak_restore() { rm -rf "$WORK/tr" && measure "tvak_restore$C" "$SCRATCH/restore.in" "$TVAK"; }
restore_floor() {
  rm -rf "$WORK/cr" && mkdir "$WORK/cr" && measure "restore_floor$C" /dev/null sh -c \
    'CORES=$1 OUT=$2; shift 2; cat "$@" >"$OUT" & '"$HASH_PARTS"'; wait' sh "$CORES" \
    "$WORK/cr/source.bin" "$WORK"/tg/p*.STC
}
tvak_verify() { measure "tvak_verify$C" /dev/null "$TVAK" verify "$WORK/tg/p"; }
verify_floor() {
  measure "verify_floor$C" /dev/null sh -c 'CORES=$1; shift; '"$HASH_PARTS" sh "$CORES" "$WORK"/tg/p*.STC
}
tvak_lock() { rm -rf "$WORK/te" && measure "tvak_lock$C" "$SCRATCH/lock.in" "$TVAK"; }
lock_floor() {
  rm -rf "$WORK/ce" && mkdir "$WORK/ce" && measure "lock_floor$C" /dev/null sh -c \
    'CORES=$1 OUT=$2; shift 2; cp "$@" "$OUT"/ & '"$HASH_PARTS"'; wait' sh "$CORES" "$WORK/ce" \
    "$WORK"/tg/p*.STC
}
tvak_unlock() { rm -rf "$WORK/tu" && measure "tvak_unlock$C" "$SCRATCH/unlock.in" "$TVAK"; }
unlock_floor() {
  rm -rf "$WORK/cu" && mkdir "$WORK/cu" && measure "unlock_floor$C" /dev/null sh -c \
    'CORES=$1 OUT=$2; shift 2; cp "$@" "$OUT"/ & '"$HASH_PARTS"'; wait' sh "$CORES" "$WORK/cu" \
    "$WORK"/te/p*.SPF
}

printf '7\n' >"$SCRATCH/probe.in"
has_lock=0
# (into a file: grep -q ending the pipe early would fail it under pipefail)
(cd "$WORK" && env -u XDG_STATE_HOME HOME="$HOMEDIR" "$TVAK" <"$SCRATCH/probe.in" \
  >"$SCRATCH/probe.out" 2>/dev/null) || true
if grep -aq 'Lock Divider' "$SCRATCH/probe.out"; then
  has_lock=1
fi

for CORES in $CORES_LIST; do
  C=_c$CORES
  PIN=""
  [ "$CORES" = "$NPROC" ] || PIN="taskset -c 0-$((CORES - 1))"
  echo "== Checked jobs on $CORES of $NPROC cores, ${COPY_MIB} MiB in 100 MB parts ($RUNS runs each, alternated)"
  alternate tvak_split split_floor
  parts=$(ls "$WORK/tg" | grep -c '\.STC$')
  [ "$parts" -eq "$(ls "$WORK/sg" | wc -l)" ] || { echo "split: part counts differ" >&2; exit 1; }
  cmp -s "$WORK/tg/p00000.STC" "$WORK/sg/paa" || { echo "split: part 0 differs" >&2; exit 1; }
  [ -f "$WORK/tg/p.sha256" ] || { echo "split: no checksum file" >&2; exit 1; }
  alternate tvak_restore restore_floor tvak_verify verify_floor
  cmp "$SRC" "$WORK/tr/source.bin" || { echo "restore: the file differs" >&2; exit 1; }
  if [ "$has_lock" = 1 ]; then
    alternate tvak_lock lock_floor
    [ "$(ls "$WORK/te" | grep -c '\.SPF$')" -eq "$parts" ] || { echo "lock: part count differs" >&2; exit 1; }
    cp "$WORK/tg/p_sys.STS" "$WORK/te/"
    alternate tvak_unlock unlock_floor
    cmp -s "$WORK/tu/p00001.STC" "$WORK/tg/p00001.STC" || { echo "unlock: part 1 differs" >&2; exit 1; }
  fi
  rm -rf "$WORK/sg" "$WORK/cr" "$WORK/ce" "$WORK/cu" "$WORK/tr" "$WORK/tu"
done
PIN=""
C=_c$NPROC

# The unchecked jobs against the copy: a split without the checksum file,
# the restore of a group without it, and the copy floor.
echo "== Unchecked split and restore, the copy floor ($RUNS runs each, alternated)"
tvak_split_plain() {
  rm -rf "$WORK/pg" && measure tvak_split_plain /dev/null "$TVAK" split --force --no-checksum \
    --size "$UNIT" "$SRC" "$WORK/pg/p"
}
gnu_split() { rm -rf "$WORK/sg" && mkdir "$WORK/sg" && measure gnu_split /dev/null split -b "$UNIT" "$SRC" "$WORK/sg/p"; }
copy_file() { rm -rf "$WORK/cp" && mkdir "$WORK/cp" && measure cp /dev/null cp "$SRC" "$WORK/cp/source.bin"; }
alternate tvak_split_plain gnu_split copy_file
[ ! -f "$WORK/pg/p.sha256" ] || { echo "split --no-checksum wrote a checksum file" >&2; exit 1; }
tvak_restore_plain() { rm -rf "$WORK/tr" && measure tvak_restore_plain "$SCRATCH/prestore.in" "$TVAK"; }
gnu_cat() { rm -rf "$WORK/cr" && mkdir "$WORK/cr" && measure cat /dev/null sh -c 'cat "$0"/p*.STC >"$1"' "$WORK/pg" "$WORK/cr/source.bin"; }
alternate tvak_restore_plain gnu_cat
cmp "$SRC" "$WORK/tr/source.bin" || { echo "restore: the file differs" >&2; exit 1; }
rm -rf "$WORK/tr" "$WORK/cr" "$WORK/cp" "$WORK/sg" "$WORK/pg"

# ---- Codec ----------------------------------------------------------------------
if [ "$CODEC_RUNS" = 1 ]; then
echo "== Codec: ${TEXT_MIB} MiB of text ($RUNS runs each, alternated), $(nproc) cores"
codec_c() { rm -f "$SCRATCH/t.cmp" && measure codec_compress /dev/null "$DRIVER" "$CODEC" c "$TEXT" "$SCRATCH/t.cmp"; }
bzip2_c() { measure bzip2_compress /dev/null sh -c 'bzip2 -9 -c "$0" >"$1"' "$TEXT" "$SCRATCH/t.bz2"; }
lbzip2_c() { measure lbzip2_compress /dev/null sh -c 'lbzip2 -9 -n2 -c "$0" >"$1"' "$TEXT" "$SCRATCH/t.lbz"; }
pbzip2_c() { measure pbzip2_compress /dev/null sh -c 'pbzip2 -9 -p2 -c "$0" >"$1"' "$TEXT" "$SCRATCH/t.pbz"; }
alternate codec_c bzip2_c lbzip2_c pbzip2_c
# The stream after its signature, unscrambled, against bzip2 -9's.
tail -c +6 "$SCRATCH/t.cmp" | python3 -c 'import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().translate(bytes(i ^ 0xA7 for i in range(256))))' >"$SCRATCH/t.plain"
SIZES="Compress2 stream $(stat -c %s "$SCRATCH/t.cmp") bytes (5 of signature), bzip2 -9 $(stat -c %s "$SCRATCH/t.bz2"), lbzip2 -9 $(stat -c %s "$SCRATCH/t.lbz"), pbzip2 -9 $(stat -c %s "$SCRATCH/t.pbz"); the stream after its signature is bzip2 -9's byte for byte: $(cmp -s "$SCRATCH/t.plain" "$SCRATCH/t.bz2" && echo yes || echo NO)"
echo "$SIZES"
codec_d() { measure codec_decompress /dev/null "$DRIVER" "$CODEC" d "$SCRATCH/t.cmp" "$SCRATCH/t.out"; }
bzip2_d() { measure bzip2_decompress /dev/null sh -c 'bzip2 -d -c "$0" >"$1"' "$SCRATCH/t.bz2" "$SCRATCH/t.out2"; }
lbzip2_d() { measure lbzip2_decompress /dev/null sh -c 'lbzip2 -d -n2 -c "$0" >"$1"' "$SCRATCH/t.bz2" "$SCRATCH/t.out3"; }
pbzip2_d() { measure pbzip2_decompress /dev/null sh -c 'pbzip2 -d -p2 -c "$0" >"$1"' "$SCRATCH/t.bz2" "$SCRATCH/t.out4"; }
alternate codec_d bzip2_d lbzip2_d pbzip2_d
cmp "$TEXT" "$SCRATCH/t.out" || { echo "codec: the round trip differs" >&2; exit 1; }
rm -f "$SCRATCH"/t.*
fi

# ---- Growth: bytes and parts ---------------------------------------------------
GROWTH_TABLE=$SCRATCH/growth
: >"$GROWTH_TABLE"
# grow LABEL SOURCE UNIT_BYTES: Tvak split (free size entry) and restore.
grow() {
  local label=$1 source=$2 unit=$3
  answers gsplit "1\n$source\n$WORK/gg/p\n3\nB\n$unit\nN\n\nA\n"
  answers grestore "2\n$WORK/gg/p\n3\n$WORK/gr/\nN\nA\n"
  local i
  for ((i = 1; i <= RUNS; i++)); do
    rm -rf "$WORK/gg" && measure "split_$label" "$SCRATCH/gsplit.in" "$TVAK"
    rm -rf "$WORK/gr" && measure "restore_$label" "$SCRATCH/grestore.in" "$TVAK"
  done
  local count size
  count=$(ls "$WORK/gg" | grep -c '\.STC$')
  size=$(stat -c %s "$source")
  cmp -s "$source" "$WORK/gr/$(basename "$source")" || { echo "growth $label: restore differs" >&2; exit 1; }
  rm -rf "$WORK/gg" "$WORK/gr"
  awk -v l="$label" -v c="$count" -v b="$size" -v ws="$(median "split_$label" 2)" \
    -v wr="$(median "restore_$label" 2)" -v ms="$(median "split_$label" 4)" \
    -v mr="$(median "restore_$label" 4)" 'BEGIN {
    gib = b / 1073741824
    printf "| %s | %d | %.2f s | %.2f s/GiB | %.1f MiB | %.2f s | %.2f s/GiB | %.1f MiB |\n",
      l, c, ws, ws / gib, ms / 1024, wr, wr / gib, mr / 1024 }' >>"$GROWTH_TABLE"
  tail -n 1 "$GROWTH_TABLE"
}

if [ "$GROWTH" = 1 ]; then
  echo "== Growth with the bytes (10 parts each) and with the parts (100 MiB)"
  echo "| input | parts | split | split per GiB | split peak | restore | restore per GiB | restore peak |"
  for mib in 10 100 "$COPY_MIB"; do
    bytes=$((mib * 1048576))
    if [ "$mib" = "$COPY_MIB" ]; then
      input=$SRC
    else
      input=$SCRATCH/source_${mib}M.bin
      head -c "$bytes" "$SRC" >"$input"
    fi
    grow "${mib}MiB" "$input" $(((bytes + 9) / 10))
  done
  hundred=$SCRATCH/source_100M.bin
  [ -f "$hundred" ] || head -c 104857600 "$SRC" >"$hundred"
  for count in 100 1000 10000; do
    grow "100MiB/$count" "$hundred" $(((104857600 + count - 1) / count))
  done
fi

# ---- Report ---------------------------------------------------------------------
echo
echo "Tvak against the usual tools, $(date +%Y-%m-%d), $(nproc) cores, warm page cache,"
echo "median of $RUNS alternated runs; ratio = Tvak wall / other wall (medians); paired = the"
echo "median of each run's own ratio; CPU = user + system (medians); peak = largest RSS."
echo
echo "| job | Tvak | same job by | its time | ratio | paired | CPU Tvak / other | CPU paired | Tvak peak | other peak |"
echo "|---|---|---|---|---|---|---|---|---|---|"
: >"$TABLE"
for CORES in $CORES_LIST; do
  C=_c$CORES
  on="on $CORES core$([ "$CORES" = 1 ] || echo s)"
  row "checked split (menu 1) $on" "tvak_split$C" "split_floor$C" "floor: split -b, dgst" >/dev/null
  row "checked restore (menu 2) $on" "tvak_restore$C" "restore_floor$C" "floor: cat, dgst" >/dev/null
  row "Tvak verify $on" "tvak_verify$C" "verify_floor$C" "floor: dgst" >/dev/null
  if [ "$has_lock" = 1 ]; then
    row "encryption (menu 7) $on" "tvak_lock$C" "lock_floor$C" "floor: cp, dgst" >/dev/null
    row "decryption (menu 8) $on" "tvak_unlock$C" "unlock_floor$C" "floor: cp, dgst" >/dev/null
  fi
done
row "split --no-checksum" tvak_split_plain gnu_split "split -b" >/dev/null
row "split --no-checksum (copy floor)" tvak_split_plain cp "cp" >/dev/null
row "restore without BASE.sha256 (menu 2)" tvak_restore_plain cat "cat" >/dev/null
set -- $CORES_LIST
if [ $# -ge 2 ]; then
  for job in tvak_split tvak_restore tvak_verify tvak_lock tvak_unlock; do
    grep -q "^${job}_c$1 " "$SAMPLES" || continue
    row "$job: 1 core against $NPROC" "${job}_c$1" "${job}_c$NPROC" "the same on $NPROC" >/dev/null
  done
fi
if [ "$CODEC_RUNS" = 1 ]; then
row "Compress2 ${TEXT_MIB} MiB" codec_compress bzip2_compress "bzip2 -9" >/dev/null
row "Compress2 ${TEXT_MIB} MiB" codec_compress lbzip2_compress "lbzip2 -9 -n2" >/dev/null
row "Compress2 ${TEXT_MIB} MiB" codec_compress pbzip2_compress "pbzip2 -9 -p2" >/dev/null
row "DeCompress2 ${TEXT_MIB} MiB" codec_decompress bzip2_decompress "bzip2 -d" >/dev/null
row "DeCompress2 ${TEXT_MIB} MiB" codec_decompress lbzip2_decompress "lbzip2 -d -n2" >/dev/null
row "DeCompress2 ${TEXT_MIB} MiB" codec_decompress pbzip2_decompress "pbzip2 -d -p2" >/dev/null
fi
cat "$TABLE"
echo
echo "${SIZES:-}"
if [ "$GROWTH" = 1 ]; then
  echo
  echo "| input | parts | split | split per GiB | split peak | restore | restore per GiB | restore peak |"
  echo "|---|---|---|---|---|---|---|---|"
  cat "$GROWTH_TABLE"
fi
cp "$SAMPLES" "$BUILD/bench-samples.txt"
echo
echo "Every sample (label, wall s, CPU s, peak KiB): $BUILD/bench-samples.txt"
