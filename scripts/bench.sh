#!/bin/sh
# Builds the Release tree and runs the contact-list benchmark at 1k to 1M
# contacts, printing its table (a few minutes; needs about 2 GB of memory).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset release
cmake --build --preset release --target morlidan-bench
QT_QPA_PLATFORM=offscreen build/bench/morlidan-bench "$@"
