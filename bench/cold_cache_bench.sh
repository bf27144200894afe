#!/bin/bash
# pelorin-cli list on a cold cache: a 500,000-entry tree on the local disk
# (50 x 10 folders of 1,000 files), the page cache and the file system's
# caches dropped before every run, against fdfind -uu and gdu -n -p (du -s
# once); medians of COLD_BENCH_RUNS runs on all cores and on two (taskset),
# the ratio to the better of fd and gdu, and the most threads pelorin-cli
# ran (its workers grow where the calls wait), the CPU time of its median run
# (on a cold cache nearly all of it the kernel's, reading and looking up
# each inode) and the floor walk (bench/min_walk: openat, getdents64 and
# fstatat of every entry, nothing else) beside it, which no walk that sizes
# every file beats. COLD_BENCH_THREADS="1 2 4 8" adds a line per --threads
# count on all cores. Needs the right to drop the caches (root); skips with
# a word elsewhere.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
runs=${COLD_BENCH_RUNS:-3}
sweep=${COLD_BENCH_THREADS:-}
floor="$build/bench/min_walk"
data="$build/bench-data/cold"
# shellcheck source=bench/bench_lib.sh
. "$(dirname "$0")/bench_lib.sh"

if [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "cold cache: skipped (the page cache cannot be dropped here: needs root)"
  exit 0
fi

if [ ! -f "$data/.complete" ]; then
  rm -rf "$data"
  perl -e '
    my ($root) = @ARGV;
    for my $t (0 .. 49) { for my $s (0 .. 9) {
      my $d = sprintf("%s/tree/Top%02d/Sub%02d", $root, $t, $s);
      system("mkdir", "-p", $d) == 0 or die;
      for my $i (0 .. 999) {
        my $p = sprintf("%s/f%04d%s", $d, $i, $i % 4 ? ".dat" : ".JPG");
        open(my $f, ">", $p) or die "$p: $!"; print $f "x" x ($i % 7 * 100); close $f;
      }
    } }' "$data"
  sync
  touch "$data/.complete"
fi
tree="$data/tree"
mkdir -p "$data/prog" "$data/out"
printf '%s\r\n' "$tree" >"$data/prog/Folders.txt"
printf '[TestSection]\r\nkeishiki=True\r\nhiduke=1\r\nkakutyo=1\r\nsyutusaki=%s/\r\nfilena=list.txt\r\n' \
  "$data/out" >"$data/prog/MyData.ini"

drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
now() { date +%s.%N; }
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file" "$cpu_file.run"' EXIT
# median SECONDS of $runs cold runs of "$@"; the user and system seconds of
# that run go to $cpu_file
cold_median() {
  local runs_seen=() i start
  for ((i = 0; i < runs; i++)); do
    drop
    start=$(now)
    /usr/bin/time -f '%U %S' -o "$cpu_file.run" "$@" >/dev/null 2>&1 || true
    runs_seen+=("$(echo "$(now) - $start" | bc -l) $(tail -n 1 "$cpu_file.run")")
  done
  printf '%s\n' "${runs_seen[@]}" | sort -g | awk -v out="$cpu_file" '
    {wall[NR] = $1; cpu[NR] = sprintf("%.2f s user + %.2f s system", $2, $3)}
    END {m = int((NR + 1) / 2); printf "%.3f", wall[m]; print cpu[m] > out}'
}

echo "cold cache: $(find "$tree" | wc -l) entries, $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
for cpus in "" "0,1"; do
  prefix=()
  label="all cores"
  if [ -n "$cpus" ]; then prefix=(taskset -c "$cpus"); label="two cores"; fi
  ours=$(cold_median "${prefix[@]}" "$cli" list --settings "$data/prog")
  cpu=$(cat "$cpu_file")
  drop
  threads=$(most_threads "${prefix[@]}" "$cli" list --settings "$data/prog")
  line="$(printf 'cold cache, %-9s pelorin %6.3f s (%s threads at most, CPU %s)' "$label" "$ours" "$threads" "$cpu")"
  if [ -x "$floor" ]; then
    low=$(cold_median "${prefix[@]}" "$floor" "$tree")
    line="$line  floor walk $low s (CPU $(cat "$cpu_file"))"
  fi
  time_peers cold_median "$tree" "${prefix[@]}"
  line="$line$peers"
  if [ -z "$cpus" ]; then
    drop
    start=$(now); du -s "$tree" >/dev/null 2>&1 || true
    line="$line  du $(printf '%.3f' "$(echo "$(now) - $start" | bc -l)") s (once)"
  fi
  [ -n "$best" ] && line="$line  ratio to the better of fd and gdu $(printf '%.2f' "$(echo "$ours / $best" | bc -l)")"
  echo "$line"
done

for n in $sweep; do
  ours=$(cold_median "$cli" list --threads "$n" --settings "$data/prog")
  printf 'cold cache, --threads %-3s pelorin %6.3f s (CPU %s)\n' "$n" "$ours" "$(cat "$cpu_file")"
done
