#!/bin/sh
# Installs what is missing, builds Morlidan in Release into build/, puts a
# default AppConfig.ini and an empty contacts.db beside build/morlidan when
# they are missing, and starts the program.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target morlidan morlidan-newdb morlidan-migrate
cmake -DDIR="$PWD/build" -DNEWDB="$PWD/build/morlidan-newdb" -P cmake/PlaceDefaultData.cmake
exec build/morlidan
