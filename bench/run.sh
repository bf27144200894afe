#!/bin/bash
# Runs every benchmark script of this folder against the build in $1.
set -e
build=${1:-build}
cd "$(dirname "$0")/.."
shopt -s nullglob
scripts=(bench/*_bench.sh)
if [ ${#scripts[@]} -eq 0 ]; then
  echo "no benchmarks yet"
  exit 0
fi
for s in "${scripts[@]}"; do
  echo "== $s"
  bash "$s" "$build"
done
