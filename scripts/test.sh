#!/bin/sh
# Installs what the tests need, builds, and runs the whole suite with CTest:
#  1. the Release build in build/: unit and window tests, the real-window test
#     under Xvfb, and the benchmark at its smallest size (so it never rots);
#  2. a clang build in build-asan/ with AddressSanitizer and UBSan: the same
#     unit and window tests, and the settings reader fuzzed for a minute.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset release
cmake --build --preset release
ctest --preset release
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
