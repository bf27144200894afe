#!/bin/sh
# Runs a test as an ordinary user when started as root: root ignores file
# permissions, and tests of read-only and unreadable files need them to hold.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
  export HOME=/tmp
  exec setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
fi
exec "$@"
