#!/bin/sh
# Installs the Debian packages a make target needs, only those that are
# missing; silent when nothing is.
#   install-deps.sh build   what building, installing and running need
#                           (make, make run, make install, make package)
#   install-deps.sh dev     that and what the tests, benchmarks and fuzzing
#                           need (make test, make bench, make fuzz, make test-asan)
# A package goes into the first set that needs it, on the line of its need.
set -e

BUILD_SET="
cmake ninja-build g++ make pkg-config
qt6-base-dev qt6-translations-l10n
libicu-dev
libarchive-dev
libsqlite3-dev
fonts-ipafont-mincho fonts-ipafont-gothic
dpkg-dev
gettext
"

DEV_SET="
libgtest-dev libgmock-dev libbenchmark-dev
clang-14 libclang-rt-14-dev
xvfb xauth xdotool imagemagick
hyperfine gdu time util-linux fd-find bc libfuse3-dev fuse3 plocate sqlite3
desktop-file-utils xdg-utils appstream lintian
tzdata chromium
locales
"

case "${1:-dev}" in
  build) PACKAGES="$BUILD_SET" ;;
  dev) PACKAGES="$BUILD_SET $DEV_SET" ;;
  *) echo "usage: install-deps.sh build|dev" >&2; exit 2 ;;
esac

# pelorin-cli's tests read its Japanese messages under a ja_JP.UTF-8 locale.
make_ja_locale() {
  [ "${1:-dev}" = dev ] || return 0
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' && return 0
  echo "making the ja_JP.UTF-8 locale"
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
}

missing=""
for p in $PACKAGES; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi

# The catalogue page's browser tests drive chromium with playwright-core
# (npm, the versions of the committed lock file).
page=$(dirname "$0")/../catalog/export_page
if [ "${1:-dev}" = dev ] && command -v npm >/dev/null && { [ ! -d "$page/node_modules/playwright-core" ] ||
    [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; }; then
  echo "installing the page tests' npm packages"
  (cd "$page" && npm ci --no-audit --no-fund --loglevel=error)
fi

make_ja_locale "$@"
