#!/bin/sh
# Installs the Debian packages Morlidan needs: "run" for building and starting
# the program, "test" for the whole test suite as well.
set -eu
want="${1:-run}"
packages="build-essential cmake ninja-build pkg-config libsqlite3-dev libpq-dev mdbtools-dev qt6-base-dev qt6-qpa-plugins libqt6widgets6 libxkbcommon-dev librsvg2-bin fonts-dejavu-core fonts-dejavu-extra"
if [ "$want" = test ]; then
    packages="$packages at-spi2-core python3-pyatspi qt6ct dbus clang-format clang-tidy desktop-file-utils appstream man-db mdbtools postgresql-15 postgresql-client-15 pgbouncer python3 sqlite3 xvfb xauth xdotool x11-utils clang libclang-rt-14-dev libqt6sql6-sqlite openbox x11-xkb-utils xkb-data lintian dpkg-dev libglib2.0-bin debhelper file git binutils autopkgtest"
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    # A Debian installed with a root password has no sudo: say what root runs.
    echo "deps.sh: packages are missing; as root, run: apt-get update && apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi
echo "Installing:$missing"
$sudo apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
