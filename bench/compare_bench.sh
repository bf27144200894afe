#!/bin/bash
# Comparison and extraction on two lists of 200,000 entry lines each, against
# what the same work costs with the tools a user has at hand: iconv (just
# reading the files) and grep -F -f (a multi-pattern search of the same names),
# and against the naive search (each name through the whole second list).
# BENCH_BIG=1 adds the comparison of two lists of 2,000,000 entry lines (about
# two minutes), made in a temporary folder, on all cores and on two, against
# iconv of both.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli=$build/bin/pelorin-cli
data=$build/bench-data
entries=200000
list1=$data/compare1.txt
list2=$data/compare2.txt
names=$data/compare-names.txt
keyword=写真
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Generated once; again only when the generator has changed.
mkdir -p "$data"
if [ ! -s "$names" ] || [ "$build/bench/gen_compare_lists" -nt "$names" ]; then
  echo "generating $entries entry lines per list under $data"
  "$build/bench/gen_compare_lists" $entries "$list1" "$list2" "$names"
fi
# The second list with one name on every entry line, as a list of many folders
# that each hold the same file: copies of a name must not slow the search.
same2=$data/compare2-one-name.txt
if [ ! -s "$same2" ] || [ "$list2" -nt "$same2" ]; then
  LC_ALL=C perl -pe 's/\*  [^\r\n]*/*  Thumbs.db/ if /^:/' "$list2" >"$same2"
fi
size1=$(stat -c %s "$list1")
size2=$(stat -c %s "$list2")
echo "lists: $list1 ($size1 bytes), $list2 ($size2 bytes); $(wc -l <"$names") names for grep"

csv=$out/times.csv
hyperfine -N --warmup 1 --runs 5 --export-csv "$csv" \
  -n "compare both" "$cli compare both $list1 $list2 $out/both.txt" \
  -n "compare only" "$cli compare only $list1 $list2 $out/only.txt" \
  -n "compare one name repeated" "$cli compare only $list1 $same2 $out/same.txt" \
  -n "extract" "$cli extract $list1 $keyword $out/extract.txt" \
  -n "iconv both lists" "iconv -f CP932 -t UTF-8 $list1 $list2 -o /dev/null" \
  -n "iconv list1" "iconv -f CP932 -t UTF-8 $list1 -o /dev/null" \
  -n "grep -F -f" "env LC_ALL=C grep -F -f $names $list2" \
  -n "naive, every 100th name" "$build/bench/naive_compare $list1 $list2 100"

# A command missing from hyperfine's export stops the script: a mean of 0 would pass any target.
mean() {
  local m
  m=$(awk -F, -v n="$1" 'NR > 1 && $1 == n { print $2 }' "$csv")
  [ -n "$m" ] || { echo "compare_bench: no timing for '$1'" >&2; exit 1; }
  echo "$m"
}
peak_kb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ { print $2 }'; }

both=$(mean "compare both")
only=$(mean "compare only")
same=$(mean "compare one name repeated")
extract=$(mean "extract")
iconv2=$(mean "iconv both lists")
iconv1=$(mean "iconv list1")
grep_f=$(mean "grep -F -f")
naive_line=$("$build/bench/naive_compare" "$list1" "$list2" 100)
naive=$(echo "$naive_line" | sed -E 's/.*all names: ([0-9.]+) s.*/\1/')
echo "$naive_line"

peak_both=$(peak_kb "$cli" compare both "$list1" "$list2" "$out/both.txt")
peak_only=$(peak_kb "$cli" compare only "$list1" "$list2" "$out/only.txt")
peak_extract=$(peak_kb "$cli" extract "$list1" "$keyword" "$out/extract.txt")
peak_grep=$(peak_kb env LC_ALL=C grep -F -f "$names" "$list2")
peak_iconv=$(peak_kb iconv -f CP932 -t UTF-8 "$list1" "$list2" -o /dev/null)

status=0
awk -v both="$both" -v only="$only" -v same="$same" -v extract="$extract" -v iconv2="$iconv2" -v iconv1="$iconv1" \
    -v grep_f="$grep_f" -v naive="$naive" -v size1="$size1" -v size2="$size2" \
    -v pb="$peak_both" -v po="$peak_only" -v pe="$peak_extract" -v pg="$peak_grep" -v pi="$peak_iconv" '
  function check(what, ok) { printf "  %-58s %s\n", what, ok ? "met" : "NOT MET"; failed += !ok }
  BEGIN {
    slower = both > only ? both : only
    printf "\nmean times: compare both %.3f s, only %.3f s, one name repeated %.3f s, extract %.3f s; iconv both %.3f s, list1 %.3f s; grep -F -f %.3f s; naive (extrapolated) %.1f s\n",
           both, only, same, extract, iconv2, iconv1, grep_f, naive
    printf "ratios: compare / iconv both %.2f, compare / grep -F -f %.2f, naive / compare %.0f, extract / iconv list1 %.2f\n",
           slower / iconv2, slower / grep_f, naive / slower, extract / iconv1
    limit = (4 * (size1 + size2) + 50 * 1048576) / 1024
    printf "peak memory (KB): compare both %d, only %d, extract %d; grep %d, iconv %d; limit %d\n", pb, po, pe, pg, pi, limit
    print "targets:"
    check("compare within 3x iconv of both files", slower <= 3 * iconv2)
    check("compare within 2x grep -F -f", slower <= 2 * grep_f)
    check("compare, one name repeated, within 3x iconv of both", same <= 3 * iconv2)
    check("compare at least 500x faster than the naive search", naive >= 500 * slower)
    check("extract within 2x iconv of its file", extract <= 2 * iconv1)
    check("peak memory under 4x the two files + 50 MB", pb < limit && po < limit && pe < limit)
    exit failed > 0
  }' || status=1

# ---- Two lists of 2,000,000 entry lines, made by the same generator.
[ "${BENCH_BIG:-0}" = 1 ] || exit $status
big=$(mktemp -d)
trap 'rm -rf "$out" "$big"' EXIT
big_entries=2000000
echo
echo "generating $big_entries entry lines per list under $big"
"$build/bench/gen_compare_lists" $big_entries "$big/1.txt" "$big/2.txt" "$big/names.txt"
rm "$big/names.txt"
big1=$(stat -c %s "$big/1.txt")
big2=$(stat -c %s "$big/2.txt")
echo "lists: $big1 and $big2 bytes"
# Each comparison is timed in one hyperfine call with iconv of both lists
# beside it, so that the two meet the machine equally busy.
paired() {  # mode, command prefix; prints the two means
  local csv=$big/times-$1-${2:+two}.csv
  hyperfine -N --warmup 1 --runs 5 --export-csv "$csv" \
    -n "compare $1${2:+ on 2 cores}" "$2 $cli compare $1 $big/1.txt $big/2.txt $big/$1.txt" \
    -n "iconv both lists${2:+ on 2 cores}" "$2 iconv -f CP932 -t UTF-8 $big/1.txt $big/2.txt -o /dev/null" >&2
  echo "$(mean "compare $1${2:+ on 2 cores}") $(mean "iconv both lists${2:+ on 2 cores}")"
}
two="taskset -c 0,1"
read -r both iconv_both < <(paired both "")
read -r only iconv_only < <(paired only "")
read -r both2 iconv_both2 < <(paired both "$two")
read -r only2 iconv_only2 < <(paired only "$two")
for m in "$both" "$iconv_both" "$only" "$iconv_only" "$both2" "$iconv_both2" "$only2" "$iconv_only2"; do
  [ -n "$m" ] || { echo "compare_bench: a timing of the 2,000,000-line case is missing" >&2; exit 1; }
done
peak_both=$(peak_kb "$cli" compare both "$big/1.txt" "$big/2.txt" "$big/both.txt")
peak_only=$(peak_kb "$cli" compare only "$big/1.txt" "$big/2.txt" "$big/only.txt")
peak_iconv=$(peak_kb iconv -f CP932 -t UTF-8 "$big/1.txt" "$big/2.txt" -o /dev/null)

awk -v both="$both" -v only="$only" -v ib="$iconv_both" -v io="$iconv_only" \
    -v both2="$both2" -v only2="$only2" -v ib2="$iconv_both2" -v io2="$iconv_only2" \
    -v size1="$big1" -v size2="$big2" -v pb="$peak_both" -v po="$peak_only" -v pi="$peak_iconv" '
  function check(what, ok) { printf "  %-58s %s\n", what, ok ? "met" : "NOT MET"; failed += !ok }
  BEGIN {
    printf "\nmean times, 2,000,000 lines, each beside iconv of both: compare both %.3f s (iconv %.3f s), only %.3f s (iconv %.3f s); on two cores: both %.3f s (iconv %.3f s), only %.3f s (iconv %.3f s)\n",
           both, ib, only, io, both2, ib2, only2, io2
    printf "ratios to iconv of both: both %.2f, only %.2f; on two cores: both %.2f, only %.2f\n",
           both / ib, only / io, both2 / ib2, only2 / io2
    limit = (1.2 * (size1 + size2) + 50 * 1048576) / 1024
    printf "peak memory (KB): compare both %d, only %d; iconv %d; limit %d (%.2f and %.2f times the two files)\n",
           pb, po, pi, limit, pb * 1024 / (size1 + size2), po * 1024 / (size1 + size2)
    print "targets:"
    check("compare both and only within 1.2x iconv of both files", both <= 1.2 * ib && only <= 1.2 * io)
    check("the same on two cores within 2x", both2 <= 2 * ib2 && only2 <= 2 * io2)
    check("peak memory under 1.2x the two files + 50 MB", pb < limit && po < limit)
    exit failed > 0
  }' || status=1
exit $status
