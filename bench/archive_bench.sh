#!/bin/bash
# Archive entry counts: pelorin-cli list over 2,000 LZH, ZIP and RAR files
# (six of them with 10,000 entries), counts on against counts off, on all
# cores, on two and on one; prints the cost per archive and the speed-up,
# and the part of it a run with counts pays before counting (an empty folder).
# Then the peak memory of counting one ZIP of 2,000,000 entries, and sixteen
# of them (hard links to it) at once.
set -euo pipefail
build=$(realpath "${1:-build}")
cli="$build/bin/pelorin-cli"
data="$build/bench-data/archives"
# The settings and the list are written where a flush to disk costs nothing
# (the runs replace them atomically, with fsync), so that other jobs' disk
# traffic stays out of the difference between counts on and off.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$build/bench-data"
work=$(mktemp -d "$shm/archive-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The archives are written once and kept; the stamp says they are complete.
if [ ! -f "$data/.complete-2" ]; then
  rm -rf "$data"
  mkdir -p "$data"
  "$build/bench/archive_bench_data" "$data"
  touch "$data/.complete-2"
fi

big="$build/bench-data/big-zip"
if [ ! -f "$big/.complete-1" ]; then
  rm -rf "$big"
  mkdir -p "$big/one" "$big/sixteen"
  "$build/bench/archive_bench_data" --zip "$big/one/big.zip" 2000000
  for i in $(seq -w 1 16); do ln "$big/one/big.zip" "$big/sixteen/big$i.zip"; done
  touch "$big/.complete-1"
fi

# An empty folder: what a run with counts costs before it counts anything
# (the check of the archive readers loads libarchive), at every core count.
empty="$build/bench-data/empty"
mkdir -p "$empty"

# Program folders that differ only in UnCheck and the folder listed.
for counts in on off one sixteen on-empty off-empty; do
  program="$work/$counts"
  folder=$data
  case $counts in one | sixteen) folder="$big/$counts" ;; *-empty) folder=$empty ;; esac
  mkdir -p "$program/out"
  printf '%s\r\n' "$folder" >"$program/Folders.txt"
  {
    printf '[TestSection]\r\n'
    printf 'syutusaki=%s/out/\r\n' "$program"
    printf 'filena=list.txt\r\n'
    printf 'keishiki=True\r\n'
    printf 'kakutyo=1\r\n'
    printf 'UnCheck=%s\r\n' "$(case $counts in off*) echo 0 ;; *) echo 1 ;; esac)"
  } >"$program/MyData.ini"
done

"$cli" list --settings "$work/on" >/dev/null
echo "archives counted: $(grep -cE '^: (LZH|ZIP|RAR) +[0-9]+file' "$work/on/out/list.txt") of 2000"

# All cores against one and two (taskset): the counting work is spread over
# the workers archive by archive, so it should shrink with every core. The
# commands take turns in short rounds, so that a busy spell of the
# machine falls on all of them alike; medians over all rounds. The empty
# folder shows the part of the difference made before any archive is counted.
cores=$(nproc)
rounds=${ARCHIVE_BENCH_ROUNDS:-6}
for round in $(seq "$rounds"); do
  hyperfine --style none --warmup 1 --runs 3 --export-json "$work/round-$round.json" \
    -n "counts on" "$cli list --settings $work/on" \
    -n "counts off" "$cli list --settings $work/off" \
    -n "counts on, two cores" "taskset -c 0,1 $cli list --settings $work/on" \
    -n "counts off, two cores" "taskset -c 0,1 $cli list --settings $work/off" \
    -n "counts on, one core" "taskset -c 0 $cli list --settings $work/on" \
    -n "counts off, one core" "taskset -c 0 $cli list --settings $work/off" \
    -n "empty, counts on" "$cli list --settings $work/on-empty" \
    -n "empty, counts off" "$cli list --settings $work/off-empty" \
    -n "empty, counts on, one core" "taskset -c 0 $cli list --settings $work/on-empty" \
    -n "empty, counts off, one core" "taskset -c 0 $cli list --settings $work/off-empty" \
    > /dev/null 2> >(grep -v -e '^ *Warning:' -e '^ *$' >&2)
done

python3 - "$cores" "$work"/round-*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[2:]:
    for x in json.load(open(path))["results"]:
        times.setdefault(x["command"], []).extend(x["times"])
r = {command: statistics.median(t) for command, t in times.items()}
runs = len(times["counts on"])
cost = {}
for cores, label in (("", f"all {sys.argv[1]} cores"), (", two cores", "two cores"), (", one core", "one core")):
    on, off = r["counts on" + cores], r["counts off" + cores]
    cost[cores] = (on - off) / 2000
    print(f"cost per archive, {label}: {cost[cores] * 1e6:.1f} us"
          f" (medians of {runs}: counts on {on * 1e3:.1f} ms, off {off * 1e3:.1f} ms, 2,000 archives)")
print(f"all cores against one core: {cost[', one core'] / cost['']:.2f} times faster"
      f" (two cores: {cost[', one core'] / cost[', two cores']:.2f})")
# The part of the difference that is no counting: a run with counts on an
# empty folder against one without.
fixed = {c: r["empty, counts on" + c] - r["empty, counts off" + c] for c in ("", ", one core")}
print(f"of that, before any archive (empty folder, counts on against off): {fixed[''] * 1e3:.1f} ms on all cores,"
      f" {fixed[', one core'] * 1e3:.1f} ms on one; the counting beside it:"
      f" {(cost[', one core'] - fixed[', one core'] / 2000) / (cost[''] - fixed[''] / 2000):.2f} times faster")
PY

# Peak resident memory and wall time of one run (GNU time).
peak() {
  /usr/bin/time -f '%M %e' "$cli" list --settings "$1" 2>&1 >/dev/null | tail -1
}
for counts in one sixteen; do
  read -r kb seconds < <(peak "$work/$counts")
  label="one ZIP"
  [ "$counts" = sixteen ] && label="sixteen ZIPs at once"
  echo "peak memory, $label of 2,000,000 entries: $((kb / 1024)) MB in $seconds s"
done
