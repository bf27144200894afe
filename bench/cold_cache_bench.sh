#!/bin/bash
# pelorin-cli list on a cold cache: a 500,000-entry tree on the local disk
# (50 x 10 folders of 1,000 files), the page cache and the file system's
# caches dropped before every run, against fdfind -uu and gdu -n -p (du -s
# once); medians of COLD_BENCH_RUNS runs on all cores and on two (taskset),
# the ratio to the better of fd and gdu, and the most threads pelorin-cli
# ran (its workers grow where the calls wait). Needs the right to drop the
# caches (root); skips with a word elsewhere.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
runs=${COLD_BENCH_RUNS:-3}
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
# median SECONDS of $runs cold runs of "$@"
cold_median() {
  local times=() i start
  for ((i = 0; i < runs; i++)); do
    drop
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    times+=("$(echo "$(now) - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {printf "%.3f", a[int((NR+1)/2)]}'
}

echo "cold cache: $(find "$tree" | wc -l) entries, $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
for cpus in "" "0,1"; do
  prefix=()
  label="all cores"
  if [ -n "$cpus" ]; then prefix=(taskset -c "$cpus"); label="two cores"; fi
  ours=$(cold_median "${prefix[@]}" "$cli" list --settings "$data/prog")
  drop
  threads=$(most_threads "${prefix[@]}" "$cli" list --settings "$data/prog")
  line="$(printf 'cold cache, %-9s pelorin %6.3f s (%s threads at most)' "$label" "$ours" "$threads")"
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
