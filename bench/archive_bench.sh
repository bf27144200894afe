#!/bin/bash
# Archive entry counts: pelorin-cli list over 2,000 LZH, ZIP and RAR files
# (six of them with 10,000 entries), counts on against counts off.
set -euo pipefail
build=$(realpath "${1:-build}")
cli="$build/bin/pelorin-cli"
data="$build/bench-data/archives"
work="$build/bench-data/archive-run"

# The archives are written once and kept; the stamp says they are complete.
if [ ! -f "$data/.complete-2" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  "$build/bench/archive_bench_data" "$data"
  touch "$data/.complete-2"
fi

# Two program folders that differ only in UnCheck.
rm -rf "$work"
for counts in on off; do
  program="$work/$counts"
  mkdir -p "$program/out"
  printf '%s\r\n' "$data" >"$program/Folders.txt"
  {
    printf '[TestSection]\r\n'
    printf 'syutusaki=%s/out/\r\n' "$program"
    printf 'filena=list.txt\r\n'
    printf 'keishiki=True\r\n'
    printf 'kakutyo=1\r\n'
    printf 'UnCheck=%s\r\n' "$([ "$counts" = on ] && echo 1 || echo 0)"
  } >"$program/MyData.ini"
done

"$cli" list "$work/on" >/dev/null
echo "archives counted: $(grep -cE '^: (LZH|ZIP|RAR) +[0-9]+file' "$work/on/out/list.txt") of 2000"

# On one core too: libarchive dates DOS-time headers with mktime(), which
# holds one process-wide lock, so the counting scales little across cores.
hyperfine --warmup 2 --runs 15 --export-json "$work/result.json" \
  -n "counts on" "$cli list $work/on" \
  -n "counts off" "$cli list $work/off" \
  -n "counts on, one core" "taskset -c 0 $cli list $work/on" \
  -n "counts off, one core" "taskset -c 0 $cli list $work/off"

python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for cores in ("", ", one core"):
    on, off = r["counts on" + cores]["mean"], r["counts off" + cores]["mean"]
    print(f"cost per archive{cores or ', all cores'}: {(on - off) / 2000 * 1e6:.1f} us"
          f" (counts on {on * 1e3:.1f} ms, off {off * 1e3:.1f} ms, 2,000 archives)")
PY
