#!/bin/bash
# The code page 932 codec and case folding against ICU and iconv (Google Benchmark).
set -euo pipefail
build=${1:-build}
"$build/bench/codec_bench" --benchmark_min_time=0.3
