#!/bin/sh
# Installs what the tests need, builds, and runs the whole suite with CTest:
#  1. the Release build in build/: unit, window and server tests (on a
#     PostgreSQL of the suite's own), the real-window test under Xvfb, the
#     install and packaging checks, and the benchmark at its smallest size;
#  2. a clang build in build-asan/ with AddressSanitizer and UBSan: the same
#     tests but packaging, and the settings reader and the Jet reader fuzzed
#     for a minute each.
# The tests share nothing but the suite's server, so each tree runs them in
# parallel, one job per core.
set -eu
cd "$(dirname "$0")/.."
# The tests type and compare text beyond ASCII; a user without LANG (Debian's
# default for a new account) has no UTF-8 locale, and C.UTF-8 is always there.
case "$(locale charmap 2>/dev/null)" in
UTF-8) ;;
*) export LC_ALL=C.UTF-8 ;;
esac
scripts/deps.sh test
cmake --preset release
cmake --build --preset release
ctest --preset release -j "$(nproc)"
cmake --preset asan
cmake --build --preset asan
ctest --preset asan -j "$(nproc)"
