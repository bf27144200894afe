#!/bin/sh
# Screenshots of the three windows under Xvfb, for docs/ and for checking the
# looks at other scales and with other fonts:
#   scripts/take-screenshots.sh BUILD OUTDIR [SCALE]
# writes OUTDIR/pelorin.png, vardix.png and ostrum.png. The programs run from a
# temporary portable folder holding sample settings. With openbox installed
# the windows get title bars (the icon shows there). FONTCONFIG_FILE is passed
# on, so that a fontconfig file without the IPA fonts shows the fallback faces.
set -e
build=${1:?usage: take-screenshots.sh BUILD OUTDIR [SCALE]}
out=${2:?usage: take-screenshots.sh BUILD OUTDIR [SCALE]}
scale=${3:-1}
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in Xvfb xdotool import iconv; do
  command -v $tool >/dev/null || { echo "take-screenshots.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1400x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
export DISPLAY=":$display"
i=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -lt 50 ] || { echo "take-screenshots.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  pids="$pids $!"
  sleep 0.5
fi

# A portable install with sample settings, in code page 932 with CR LF.
prog="$work/Pelorin suite"
mkdir -p "$prog" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$build/bin/pelmak" "$build/bin/Vardix" "$build/bin/Ostrum" "$prog/"
cp932() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/'; }
printf '%s\n' /mnt/nas/写真 /mnt/nas/動画 /media/backup/2024 | cp932 >"$prog/Folders.txt"
printf '%s\n' '[TestSection]' 'syutusaki=/home/user/リスト/' 'filena=ディスク目録.txt' 'hiduke=1' 'kakutyo=1' \
  'keishiki=True' 'keishiki2=False' | cp932 >"$prog/MyData.ini"
printf '%s\n' '[TestSection]' 'syutusaki=/home/user/リスト/' 'filena=kavlolist.txt' | cp932 >"$prog/MyData2.ini"

shoot() {  # program window-class file
  HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LC_ALL=C.UTF-8 QT_SCALE_FACTOR="$scale" \
    "$prog/$1" >/dev/null 2>&1 &
  pid=$!
  pids="$pids $pid"
  window=""
  i=0
  while [ -z "$window" ] && [ $i -lt 100 ]; do
    window=$(xdotool search --onlyvisible --class "$2" 2>/dev/null | tail -1 || true)
    i=$((i + 1)); sleep 0.1
  done
  [ -n "$window" ] || { echo "take-screenshots.sh: no window of $1" >&2; exit 1; }
  sleep 1  # the first paint
  import -frame -window "$window" "$out/$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shoot pelmak pelmak pelorin.png
shoot Vardix Vardix vardix.png
shoot Ostrum Ostrum ostrum.png
echo "$out/pelorin.png $out/vardix.png $out/ostrum.png"
