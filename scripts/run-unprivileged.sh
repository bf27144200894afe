#!/bin/sh
# Runs a test as an ordinary user when started as root: root ignores file
# permissions, and tests of read-only and unreadable files need them to hold.
# Where that user cannot reach the test (a checkout under /root), it runs as
# is and those tests skip themselves.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  drop="setpriv --reuid=65534 --regid=65534 --clear-groups --"
  if $drop test -x "$1" 2>/dev/null; then
    export HOME=/tmp
    exec $drop "$@"
  fi
fi
exec "$@"
