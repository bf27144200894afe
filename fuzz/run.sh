#!/bin/bash
# make fuzz: runs every libFuzzer program of BUILD/bin-fuzz at once for
# SECONDS each, from its committed corpus. New inputs go to BUILD/corpus/NAME,
# a crashing input to BUILD/crashes/ (copy it into fuzz/corpus/NAME to keep it
# as a regression case); the executions of each run are printed at the end.
set -u
build=${1:?build folder}
seconds=${2:-180}
src=$(cd "$(dirname "$0")" && pwd)
status=0
pids=()
names=()
for program in "$build"/bin-fuzz/*_fuzz; do
  name=$(basename "$program")
  mkdir -p "$build/corpus/$name" "$build/crashes" "$build/logs"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$name-" "$build/corpus/$name" "$src/corpus/$name" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  name=${names[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$')
  echo "$name: ${runs:-?} executions, $result (log: $build/logs/$name.log)"
done
ls "$build"/crashes/* 2>/dev/null && echo "crashing inputs above" && status=1
exit $status
