#!/bin/sh
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing; silent when nothing is.
set -e
PACKAGES="cmake ninja-build g++ make pkg-config qt6-base-dev libicu-dev libarchive-dev
fonts-ipafont-mincho fonts-ipafont-gothic libgtest-dev libgmock-dev libbenchmark-dev
hyperfine gdu time util-linux xvfb xauth dpkg-dev desktop-file-utils
clang-14 libclang-rt-14-dev xdotool imagemagick qt6-translations-l10n xdg-utils
fd-find bc libfuse3-dev fuse3
appstream lintian"

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
