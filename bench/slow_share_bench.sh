#!/bin/bash
# pelorin-cli list on a slow share against fdfind -uu, gdu -n -p and du -s:
# bench/slowfs in front of three trees (5 x 500 folders x 4 files, one folder
# of 2,000 files, 100 ZIPs) with 0.2 ms and 2 ms added to every call and
# nothing cached by the kernel; medians of SLOW_BENCH_RUNS runs (du once), the
# ratios to the best peer, and the calls the share saw and the most in flight;
# each on all cores and on two (taskset: the share itself runs on any). The
# cold-cache walk of a local tree is cold_cache_bench.sh. Needs /dev/fuse and
# libfuse 3; skips with a word elsewhere.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
slowfs="$build/bench/slowfs"
runs=${SLOW_BENCH_RUNS:-3}
data="$build/bench-data/slow-share"

if [ ! -x "$slowfs" ] || [ ! -c /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
  echo "slow share: skipped (needs /dev/fuse, fusermount3 and bench/slowfs built with libfuse 3)"
  exit 0
fi
# shellcheck source=bench/bench_lib.sh
. "$(dirname "$0")/bench_lib.sh"

make_trees() {
  rm -rf "$data"
  mkdir -p "$data/tree" "$data/flat" "$data/zips"
  perl -e '
    my ($root) = @ARGV;
    for my $t (1 .. 5) { for my $f (1 .. 500) {
      my $d = sprintf("%s/tree/top%d/folder%03d", $root, $t, $f);
      system("mkdir", "-p", $d) == 0 or die;
      for my $i (1 .. 4) { open(my $h, ">", "$d/file$i.dat") or die; print $h "x" x ($i * 100); close $h }
    } }
    for my $i (1 .. 2000) { open(my $h, ">", sprintf("%s/flat/photo%04d.jpg", $root, $i)) or die; print $h "y" x 512; close $h }
  ' "$data"
  mkdir -p "$data/zips-all"
  "$build/bench/archive_bench_data" "$data/zips-all" >/dev/null
  find "$data/zips-all" -maxdepth 1 -name '*.zip' | sort | head -100 | while read -r z; do mv "$z" "$data/zips/"; done
  rm -rf "$data/zips-all"
  for t in tree flat zips; do
    mkdir -p "$data/prog-$t"
    printf '%s\r\n' "$data/mnt/$t" >"$data/prog-$t/Folders.txt"
    counts=0; [ "$t" = zips ] && counts=1
    printf '[TestSection]\r\nkeishiki=True\r\nhiduke=1\r\nkakutyo=1\r\nUnCheck=%s\r\nsyutusaki=%s/\r\nfilena=list.txt\r\n' \
      "$counts" "$data/out-$t" >"$data/prog-$t/MyData.ini"
    mkdir -p "$data/out-$t"
  done
  touch "$data/.complete"
}
[ -f "$data/.complete" ] || make_trees

mnt="$data/mnt"
mkdir -p "$mnt"
fs_pid=""
unmount() {
  if mountpoint -q "$mnt"; then fusermount3 -u "$mnt" || true; fi
  [ -n "$fs_pid" ] && wait "$fs_pid" 2>/dev/null || true
  fs_pid=""
}
trap unmount EXIT

now() { date +%s.%N; }
# median SECONDS of running "$@" $runs times
median() {
  local times=() i start
  for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    times+=("$(echo "$(now) - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'
}
stats() { cat "$mnt/.slowfs-stats"; }

for latency_us in 200 2000; do
  "$slowfs" "$data" "$mnt" "$latency_us" &
  fs_pid=$!
  for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
  for t in tree flat zips; do
    for cpus in "" "0,1"; do
      prefix=()
      cores="all cores"
      if [ -n "$cpus" ]; then prefix=(taskset -c "$cpus"); cores="two cores"; fi
      stats >/dev/null
      ours=$(median "${prefix[@]}" "$cli" list --settings "$data/prog-$t")
      calls=$(stats)
      line="$(printf '%-5s %5.1f ms/call, %-9s pelorin %7.3f s (%s)' "$t" "$(echo "$latency_us / 1000" | bc -l)" \
        "$cores" "$ours" "$calls")"
      time_peers median "$mnt/$t" "${prefix[@]}"
      line="$line$peers"
      if [ "$t" != zips ] && [ -z "$cpus" ]; then
        start=$(now); du -s "$mnt/$t" >/dev/null 2>&1 || true
        line="$line  du $(printf '%.3f' "$(echo "$(now) - $start" | bc -l)") s (once)"
      fi
      [ -n "$best" ] && line="$line  ratio to best peer $(printf '%.2f' "$(echo "$ours / $best" | bc -l)")"
      echo "$line"
    done
  done
  unmount
done
