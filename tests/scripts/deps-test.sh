#!/bin/bash
# scripts/deps.sh on a machine where nothing is installed yet: as root it runs
# apt-get itself, as a user through sudo, and without sudo it says in one line
# what to run as root and fails. Commands it calls are stand-ins that record
# their arguments.
#   deps-test.sh
set -uo pipefail
deps=$(cd "$(dirname "$0")/../../scripts" && pwd)/deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# fake_machine DIR UID WITH_SUDO: a PATH of only the stand-ins and what deps.sh needs besides.
fake_machine() {
    local bin=$1/bin
    mkdir -p "$bin"
    for tool in sh grep env; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
    printf '#!/bin/sh\necho %s\n' "$2" >"$bin/id"
    printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
    printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$1" >"$bin/apt-get"
    if [ "$3" = yes ]; then printf '#!/bin/sh\necho "sudo $1" >>"%s/calls"\nexec "$@"\n' "$1" >"$bin/sudo"; fi
    chmod +x "$bin"/*
}

# case NAME UID WITH_SUDO STATUS: runs deps.sh run there; checks its status.
run_case() {
    local dir="$work/$1"
    fake_machine "$dir" "$2" "$3"
    PATH="$dir/bin" sh "$deps" run >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = "$4" ] || fail "$1: exit status $status, expected $4 ($(cat "$dir/err"))"
    calls=$(cat "$dir/calls" 2>/dev/null)
    err=$(cat "$dir/err")
}

run_case root 0 no 0
grep -q '^apt-get install .*libsqlite3-dev' <<<"$calls" || fail "root: apt-get install was not run: $calls"
grep -q sudo <<<"$calls" && fail "root: sudo was used"

run_case user-with-sudo 1000 yes 0
[ "$(grep -c '^sudo ' <<<"$calls")" = 2 ] && grep -q '^apt-get install .*libsqlite3-dev' <<<"$calls" \
    || fail "user with sudo: apt-get not run through sudo: $calls"

run_case user-without-sudo 1000 no 1
[ -z "$calls" ] || fail "user without sudo: ran $calls"
[ "$(wc -l <<<"$err")" = 1 ] || fail "user without sudo: not one line: $err"
grep -q '^deps.sh: .*as root, run: apt-get update && apt-get install -y --no-install-recommends build-essential .*qt6-base-dev' <<<"$err" \
    || fail "user without sudo: does not say what to run as root: $err"
[ -s "$work/user-without-sudo/out" ] && fail "user without sudo: said more: $(cat "$work/user-without-sudo/out")"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all cases passed"
