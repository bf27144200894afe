#!/bin/bash
# pelorin-cli catalog beside the tools a user would pick instead, in one run:
# catalog add of a 1,000,000-file tree against pelorin-cli list of it, and the
# catalogue's bytes an entry against plocate's database; search of ten such
# volumes against plocate over the same 10,000,000 names; missing and
# duplicates of two volumes against sort + comm and sort | uniq -d over the
# name+size keys one a line. The tree is made once under $1/bench-data.
# CATALOG_BENCH_FILES sets the tree's size: 100,000 in make bench, 1,000,000
# in make bench-large (about five minutes, the tree made once in a minute).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
files=${CATALOG_BENCH_FILES:-100000}
data="$build/bench-data/catalog-$files"
tree="$data/tree"
runs=${CATALOG_BENCH_RUNS:-5}

if [ ! -f "$data/.complete" ]; then
  rm -rf "$data"
  mkdir -p "$data/prog"
  "$build/bench/gen_catalog_tree" "$tree" "$files"
  printf '%s\r\n' "$tree" >"$data/prog/Folders.txt"
  printf '[TestSection]\r\nkeishiki=True\r\nhiduke=1\r\nkakutyo=1\r\n' >"$data/prog/MyData.ini"
  touch "$data/.complete"
fi
out=$(mktemp -d)
cleanup() {
  for m in "$out"/ten/v*; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  rm -rf "$out"
}
trap cleanup EXIT
cat="$out/catalog.sqlite"

# mean wall seconds of command N of a hyperfine json export
mean() { perl -MJSON::PP -e 'local $/; open(my $f, "<", $ARGV[0]) or die; printf "%.6f", decode_json(<$f>)->{results}[$ARGV[1]]{mean};' "$1" "$2"; }

# label, the peer's name, then the commands, ours first: prints each mean and ours / peer
compare() {
  local label=$1 peer_name=$2
  shift 2
  hyperfine -N -i --warmup "${warmup:-1}" --runs "$runs" --style none ${prepare:+--prepare "$prepare"} --export-json "$out/h.json" \
    "$@" >/dev/null
  local ours peer
  ours=$(mean "$out/h.json" 0)
  printf '%-40s pelorin-cli %9.1f ms' "$label" "$(echo "$ours * 1000" | bc -l)"
  for ((i = 1; i < $#; i++)); do
    peer=$(mean "$out/h.json" "$i")
    printf ' | %s %9.1f ms (ratio %.2f)' "$peer_name" \
      "$(echo "$peer * 1000" | bc -l)" "$(echo "$ours / $peer" | bc -l)"
  done
  printf '\n'
}

peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'; }

entries=$(find "$tree" -mindepth 1 | wc -l)
echo "tree: $entries entries ($files files)"

# add against list: the same walk, and storing on top of it (into a new catalogue each time)
prepare="rm -f $cat $cat-wal $cat-shm" compare "add 1 volume" "pelorin-cli list" "$cli catalog add --catalog $cat --name v0 $tree" \
  "$cli list --settings $data/prog"
"$cli" catalog add --catalog "$cat" --name v0 "$tree" 2>/dev/null
compare "add again, replacing the volume" "" "$cli catalog add --catalog $cat --name v0 $tree"
bytes=$(stat -c %s "$cat")
updatedb -l 0 -U "$tree" -o "$out/one.plocate" 2>/dev/null || updatedb -l no -U "$tree" -o "$out/one.plocate"
pbytes=$(stat -c %s "$out/one.plocate")
printf 'catalogue size: %d bytes, %.1f an entry with its index | plocate %d bytes, %.1f an entry\n' \
  "$bytes" "$(echo "$bytes / $entries" | bc -l)" "$pbytes" "$(echo "$pbytes / $entries" | bc -l)"

# ten volumes of the tree; plocate over the same ten, bind-mounted where we may
for i in 1 2 3 4 5 6 7 8 9; do "$cli" catalog add --catalog "$cat" --name "v$i" "$tree" 2>/dev/null; done
mkdir -p "$out/ten"
ten_ok=1
for i in 0 1 2 3 4 5 6 7 8 9; do
  mkdir -p "$out/ten/v$i"
  mount --bind "$tree" "$out/ten/v$i" 2>/dev/null || ten_ok=0
done
if [ "$ten_ok" = 1 ]; then
  updatedb -l 0 --prune-bind-mounts no -U "$out/ten" -o "$out/ten.plocate"
  db="$out/ten.plocate"
  echo "plocate: 10 bind mounts of the tree, $(plocate -d "$db" -c /) paths"
else
  db="$out/one.plocate"
  echo "plocate: no bind mounts here, so its database holds the tree once (1/10 of the names)"
fi
cmp_search() {  # label, word, our options, plocate options
  compare "$1" plocate "$cli catalog search --catalog $cat $3 $2" "plocate -d $db -b $4 $2"
}
# A few milliseconds a run: five runs after one warm-up are mostly noise.
warmup=10 runs=$((runs * 20)) cmp_search "search --count 0012345 (10 vols)" 0012345 --count -c
cmp_search "search --count report (10 vols)" report --count -c
cmp_search "search first 100 of report (10 vols)" report "--limit 100" "-l 100"
cmp_search "search --count 写真 (2 chars)" 写真 --count -c
cmp_search "search --count 資 (1 char)" 資 --count -c
cmp_search "search first 100 of 資料 (2 chars)" 資料 "--limit 100" "-l 100"
for w in 写真 report; do
  printf 'peak memory, search --count %s: %d KB | plocate %d KB\n' "$w" \
    "$(peak_kb "$cli" catalog search --catalog "$cat" --count "$w")" "$(peak_kb plocate -d "$db" -b -c "$w")"
done
printf 'peak memory, search %s: %d KB\n' "report (every hit)" "$(peak_kb "$cli" catalog search --catalog "$cat" report)"

# missing and duplicates of two volumes against the keys one a line
for v in v0 v1; do find "$tree" -type f -printf '%f\t%s\n' >"$out/$v.keys"; done
compare "missing v0 --from v1" "sort + comm" "$cli catalog missing --catalog $cat --count v0 --from v1" \
  "bash -c 'LC_ALL=C sort $out/v0.keys >$out/a; LC_ALL=C sort $out/v1.keys >$out/b; LC_ALL=C comm -23 $out/a $out/b | wc -l'"
compare "duplicates of v0 and v1" "sort | uniq -d" "bash -c '$cli catalog duplicates --catalog $cat --volume v0 --volume v1 >/dev/null 2>&1'" \
  "bash -c 'LC_ALL=C sort $out/v0.keys $out/v1.keys | LC_ALL=C uniq -d | wc -l'"
