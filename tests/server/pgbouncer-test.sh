#!/bin/sh
# A pgbouncer of the tests' own in front of a test server, in a folder of its own:
#   pgbouncer-test.sh start DIR MODE PORT [IGNORED]
#                               pools connections to 127.0.0.1:PORT in MODE
#                               (session or transaction), taking any user
#                               without a password, and ignoring the start-up
#                               parameters IGNORED (comma-separated; none by
#                               default, as pgbouncer ships); writes its own
#                               TCP port (on 127.0.0.1) to DIR/port
#   pgbouncer-test.sh stop DIR  stops it by the PID it wrote
# Under root it runs as the postgres user, as the server does.
set -eu
action=$1
dir=$2
command -v pgbouncer >/dev/null 2>&1 || [ -x /usr/sbin/pgbouncer ] \
    || { echo "pgbouncer-test: pgbouncer is missing (Debian package pgbouncer)" >&2; exit 1; }
if [ "$(id -u)" -eq 0 ]; then as="runuser -u postgres --"; else as=""; fi

case "$action" in
start)
    mode=$3
    target=$4
    ignored=${5:-}
    "$0" stop "$dir"
    mkdir -p "$dir"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '"postgres" ""\n' >"$dir/users.txt"
    cat >"$dir/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$target
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = trust
auth_file = $dir/users.txt
pool_mode = $mode
ignore_startup_parameters = $ignored
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
INI
    if [ -n "$as" ]; then chown -R postgres "$dir"; fi
    $as /usr/sbin/pgbouncer -q -d "$dir/pgbouncer.ini" || { cat "$dir/pgbouncer.log" >&2; exit 1; }
    # Until it takes connections.
    i=0
    until python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; do
        i=$((i + 1))
        [ $i -lt 200 ] || { cat "$dir/pgbouncer.log" >&2; exit 1; }
        sleep 0.05
    done
    echo "$port" >"$dir/port"
    ;;
stop)
    [ -f "$dir/pgbouncer.pid" ] || exit 0
    pid=$(cat "$dir/pgbouncer.pid")
    kill -INT "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
    rm -f "$dir/pgbouncer.pid"
    ;;
*)
    echo "usage: pgbouncer-test.sh start DIR MODE PORT [IGNORED] | stop DIR" >&2
    exit 2
    ;;
esac
