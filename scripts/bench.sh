#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark: vekcompress against its peers on the CPUs this script may run on (start it under
# taskset to choose them), on two corpora: a deterministic 256 MiB sample of the thirteen data
# files and a corpus of real files of this machine (its libraries, documentation and manual
# pages, cut into the thirteen names). Every comparison is timed A B A B ... (one warm-up pair,
# then RUNS pairs), and the medians, their ratio, the CPUs and the load average before and after
# are printed together: a ratio is taken from one interleaved run, never from two absolute
# times of different moments. Prints Markdown tables.
#
#   scripts/bench.sh BUILD_DIR [SIZE_MIB] [RUNS] [BIG_GIB]
#
# SIZE_MIB: each corpus's size (default 256). RUNS: timed pairs (default 5, at least 5 are
# worth a figure). BIG_GIB: size of a single member for the peak-RSS check (default 1; 0 skips
# it). TRACE_BUILD: a VEK_TRACE=ON build whose bench tool draws one pack's and one restore's
# timeline at all CPUs.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
runs=${3:-5}
big_gib=${4:-1}
work=$(pwd)/bench-data
mkdir -p "$work"

missing=()
for tool in pigz tar taskset dd /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing peers or tools: ${missing[*]} (Debian: apt-get install pigz tar time util-linux coreutils)" >&2
  exit 1
fi

# The CPUs this script may run on, one number a line; `first K` gives the first K as a list.
mapfile -t cpus < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) { for (c = $1; c <= $2; c++) print c } else print $1 }')
all=${#cpus[@]}
first() { local IFS=,; echo "${cpus[*]:0:$1}"; }
cpu_list=$(first "$all")
on_all="taskset -c $cpu_list"
load() { cut -d' ' -f1 /proc/loadavg; }

day=$(date +%Y%m%d)
archive=ArchiveData-$day.z
names=(DatabaseArchive.dat VekArchive.cnf ModelData.dat ModelWeek.dat CableBoxArchive9.dat
  CableBoxArchive8.dat CableBoxArchive7.dat CableBoxArchive6.dat CableBoxArchive5.dat
  CableBoxArchive4.dat CableBoxArchive3.dat CableBoxArchive2.dat CableBoxArchive1.dat)

# The sample corpus, made once per size.
synthetic=$work/sample
if [ ! -f "$synthetic/.size-$size_mib" ]; then
  rm -rf "$synthetic" && mkdir -p "$synthetic"
  "$build/vek_sample" "$synthetic/" $((size_mib * 1024 * 1024))
  touch "$synthetic/.size-$size_mib"
fi
# The real corpus: the machine's own files as one stream, cut into the thirteen names, a third
# of it the database and the rest in equal parts.
real=$work/real
if [ ! -f "$real/.size-$size_mib" ]; then
  rm -rf "$real" && mkdir -p "$real"
  bytes=$((size_mib * 1024 * 1024))
  tar -cf - /usr/lib/x86_64-linux-gnu /usr/share/doc /usr/share/man /usr/include 2>/dev/null |
    head -c "$bytes" >"$work/real.stream" || true
  first_part=$((bytes / 3)) rest=$(((bytes - bytes / 3) / 12)) at=0
  for i in "${!names[@]}"; do
    part=$rest && [ "$i" -eq 0 ] && part=$first_part
    dd if="$work/real.stream" of="$real/${names[$i]}" bs=1M iflag=skip_bytes,count_bytes \
      skip="$at" count="$part" status=none
    at=$((at + part))
  done
  rm -f "$work/real.stream"
  touch "$real/.size-$size_mib"
fi
codec=$("$build/vek_bench" codec)

# run CMD: wall (to the nanosecond), user and system seconds of one run of CMD (its output
# discarded).
run() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$work/one.time" bash -c "$1" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$work/one.time")" | awk '{ print $1 / 1e6, $2, $3 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair LABEL A B PREPARE: A and B alternately, PREPARE (not timed) before each run; a row with
# both medians, A / B, the CPUs and the load before and after. Leaves A's runs in a.times.
pair() {
  local label=$1 a=$2 b=$3 prepare=$4 i before
  before=$(load)
  : >"$work/a.times" && : >"$work/b.times"
  for ((i = 0; i <= runs; i++)); do
    eval "$prepare" && t=$(run "$a") && [ "$i" -gt 0 ] && echo "$t" >>"$work/a.times"
    eval "$prepare" && t=$(run "$b") && [ "$i" -gt 0 ] && echo "$t" >>"$work/b.times"
  done
  local ma mb
  ma=$(cut -d' ' -f1 "$work/a.times" | median)
  mb=$(cut -d' ' -f1 "$work/b.times" | median)
  awk -v l="$label" -v a="$ma" -v b="$mb" -v c="$(first "$all")" -v l0="$before" -v l1="$(load)" \
    'BEGIN { printf "| %s | %.3f | %.3f | %.2f | %s | %s to %s |\n", l, a, b, a / b, c, l0, l1 }'
}

# busy K CMD PREPARE: the cores CMD keeps busy on the first K CPUs, (user + system) / (wall x K),
# the median of RUNS runs.
busy() {
  local k=$1 cmd=$2 prepare=$3 i
  : >"$work/busy.times"
  for ((i = 0; i <= runs; i++)); do
    eval "$prepare"
    t=$(run "taskset -c $(first "$k") $cmd")
    [ "$i" -gt 0 ] && echo "$t" | awk -v k="$k" '{ print ($2 + $3) / ($1 * k) }' >>"$work/busy.times"
  done
  median <"$work/busy.times"
}

echo "bench: $all CPUs ($(first "$all")), codec $codec, $runs pairs each, load $(load)" >&2
for corpus in "$synthetic" "$real"; do
  what=$(basename "$corpus")
  total=$(cd "$corpus" && cat -- "${names[@]}" | wc -c)
  (cd "$corpus" && tar -cf "$work/$what.tar" -- "${names[@]}")
  rm -f "$corpus"/ArchiveData-*.z
  VEKCOMPRESS_THREADS=1 "$build/vekcompress" AC "$corpus/"
  mv "$corpus/$archive" "$work/$what-1.z"
  for t in 2 3 "$all"; do
    VEKCOMPRESS_THREADS=$t "$build/vekcompress" AC "$corpus/"
    cmp -s "$corpus/$archive" "$work/$what-1.z" || { echo "bench: archives differ at $t threads" >&2; exit 1; }
    rm -f "$corpus/$archive"
  done
  pigz -9 -p "$all" -c "$work/$what.tar" >"$work/$what.gz"
  out=$work/out
  fresh="rm -rf $out && mkdir $out && cp $work/$what-1.z $out/$archive"
  floor="for f in ${names[*]}; do dd if=$corpus/\$f of=$out/\$f bs=1M conv=fsync status=none; done"
  echo
  echo "The $what corpus: $((total / 1048576)) MiB in 13 files, archive $(stat -c %s "$work/$what-1.z") bytes (sha256 $(sha256sum "$work/$what-1.z" | cut -c1-16)..., the same at 1, 2, 3 and $all threads); codec $codec."
  echo
  echo "| A / B | A: s | B: s | A / B | CPUs | load average |"
  echo "| --- | ---: | ---: | ---: | --- | --- |"
  pair "pack with read-back / without (bench tool)" "$on_all $build/vek_bench pack $corpus/ $all" \
    "$on_all $build/vek_bench pack $corpus/ $all without-read-back" "rm -f $corpus/$archive"
  pair "pack / pigz -9 -p $all" "$on_all $build/vekcompress AC $corpus/" \
    "$on_all pigz -9 -p $all -c $work/$what.tar >$work/p.gz" "rm -f $corpus/$archive"
  pack_busy=$(awk -v k="$all" '{ print ($2 + $3) / ($1 * k) }' "$work/a.times" | median)
  pair "restore / 13 x dd conv=fsync" "$on_all $build/vekcompress AD $out/ $archive" "$on_all bash -c '$floor'" "$fresh"
  pair "AT / pigz -t" "$on_all $build/vekcompress AT $work/ $what-1.z" "$on_all pigz -t $work/$what.gz" "true"
  pair "AR / AD on a sound archive" "$on_all $build/vekcompress AR $out/ $archive" \
    "$on_all $build/vekcompress AD $out/ $archive" "$fresh"
  echo
  echo "| CPUs | pack: cores busy | restore: cores busy |"
  echo "| ---: | ---: | ---: |"
  for k in 2 6 11 "$all"; do
    [ "$k" -le "$all" ] || continue
    p=$(busy "$k" "$build/vekcompress AC $corpus/" "rm -f $corpus/$archive")
    r=$(busy "$k" "$build/vekcompress AD $out/ $archive" "$fresh")
    awk -v k="$k" -v p="$p" -v r="$r" 'BEGIN { printf "| %d | %.1f %% | %.1f %% |\n", k, 100 * p, 100 * r }'
    [ "$k" -eq "$all" ] && break
  done
  awk -v p="$pack_busy" 'BEGIN { printf "\n(the pack of the pigz pair kept %.1f %% of the CPUs busy)\n", 100 * p }'
  rm -f "$corpus/$archive"
done

# The hint's scan after damage, on one CPU: an archive of one incompressible member of 90 MB
# whose marker and first length field are damaged (a marker alone would be read through), then
# a small member; AD fails at its start and its hint scans the rest for the member after it.
scan=$work/scan && rm -rf "$scan" && mkdir -p "$scan"
head -c $((90 * 1000 * 1000)) /dev/urandom >"$scan/DatabaseArchive.dat"
head -c 1000 /dev/urandom >"$scan/CableBoxArchive1.dat"
"$build/vekcompress" AC "$scan/"
mv "$scan/$archive" "$scan/damaged.z"
printf '\0' | dd of="$scan/damaged.z" bs=1 conv=notrunc status=none
printf '\177' | dd of="$scan/damaged.z" bs=1 seek=27 conv=notrunc status=none
: >"$work/scan.times"
before=$(load)
for ((i = 0; i <= runs; i++)); do
  t=$(run "taskset -c $(first 1) $build/vekcompress AD $scan/ damaged.z")
  [ "$i" -gt 0 ] && echo "$t" | cut -d' ' -f1 >>"$work/scan.times"
done
awk -v s="$(stat -c %s "$scan/damaged.z")" -v t="$(median <"$work/scan.times")" -v c="$(first 1)" \
  -v l0="$before" -v l1="$(load)" \
  'BEGIN { printf "\nThe hint'"'"'s scan over a damaged archive of %d bytes, CPU %s: %.2f GB/s (%.3f s; load %s to %s)\n", s, c, s / t / 1e9, t, l0, l1 }'

# One traced pack and restore at all CPUs, drawn as a timeline.
if [ -n "${TRACE_BUILD:-}" ] && [ -x "$TRACE_BUILD/vek_bench" ]; then
  rm -f "$synthetic/$archive" && rm -rf "$work/out" && mkdir "$work/out"
  taskset -c "$cpu_list" "$TRACE_BUILD/vek_bench" timeline "$synthetic/" "$work/out/" "$all" "$work/timeline"
  rm -f "$synthetic/$archive"
  echo "bench: timelines in $work/timeline-{pack,restore}.{json,svg}" >&2
fi

rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# Peak RSS of pack and restore at all CPUs and at 256 threads, and with one big member.
declare -A peak
for threads in "$all" 256; do
  rm -f "$synthetic/$archive"
  peak[pack$threads]=$(VEKCOMPRESS_THREADS=$threads rss taskset -c "$cpu_list" "$build/vekcompress" AC "$synthetic/")
  rm -rf "$work/out" && mkdir "$work/out" && cp "$work/sample-1.z" "$work/out/$archive"
  peak[restore$threads]=$(VEKCOMPRESS_THREADS=$threads rss taskset -c "$cpu_list" "$build/vekcompress" AD "$work/out/" "$archive")
done
rm -f "$synthetic/$archive"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '\nPeak RSS at %d threads: pack %s MiB, restore %s MiB; at 256 threads: pack %s MiB, restore %s MiB' \
  "$all" "$(mib "${peak[pack$all]}")" "$(mib "${peak[restore$all]}")" \
  "$(mib "${peak[pack256]}")" "$(mib "${peak[restore256]}")"
if [ "$big_gib" -gt 0 ]; then
  big=$work/big && rm -rf "$big" && mkdir -p "$big/out"
  while [ "$(stat -c %s "$big/DatabaseArchive.dat" 2>/dev/null || echo 0)" -lt $((big_gib << 30)) ]; do
    cat "$work/sample.tar" >>"$big/DatabaseArchive.dat"
  done
  truncate -s $((big_gib << 30)) "$big/DatabaseArchive.dat"
  echo last >"$big/CableBoxArchive1.dat"
  big_pack=$(rss taskset -c "$cpu_list" "$build/vekcompress" AC "$big/")
  mv "$big/$archive" "$big/out/"
  big_restore=$(rss taskset -c "$cpu_list" "$build/vekcompress" AD "$big/out/" "$archive")
  rm -rf "$big"
  printf '; with a %d GiB member: pack %s MiB, restore %s MiB' "$big_gib" "$(mib "$big_pack")" "$(mib "$big_restore")"
fi
echo
