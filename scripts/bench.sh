#!/bin/sh
# Builds the Release tree and runs the contact-list benchmark at 1k to 5M
# contacts, on a PostgreSQL server of its own too, printing its table (a few
# minutes; needs about 2 GB of memory).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake --preset release
cmake --build --preset release --target morlidan-bench
# A PostgreSQL server of the benchmark's own, for the server's figures.
# It and its data (some 70 MB) go when the benchmark ends, however it ends.
# It waits for the disk at each commit, as a server in use does: a write's
# figures are ratios to a bare write that is as durable as the contact
# file's (synchronous = FULL).
server=$(mktemp -d /tmp/morlidan-pg-bench.XXXXXX)
trap 'sh tests/server/pg-test-server.sh stop "$server"; rm -rf "$server"' EXIT
trap 'exit 130' INT TERM
MORLIDAN_PG_FSYNC=on sh tests/server/pg-test-server.sh start "$server"
QT_QPA_PLATFORM=offscreen build/bench/morlidan-bench --server "$(cat "$server/uri")" "$@"
