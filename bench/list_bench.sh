#!/bin/bash
# pelorin-cli list against du, gdu and find on a 300,000-file tree and a
# 50,000-file folder, warm, on all cores and on two; prints the ratios, the
# CPU times and the peak memory. The trees are made once under $1/bench-data.
# The tree is also walked by bench/min_walk (open, getdents64 and fstatat per
# folder, as many threads), the floor any walk of it can reach.
# BENCH_BIG=1 adds one folder of 1,000,000 files (about a minute to make, in
# a temporary folder removed afterwards) against find -printf and ls -f, and
# a tree of 3,000,000 files in 30,000 folders (as long again) listed at every
# level against one level, with its peak memory.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
data="$build/bench-data/list"
runs=${LIST_BENCH_RUNS:-10}

make_trees() {
  rm -rf "$data"
  mkdir -p "$data"
  # 20 subfolders, nested 1 to 6 levels, three branches a level; the first one
  # holds a third of all files, so one subfolder outweighs the rest.
  perl -e '
    use strict;
    my ($root, $files_total) = @ARGV;
    srand(7);
    my $made = 0;
    sub file { my ($path) = @_;
      open(my $f, ">", $path) or die "$path: $!"; close $f;
      truncate($path, int(rand(1 << 20))) or die; $made++; }
    for my $s (0 .. 19) {
      my $depth = 1 + $s % 6;
      my @folders = ("$root/tree/Sub" . sprintf("%02d", $s));
      my @level = @folders;
      for my $d (2 .. $depth) {
        my @next;
        for my $p (@level) { push @next, map { "$p/level${d}_$_" } 0 .. 2 }
        push @folders, @next;
        @level = @next;
      }
      my $share = $s == 0 ? int($files_total / 3) : int($files_total * 2 / 3 / 19);
      for my $p (@folders) { system("mkdir", "-p", $p) == 0 or die }
      for my $i (0 .. $share - 1) {
        my $p = $folders[$i % @folders];
        file(sprintf("%s/File_%06d%s", $p, $i, ($i % 3 ? ".dat" : ".TXT")));
      }
    }
    mkdir "$root/flat" or die;
    for my $i (0 .. 49999) { file(sprintf("%s/flat/Photo_%05d%s", $root, $i, ($i % 2 ? ".jpg" : ".Raw"))) }
    print STDERR "made $made files\n";
  ' "$data" 300000
  for target in tree flat; do
    mkdir -p "$data/prog-$target"
    printf '%s\r\n' "$data/$target" >"$data/prog-$target/Folders.txt"
    # TXT form, dates and extensions shown: the fields find and du print too.
    printf '[TestSection]\r\nkeishiki=True\r\nhiduke=1\r\nkakutyo=1\r\n' >"$data/prog-$target/MyData.ini"
  done
  touch "$data/.complete"
}

[ -f "$data/.complete" ] || make_trees
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# shellcheck source=bench/bench_lib.sh
. "$(dirname "$0")/bench_lib.sh"

compare() {  # label, cpus ("" = all), then the commands, ours first
  local label=$1 cpus=$2
  shift 2
  local prefix=()
  [ -n "$cpus" ] && prefix=(taskset -c "$cpus")
  local cmds=()
  for c in "$@"; do cmds+=("${prefix[*]} $c"); done
  hyperfine -N --warmup "${warmup:-3}" --runs "$runs" --style none --export-json "$out/$label.json" "${cmds[@]}" >/dev/null
  read -r ours_wall ours_cpu < <(stats "$out/$label.json" 0)
  printf '%-24s %-34s %9.1f ms wall %9.1f ms cpu\n' "$label" "pelorin-cli list" \
    "$(perl -e "print $ours_wall*1000")" "$(perl -e "print $ours_cpu*1000")"
  local i=1
  for c in "${@:2}"; do
    read -r wall cpu < <(stats "$out/$label.json" $i)
    c=${c##*/bench/}
    printf '%-24s %-34s %9.1f ms wall %9.1f ms cpu   ours/this: wall %.2f  cpu %.2f\n' "$label" "${c%% *}" \
      "$(perl -e "print $wall*1000")" "$(perl -e "print $cpu*1000")" \
      "$(perl -e "print $ours_wall/$wall")" "$(perl -e "print $ours_cpu/$cpu")"
    i=$((i + 1))
  done
}

echo "list: $(nproc) processors; tree $(find "$data/tree" -type f | wc -l) files, flat $(ls "$data/flat" | wc -l) files"
for cpus in "" "0,1"; do
  tag=${cpus:+2 cores}
  tag=${tag:-all cores}
  compare "tree, $tag" "$cpus" "$cli list --settings $data/prog-tree" "du -b -d1 $data/tree" "gdu -n -p -a $data/tree" \
    "$build/bench/min_walk $data/tree"
  compare "flat, $tag" "$cpus" "$cli list --settings $data/prog-flat" "find $data/flat -printf '%s %T@ %p\n'"
done

for target in tree flat; do
  list_bytes=$(stat -c %s "$data/prog-$target/list.txt")
  ours=$(peak_kb "$cli" list --settings "$data/prog-$target")
  limit=$(( (3 * list_bytes + 50 * 1024 * 1024) / 1024 ))
  printf 'peak memory, %s: pelorin-cli %d KB (list %d bytes, limit %d KB)' "$target" "$ours" "$list_bytes" "$limit"
  if [ "$target" = tree ]; then
    printf ', du %d KB, gdu %d KB\n' "$(peak_kb du -b -d1 "$data/tree")" "$(peak_kb gdu -n -p -a "$data/tree")"
  else
    printf ', find %d KB\n' "$(peak_kb find "$data/flat" -printf '%s %T@ %p\n')"
  fi
done

# The workers grow only where the calls wait: on a warm disk the walk keeps
# one per usable core (the process's threads are those and the main thread).
for cpus in "" "0,1"; do
  prefix=()
  [ -n "$cpus" ] && prefix=(taskset -c "$cpus")
  printf 'threads at most, tree, warm, %s usable cores: pelorin-cli %s\n' \
    "$("${prefix[@]}" nproc)" "$(most_threads "${prefix[@]}" "$cli" list --settings "$data/prog-tree")"
done

# Lists of every level, and exclusions: each as a ratio to the plain list in
# the same run. The litter tree holds 200 album folders of 500 photos, each
# with an @eaDir of 500 thumbnails beside them, as a Synology share has.
compare "tree, every level" "" "$cli list --settings $data/prog-tree --all-levels" \
  "$cli list --settings $data/prog-tree"
ours=$(peak_kb "$cli" list --settings "$data/prog-tree" --all-levels)
list_bytes=$(stat -c %s "$data/prog-tree/list.txt")
printf 'peak memory, tree, every level: pelorin-cli %d KB (list %d bytes, limit list + 30 MB = %d KB)\n' \
  "$ours" "$list_bytes" $(( (list_bytes + 30 * 1024 * 1024) / 1024 ))
if [ ! -f "$data/litter/.complete" ]; then
  rm -rf "$data/litter"
  perl -e '
    for my $d (0 .. 199) {
      my $p = sprintf("%s/album%03d", $ARGV[0], $d);
      system("mkdir", "-p", "$p/\@eaDir") == 0 or die;
      for my $f (0 .. 499) {
        for my $name (sprintf("%s/IMG_%04d.jpg", $p, $f), sprintf("%s/\@eaDir/IMG_%04d.jpg_THUMB_M.jpg", $p, $f)) {
          open(my $h, ">", $name) or die "$name: $!"; close $h;
        }
      }
    }' "$data/litter"
  touch "$data/litter/.complete"
fi
compare "litter tree, no litter" "" "$cli list --no-settings --txt -o $out/litter.txt --exclude-litter $data/litter" \
  "$cli list --no-settings --txt -o $out/litter.txt $data/litter"

[ "${BENCH_BIG:-0}" = 1 ] || exit 0

# One folder of 1,000,000 files, in a temporary folder of its own.
big=$(mktemp -d "${TMPDIR:-/tmp}/pelorin-big.XXXXXX")
trap 'rm -rf "$out" "$big"' EXIT
echo "making 1,000,000 files in $big/folder"
"$build/bench/gen_big_folder" "$big/folder" 1000000
mkdir -p "$big/prog"
printf '%s\r\n' "$big/folder" >"$big/prog/Folders.txt"
printf '[TestSection]\r\nsyutusaki=%s/prog/\r\nkeishiki=True\r\nhiduke=1\r\nkakutyo=1\r\n' "$big" >"$big/prog/MyData.ini"
runs=${LIST_BENCH_BIG_RUNS:-5}
warmup=2
for cpus in "" "0,1"; do
  tag=${cpus:+2 cores}
  tag=${tag:-all cores}
  compare "1M folder, $tag" "$cpus" "$cli list --settings $big/prog" "find $big/folder -maxdepth 1 -printf '%s %T@\n'" \
    "ls -f $big/folder"
done
list_bytes=$(stat -c %s "$big/prog/list.txt")
ours=$(peak_kb "$cli" list --settings "$big/prog")
limit=$(( (list_bytes + 30 * 1024 * 1024) / 1024 ))
printf 'peak memory, 1M folder: pelorin-cli %d KB (list %d bytes, limit list + 30 MB = %d KB), find %d KB\n' \
  "$ours" "$list_bytes" "$limit" "$(peak_kb find "$big/folder" -maxdepth 1 -printf '%s %T@\n')"
compare "1M folder, every level" "" "$cli list --settings $big/prog --all-levels" "$cli list --settings $big/prog"
printf 'peak memory, 1M folder, every level: pelorin-cli %d KB (limit list + 30 MB = %d KB)\n' \
  "$(peak_kb "$cli" list --settings "$big/prog" --all-levels)" "$limit"

# A tree of 3,000,000 files, in the same temporary folder: every level against
# one level, and the peak of every level against the bound of its list + 30 MB.
rm -rf "$big/folder"
echo "making 3,000,000 files in $big/tree"
"$build/bench/gen_catalog_tree" "$big/tree" 3000000
runs=${LIST_BENCH_BIG_RUNS:-5}
compare "3M tree, every level" "" "$cli list --no-settings --txt --dates --ext --all-levels -o $big/tree.txt $big/tree" \
  "$cli list --no-settings --txt --dates --ext -o $big/tree.txt $big/tree"
ours=$(peak_kb "$cli" list --no-settings --txt --dates --ext --all-levels -o "$big/tree.txt" "$big/tree")
list_bytes=$(stat -c %s "$big/tree.txt")
printf 'peak memory, 3M tree, every level: pelorin-cli %d KB (list %d bytes, limit list + 30 MB = %d KB)\n' \
  "$ours" "$list_bytes" $(( (list_bytes + 30 * 1024 * 1024) / 1024 ))
