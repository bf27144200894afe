#!/bin/sh
# Checks a built package as Debian and freedesktop check theirs, with each
# checker that is installed (make deps installs both):
#   check-package.sh PACKAGE.deb METAINFO.xml...
# lintian shows every tag, pedantic and informational ones too, and fails on
# an error or a warning; appstreamcli validates the metadata offline (the
# screenshots' and home page's addresses are not fetched) and fails on an
# error or a warning.
set -e
deb=$1
shift
if command -v lintian >/dev/null 2>&1; then
  echo "lintian --pedantic $deb"
  lintian --pedantic --display-info --fail-on error,warning "$deb"
else
  echo "lintian is not installed: $deb is not checked (make deps installs it)"
fi
if command -v appstreamcli >/dev/null 2>&1; then
  echo "appstreamcli validate $*"
  appstreamcli validate --no-net --pedantic "$@"
else
  echo "appstreamcli is not installed: the AppStream metadata is not checked (make deps installs it)"
fi
