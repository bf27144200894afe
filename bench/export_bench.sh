#!/bin/bash
# pelorin-cli catalog export of a 1,000,000-entry catalogue to CSV, JSON Lines
# and the page, beside sqlite3 -csv dumping the same entries from a plain
# table of one row each (the catalogue packs its entries many to a row, which
# sqlite3 cannot read; the table is made once from our own CSV); then the page in
# headless chromium (bench/page_bench.mjs: drawn, search ready, each keystroke
# of a few searches, memory), from the times the page reports itself.
# Both sides write to standard output into a file in memory (/dev/shm where
# there is one), so that the disk's write-back does not decide; the -o FILE
# form, which also syncs the file to disk, is shown once beside.
# EXPORT_BENCH_ENTRIES=N for another size (the catalogue is made once).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/pelorin-cli"
count=${EXPORT_BENCH_ENTRIES:-1000000}
runs=${EXPORT_BENCH_RUNS:-5}
data="$build/bench-data/export"
catalog="$data/catalog-$count.sqlite"
mkdir -p "$data"
[ -f "$catalog" ] || "$build/bench/gen_catalog" "$catalog" "$count"
rows="$data/rows-$count.sqlite"
if [ ! -f "$rows" ]; then
  "$cli" catalog export --catalog "$catalog" --format csv >"$data/rows.csv"
  sqlite3 "$rows.part" ".import --csv $data/rows.csv entries"
  rm -f "$data/rows.csv"
  mv "$rows.part" "$rows"
fi
if [ -d /dev/shm ] && [ -w /dev/shm ]; then out=$(mktemp -d /dev/shm/export-bench.XXXXXX); else out=$(mktemp -d "$data/run.XXXXXX"); fi
trap 'rm -rf "$out"' EXIT

# shellcheck source=bench/bench_lib.sh
. "$(dirname "$0")/bench_lib.sh"

query="SELECT * FROM entries"
hyperfine --warmup 1 --runs "$runs" --style none --export-json "$out/times.json" \
  "sqlite3 -csv '$rows' '$query' > '$out/sqlite.csv'" \
  "'$cli' catalog export --catalog '$catalog' --format csv > '$out/out.csv'" \
  "'$cli' catalog export --catalog '$catalog' --format jsonl > '$out/out.jsonl'" \
  "'$cli' catalog export --catalog '$catalog' --format html > '$out/out.html'" >/dev/null 2>&1
read -r peer_wall peer_cpu < <(stats "$out/times.json" 0)
echo "export: $count entries, $(nproc) processors"
printf '%-34s %8.0f ms wall %8.0f ms cpu %7.1f MB\n' "sqlite3 -csv, the same rows" \
  "$(perl -e "print $peer_wall*1000")" "$(perl -e "print $peer_cpu*1000")" \
  "$(perl -e "print $(stat -c %s "$out/sqlite.csv")/1e6")"
i=1
for form in csv jsonl html; do
  read -r wall cpu < <(stats "$out/times.json" $i)
  bytes=$(stat -c %s "$out/out.$form")
  printf '%-34s %8.0f ms wall %8.0f ms cpu %7.1f MB   ours/sqlite3: wall %.2f cpu %.2f' \
    "pelorin-cli catalog export $form" "$(perl -e "print $wall*1000")" "$(perl -e "print $cpu*1000")" \
    "$(perl -e "print $bytes/1e6")" "$(perl -e "print $wall/$peer_wall")" "$(perl -e "print $cpu/$peer_cpu")"
  [ $form = html ] && printf ', %.1f bytes an entry' "$(perl -e "print $bytes/$count")"
  printf '\n'
  i=$((i + 1))
done
synced_start=$(date +%s%N)
"$cli" catalog export --catalog "$catalog" --format csv -o "$data/synced.csv" 2>/dev/null
rm -f "$data/synced.csv"
printf '%-34s %8.0f ms wall (into the build folder, synced)\n' "... csv -o FILE" \
  "$(perl -e "print(($(date +%s%N) - $synced_start) / 1e6)")"
printf 'peak memory: csv %d KB, jsonl %d KB, html %d KB, sqlite3 %d KB\n' \
  "$(peak_kb "$cli" catalog export --catalog "$catalog" --format csv)" \
  "$(peak_kb "$cli" catalog export --catalog "$catalog" --format jsonl)" \
  "$(peak_kb "$cli" catalog export --catalog "$catalog" --format html)" \
  "$(peak_kb sqlite3 -csv "$rows" "$query")"

page_tools="$(dirname "$0")/../catalog/export_page/node_modules/playwright-core"
if [ -x "${CHROMIUM:-/usr/bin/chromium}" ] && command -v node >/dev/null && [ -d "$page_tools" ]; then
  node "$(dirname "$0")/page_bench.mjs" "$out/out.html"
else
  echo "page: skipped (chromium, node or playwright-core missing; make deps installs them)"
fi
