# Sourced by the shell tests (bash).
# wait_until SECONDS COMMAND...: waits, up to SECONDS, until the command
# succeeds; false when it never does.
wait_until() {
    local limit=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}
