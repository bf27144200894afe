# Helpers the benchmark scripts share (sourced, not run).

# mean wall, mean user+system (seconds) of command N of a hyperfine json export
stats() {
  perl -MJSON::PP -e '
    local $/; open(my $f, "<", $ARGV[0]) or die; my $j = decode_json(<$f>);
    my $r = $j->{results}[$ARGV[1]];
    printf "%.6f %.6f\n", $r->{mean}, $r->{user} + $r->{system};' "$1" "$2"
}

# The peak resident size (KB) of a command.
peak_kb() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {print $6}'
}

# Runs a command (its output dropped) and prints the most threads its process
# had, read from /proc while it runs; the walk's workers never end before the
# run does, so a late look sees every one it started.
most_threads() {
  "$@" >/dev/null 2>&1 &
  local pid=$! most=0 key value
  while [ -r "/proc/$pid/status" ]; do
    while read -r key value _; do
      if [ "$key" = Threads: ]; then
        [ "$value" -gt "$most" ] && most=$value
        break
      fi
    done <"/proc/$pid/status" 2>/dev/null || true
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  wait "$pid" || true
  echo "$most"
}

# fdfind -uu and gdu -n -p on the folder $2, each timed by the function $1
# (given the command, the rest of the arguments in front of it: taskset);
# sets `peers` to the text of their times and `best` to the shorter one.
time_peers() {
  local timer=$1 dir=$2 theirs fd
  shift 2
  peers="" best=""
  fd=$(command -v fdfind || command -v fd || true)
  if [ -n "$fd" ]; then
    theirs=$("$timer" "$@" "$fd" -uu . "$dir")
    peers="  fdfind -uu $theirs s" best=$theirs
  fi
  if command -v gdu >/dev/null; then
    theirs=$("$timer" "$@" gdu -n -p "$dir")
    peers="$peers  gdu $theirs s"
    if [ -z "$best" ] || (($(echo "$theirs < $best" | bc -l))); then best=$theirs; fi
  fi
}
