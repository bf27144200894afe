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
