#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmark: vekcompress (packing, restoring, testing, listing) beside the bare codec loop
# (the floor), gzip and pigz, on one deterministic corpus, all measured in the same run: at
# all cores, at one thread, and on two CPUs (taskset -c 0,1) against pigz on the same two.
# Prints Markdown tables.
#
#   scripts/bench.sh BUILD_DIR [SIZE_MIB] [RUNS] [BIG_GIB]
#
# SIZE_MIB: corpus size (default 256). RUNS: timed runs per command after one warm-up
# (default 5; medians are reported). BIG_GIB: size of a single member for the peak-RSS check
# (default 1; 0 skips it).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size_mib=${2:-256}
runs=${3:-5}
big_gib=${4:-1}
cores=$(nproc)
work=$(pwd)/bench-data
corpus=$work/corpus
mkdir -p "$work"

missing=()
for tool in hyperfine gzip pigz tar taskset /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing peers or tools: ${missing[*]} (Debian: apt-get install hyperfine pigz gzip tar time util-linux)" >&2
  exit 1
fi

if [ ! -f "$corpus/.size-$size_mib" ]; then
  rm -rf "$corpus" && mkdir -p "$corpus"
  "$build/vek_sample" "$corpus/" $((size_mib * 1024 * 1024))
  touch "$corpus/.size-$size_mib"
fi
mapfile -t files < <(cd "$corpus" && ls -- *.dat *.cnf)
total=$(cd "$corpus" && cat -- "${files[@]}" | wc -c)
(cd "$corpus" && tar -cf "$work/corpus.tar" -- "${files[@]}")
codec=$("$build/vek_bench" codec)
day=$(date +%Y%m%d)
archive=ArchiveData-$day.z
rm -f "$corpus"/ArchiveData-*.z

csv=$work/times.csv
: >"$csv"
# bench NAME PREPARE COMMAND: median seconds of COMMAND and its busy CPUs into times.csv.
bench() {
  local name=$1 prepare=$2 cmd=$3
  echo "bench: $name" >&2
  hyperfine --style none -w 1 -r "$runs" --prepare "$prepare" -n "$name" "$cmd" \
    --export-csv "$work/one.csv" >/dev/null
  # The median, and the CPUs kept busy on average: (user + system) / mean.
  tail -n 1 "$work/one.csv" | awk -F, -v n="$name" '{print n "," $4 "," ($5 + $6) / $2}' >>"$csv"
}

echo "bench: $total bytes in 13 files, $cores cores, codec $codec, $runs runs each" >&2
bench "vek AC all" "rm -f $corpus/$archive" "$build/vekcompress AC $corpus/"
cp "$corpus/$archive" "$work/vek.z"
bench "vek AC 1" "rm -f $corpus/$archive" "VEKCOMPRESS_THREADS=1 $build/vekcompress AC $corpus/"
cmp -s "$corpus/$archive" "$work/vek.z" || { echo "bench: archives differ by thread count" >&2; exit 1; }
two="taskset -c 0,1"
bench "vek AC 2 cpus" "rm -f $corpus/$archive" "$two $build/vekcompress AC $corpus/"
bench "floor 1" "true" "$build/vek_bench floor $corpus/ $work/floor.z 1 $codec"
bench "floor all" "true" "$build/vek_bench floor $corpus/ $work/floor.z $cores $codec"
if [ "$codec" != zlib ]; then
  bench "zlib floor all" "true" "$build/vek_bench floor $corpus/ $work/zfloor.z $cores zlib"
fi
bench "gzip -9" "true" "bash -c 'gzip -9 -c $work/corpus.tar >$work/corpus.tar.gz'"
bench "pigz -9 p1" "true" "bash -c 'pigz -9 -p 1 -c $work/corpus.tar >$work/p1.gz'"
bench "pigz -9 all" "true" "bash -c 'pigz -9 -p $cores -c $work/corpus.tar >$work/pall.gz'"
bench "pigz -9 2 cpus" "true" "$two bash -c 'pigz -9 -p 2 -c $work/corpus.tar >$work/p2.gz'"
pigz -9 -b 64 -i -p "$cores" -c "$work/corpus.tar" >"$work/pb64.gz"

fresh="rm -rf $work/out && mkdir $work/out && cp $work/vek.z $work/out/$archive"
bench "vek AD all" "$fresh" "$build/vekcompress AD $work/out/ $archive"
bench "vek AD 1" "$fresh" "VEKCOMPRESS_THREADS=1 $build/vekcompress AD $work/out/ $archive"
bench "vek AD 2 cpus" "$fresh" "$two $build/vekcompress AD $work/out/ $archive"
# Recovering a sound archive is restoring it: the same work, on the same pipeline.
bench "vek AR all" "$fresh" "$build/vekcompress AR $work/out/ $archive"
# The scan after damage: one member of incompressible bytes whose marker and first length
# field are damaged (a marker alone would be read through), so recovering scans all of it for
# the next member marker to reach the small member after it.
rm -rf "$work/scan" && mkdir -p "$work/scan/out"
head -c $((size_mib * 1048576)) /dev/urandom >"$work/scan/DatabaseArchive.dat"
head -c 1000 /dev/urandom >"$work/scan/CableBoxArchive1.dat"
"$build/vekcompress" AC "$work/scan/"
mv "$work/scan/$archive" "$work/scan/damaged.z"
printf '\0' | dd of="$work/scan/damaged.z" bs=1 conv=notrunc status=none
printf '\177' | dd of="$work/scan/damaged.z" bs=1 seek=27 conv=notrunc status=none
bench "vek AR scan" "rm -f $work/scan/out/*" "$build/vekcompress AR $work/scan/out/ $work/scan/damaged.z || true"
bench "tar -I pigz" "rm -rf $work/out && mkdir $work/out" "tar -I pigz -xf $work/pall.gz -C $work/out"
bench "tar pigz 2 cpus" "rm -rf $work/out && mkdir $work/out" "$two tar -I 'pigz -p 2' -xf $work/pall.gz -C $work/out"
bench "gzip -dc" "rm -rf $work/out && mkdir $work/out" "bash -c 'gzip -dc $work/pall.gz >$work/out/corpus.tar'"
# Testing inflates every block and writes nothing; listing only seeks over the data.
bench "vek AT all" "true" "$build/vekcompress AT $work/ vek.z"
bench "pigz -t" "true" "pigz -t $work/pall.gz"
bench "vek AL" "true" "$build/vekcompress AL $work/ vek.z"

# Cores kept busy, (user + system) / (wall x CPUs), on the first k CPUs, for k = 2, 6, 11 and
# all of them (those that exist).
busy_rows=()
for k in 2 6 11 "$cores"; do
  [ "$k" -le "$cores" ] || continue
  on="taskset -c 0-$((k - 1))"
  bench "vek AC on $k" "rm -f $corpus/$archive" "$on $build/vekcompress AC $corpus/"
  bench "vek AD on $k" "$fresh" "$on $build/vekcompress AD $work/out/ $archive"
  busy_rows+=("$k")
done

# One traced pack and restore at all cores, drawn as a timeline (a VEK_TRACE=ON build of the
# bench tool, which the Makefile passes as TRACE_BUILD).
if [ -n "${TRACE_BUILD:-}" ] && [ -x "$TRACE_BUILD/vek_bench" ]; then
  rm -f "$corpus/$archive" && rm -rf "$work/out" && mkdir "$work/out"
  "$TRACE_BUILD/vek_bench" timeline "$corpus/" "$work/out/" "$cores" "$work/timeline"
  rm -f "$corpus/$archive"
  echo "bench: timelines in $work/timeline-{pack,restore}.{json,svg}" >&2
fi

rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
# Peak RSS of pack and restore at all cores and at 256 threads.
declare -A peak
for threads in "$cores" 256; do
  rm -f "$corpus/$archive"
  peak[pack$threads]=$(VEKCOMPRESS_THREADS=$threads rss "$build/vekcompress" AC "$corpus/")
  rm -rf "$work/out" && mkdir "$work/out" && cp "$work/vek.z" "$work/out/$archive"
  peak[restore$threads]=$(VEKCOMPRESS_THREADS=$threads rss "$build/vekcompress" AD "$work/out/" "$archive")
done
rm -f "$corpus/$archive"
big_pack=- big_restore=-
if [ "$big_gib" -gt 0 ]; then
  big=$work/big && rm -rf "$big" && mkdir -p "$big/out"
  while [ "$(stat -c %s "$big/DatabaseArchive.dat" 2>/dev/null || echo 0)" -lt $((big_gib << 30)) ]; do
    cat "$work/corpus.tar" >>"$big/DatabaseArchive.dat"
  done
  truncate -s $((big_gib << 30)) "$big/DatabaseArchive.dat"
  echo last >"$big/CableBoxArchive1.dat"
  big_pack=$(rss "$build/vekcompress" AC "$big/")
  mv "$big/$archive" "$big/out/"
  big_restore=$(rss "$build/vekcompress" AD "$big/out/" "$archive")
  rm -rf "$big"
fi

size() { stat -c %s "$1"; }
awk -F, -v total="$total" -v cores="$cores" -v codec="$codec" \
  -v s_vek="$(size "$work/vek.z")" -v s_floor="$(size "$work/floor.z")" \
  -v s_gz="$(size "$work/corpus.tar.gz")" -v s_pall="$(size "$work/pall.gz")" \
  -v s_pb64="$(size "$work/pb64.gz")" -v s_scan="$(size "$work/scan/damaged.z")" -v s_z="$( [ -f "$work/zfloor.z" ] && size "$work/zfloor.z" || echo 0)" \
  -v rp="${peak[pack$cores]}" -v rr="${peak[restore$cores]}" -v rp256="${peak[pack256]}" \
  -v rr256="${peak[restore256]}" -v bp="$big_pack" -v br="$big_restore" -v gib="$big_gib" \
  -v busyon="${busy_rows[*]}" '
  { t[$1] = $2; busy[$1] = $3; order[++n] = $1 }
  function row(name, size,   mbs) {
    mbs = total / t[name] / 1e6
    printf "| %s | %.2f | %.1f | %.1f | %s |\n", name, t[name], mbs, busy[name], size == "" ? "" : sprintf("%d (%.2f)", size, total / size)
  }
  function ratio(a, b) { printf "| %s / %s | %.2f |\n", a, b, t[a] / t[b] }
  END {
    printf "Corpus: %.0f MiB in 13 files; %d cores; vekcompress block codec: %s. Medians.\n\n", total / 1048576, cores, codec
    print "| command | seconds | MB/s | CPUs busy | bytes (ratio) |"
    print "| --- | ---: | ---: | ---: | ---: |"
    sizes["vek AC all"] = s_vek; sizes["floor all"] = s_floor; sizes["gzip -9"] = s_gz
    sizes["pigz -9 all"] = s_pall; sizes["zlib floor all"] = s_z
    for (i = 1; i <= n; i++) row(order[i], sizes[order[i]])
    printf "| pigz -9 -b 64 -i (size only) | | | | %d (%.2f) |\n\n", s_pb64, total / s_pb64
    print "| ratio of times | value |"
    print "| --- | ---: |"
    ratio("vek AC all", "pigz -9 all"); ratio("vek AC 1", "floor 1"); ratio("vek AD all", "tar -I pigz")
    ratio("vek AC 2 cpus", "pigz -9 2 cpus"); ratio("vek AD 2 cpus", "tar pigz 2 cpus")
    ratio("vek AC all", "floor all"); ratio("vek AC 1", "gzip -9"); ratio("vek AC 1", "pigz -9 p1")
    ratio("vek AD all", "gzip -dc"); ratio("vek AD 1", "tar -I pigz")
    ratio("vek AT all", "pigz -t"); ratio("vek AL", "vek AT all"); ratio("vek AR all", "vek AD all")
    if ("zlib floor all" in t) ratio("floor all", "zlib floor all")
    printf "\n| CPUs | pack: cores busy | restore: cores busy |\n| ---: | ---: | ---: |\n"
    split(busyon, ks, " ")
    for (i = 1; i in ks; i++) {
      k = ks[i]
      printf "| %d | %.0f %% | %.0f %% |\n", k, 100 * busy["vek AC on " k] / k, 100 * busy["vek AD on " k] / k
    }
    printf "\nThe scan after damage: %.1f MB/s over a damaged archive of %d bytes\n", s_scan / t["vek AR scan"] / 1e6, s_scan
    printf "Archive size / pigz -9 -b 64 -i size: %.3f\n", s_vek / s_pb64
    printf "Peak RSS at %d threads: pack %.1f MiB, restore %.1f MiB; at 256 threads: pack %.1f MiB, restore %.1f MiB", cores, rp / 1024, rr / 1024, rp256 / 1024, rr256 / 1024
    if (gib > 0) printf "; with a %d GiB member: pack %.1f MiB, restore %.1f MiB", gib, bp / 1024, br / 1024
    print ""
  }' "$csv"
