#!/bin/sh
# A PostgreSQL 15 server of the tests' own, in a folder of its own:
#   pg-test-server.sh start DIR     makes (if needed) and starts a server whose
#                                   data and Unix socket are in DIR; writes the
#                                   connection string to DIR/uri, its TCP port
#                                   (on 127.0.0.1) to DIR/port
#   pg-test-server.sh standby DIR PRIMARY
#                                   makes DIR a streaming standby of the server
#                                   in folder PRIMARY (pg_basebackup -R), and
#                                   starts it as above
#   pg-test-server.sh promote DIR   makes the standby in DIR a primary, and
#                                   waits until it takes writes
#   pg-test-server.sh stop DIR [immediate]
#                                   stops it by the PID it wrote
# The server refuses to run as root, so under root (as in CI) it runs as the
# postgres user that Debian's package creates. It does not wait for the disk
# at each commit (fsync=off), which the tests have no need of;
# MORLIDAN_PG_FSYNC=on makes it write as a server in use does.
set -eu
bin=/usr/lib/postgresql/15/bin
action=$1
dir=$2
[ -x "$bin/pg_ctl" ] || { echo "pg-test-server: PostgreSQL 15 is missing (Debian package postgresql-15)" >&2; exit 1; }
if [ "$(id -u)" -eq 0 ]; then as="runuser -u postgres --"; else as=""; fi

case "$action" in
start)
    # A server left running by an earlier run that was cut short goes first.
    "$0" stop "$dir"
    mkdir -p "$dir"
    if [ -n "$as" ]; then chown postgres "$dir"; fi
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        $as "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
            || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    # The port of the last start, so that a server started again is found
    # where it was; else a free one, which the kernel picks for port 0.
    if [ -s "$dir/port" ]; then
        port=$(cat "$dir/port")
    else
        port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    fi
    $as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=${MORLIDAN_PG_FSYNC:-off}" start >/dev/null \
        || { cat "$dir/server.log" >&2; exit 1; }
    echo "$port" >"$dir/port"
    echo "host=$dir port=$port user=postgres" >"$dir/uri"
    # Everyone may reach the socket: the tests run as another user than the server.
    chmod 755 "$dir"
    ;;
standby)
    primary=$3
    "$0" stop "$dir"
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ -n "$as" ]; then chown postgres "$dir"; fi
    chmod 700 "$dir"
    $as "$bin/pg_basebackup" -D "$dir/data" -R -X stream -c fast -h "$primary" -p "$(cat "$primary/port")" -U postgres \
        >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
    "$0" start "$dir"
    ;;
promote)
    $as "$bin/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
    ;;
stop)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    pid=$(head -1 "$dir/data/postmaster.pid")
    if [ "${3:-}" = immediate ]; then
        kill -QUIT "$pid" 2>/dev/null || true   # what "pg_ctl stop -m immediate" sends
    else
        kill -INT "$pid" 2>/dev/null || true    # fast shutdown
    fi
    # Until it is gone, and its PID file with it.
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
    ;;
*)
    echo "usage: pg-test-server.sh start|stop|standby|promote DIR [immediate|PRIMARY]" >&2
    exit 2
    ;;
esac
