#!/bin/sh
# Installs what is missing, builds Morlidan in Release into build/, puts a
# default AppConfig.ini and an empty contacts.db beside build/morlidan when
# they are missing (never overwriting either), and starts the program.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target morlidan-installables   # all that cmake --install needs
[ -e build/AppConfig.ini ] || cp data/AppConfig.ini build/AppConfig.ini
[ -e build/contacts.db ] || build/morlidan-newdb build/contacts.db
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run.sh: Morlidan needs a graphical session (or start it under xvfb-run: xvfb-run build/morlidan)" >&2
    exit 1
fi
exec build/morlidan
