#!/bin/sh
# The page's browser tests: run_page_test.sh EXPORT_SAMPLE OUTDIR
# Skipped (exit 77) where chromium, node or playwright-core is missing; the
# install script installs all three.
set -e
sample_tool=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
chromium=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ]; then echo "skipped: no chromium at $chromium"; exit 77; fi
if ! command -v node >/dev/null; then echo "skipped: node is missing"; exit 77; fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "skipped: playwright-core is not installed (npm ci in $here)"
  exit 77
fi
mkdir -p "$out"
# The page shows dates as the exporting machine's local time.
TZ=UTC "$sample_tool" html "$out/sample.html"
cd "$here"
exec node page_test.mjs "$out/sample.html" "$out/page.png"
