#!/bin/bash
# Drives the built program in a real window, as a user would: on its own X
# display (Xvfb) under a window manager, with keys and clicks from xdotool.
# Outcomes are checked where a user finds them: the contact file, the exit
# status, the message boxes that appear and the titles the window manager
# shows. Every key typed into a box is read back over AT-SPI before the next
# one, so that a busy machine makes the test slower, not wrong.
#   e2e.sh PROGRAM_DIR
# PROGRAM_DIR holds morlidan, morlidan-newdb and morlidan-migrate: the build
# tree, or the installed program's folder (the package's autopkgtest).
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# xdotool types the flows' letters beyond ASCII only in a UTF-8 locale.
case "$(locale charmap 2>/dev/null)" in
UTF-8) ;;
*) export LC_ALL=C.UTF-8 ;;
esac
for tool in Xvfb:xvfb openbox:openbox xdotool:xdotool setxkbmap:x11-xkb-utils xwininfo:x11-utils xprop:x11-utils \
            sqlite3:sqlite3 dbus-run-session:dbus /usr/libexec/at-spi-bus-launcher:at-spi2-core; do
    command -v "${tool%%:*}" >/dev/null \
        || { echo "e2e.sh: ${tool%%:*} is missing (Debian package ${tool#*:}; scripts/deps.sh test installs it)" >&2; exit 1; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null \
    || { echo "e2e.sh: pyatspi is missing (Debian package python3-pyatspi; scripts/deps.sh test installs it)" >&2; exit 1; }
# A D-Bus session of the test's own, for the accessibility bus, which every
# program started here joins (type_text reads the boxes over it).
if [ -z "${MORLIDAN_E2E_SESSION:-}" ]; then
    MORLIDAN_E2E_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
work=$(mktemp -d)
pids=()
failures=0

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# How long a step may take before it counts as failed: long, so that a busy
# machine only makes the test slower; a passing run never waits for it.
limit=${MORLIDAN_E2E_LIMIT:-30}

# wait_until SECONDS COMMAND...
. "$here/../support/wait.sh"

# --- the display ------------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
# A German keyboard, so the letters beyond ASCII that the flows type have keys
# of their own: xdotool would otherwise remap a key while typing, and a program
# reading the changed keyboard map can miss a key meanwhile.
setxkbmap -layout de
# openbox runs its start-up command once it manages windows.
openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
pids+=($!)
wait_until 10 test -e "$work/wm-ready" || { echo "the window manager did not start" >&2; exit 1; }
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
# Reads back what the focused box holds (typed.py).
coproc TYPED { exec /usr/bin/python3 "$here/typed.py" "$limit" 2>"$work/typed.err"; }
pids+=($TYPED_PID)

# --- a program folder per flow ---------------------------------------------
# new_folder NAME [NAME|NUMBER...]: the program, its settings, a contact file.
new_folder() {
    local dir="$work/$1"; shift
    mkdir -p "$dir"
    cp "$build/morlidan" "$dir/"
    printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n' >"$dir/AppConfig.ini"
    "$build/morlidan-newdb" "$dir/contacts.db" >/dev/null
    for contact in "$@"; do
        sqlite3 "$dir/contacts.db" "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('${contact%%|*}', '${contact#*|}')"
    done
    folder=$dir
}

rows() { sqlite3 -separator '|' "$folder/contacts.db" "SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo" | paste -sd ';'; }

expect_rows() {
    local flow=$1 want=$2
    wait_until "$limit" rows_are "$want" || fail "$flow: contacts are '$(rows)', expected '$want'"
}

window_of() { xdotool search --all --onlyvisible --pid "$app" --name "^$1\$" 2>/dev/null | head -1; }
# The title the window manager shows (xdotool's search also matches the older
# WM_NAME, which may differ).
shown_title() { xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'; }
expect_title() {
    local flow=$1 window=$2 want=$3 shown
    shown=$(shown_title "$window")
    [ "$shown" = "$want" ] || fail "$flow: the window manager shows the title '$shown', expected '$want'"
}
has_window() { test -n "$(window_of "$1")"; }
# gone TITLE ID: no box of that title is shown but another one (a second box
# may take the first one's place at once).
gone() { local now; now=$(window_of "$1"); test "$now" != "$2"; }
is_active() { test "$(xdotool getactivewindow 2>/dev/null)" = "$1"; }
rows_are() { test "$(rows)" = "$1"; }

start_program() {
    # As on a user's desktop: a UTF-8 locale.
    (cd "$folder" && exec ./morlidan) 2>"$folder/stderr" &
    app=$!
    pids+=($app)
}

wait_main_window() {
    wait_until "$limit" has_window Morlidan || { fail "$1: the window did not appear"; return 1; }
    main=$(window_of Morlidan)
    expect_title "$1" "$main" Morlidan
    xdotool windowactivate --sync "$main" 2>/dev/null
    wait_until "$limit" is_active "$main"
}

# keys KEY...: keys to the active window.
keys() { xdotool key --clearmodifiers "$@"; }
# type_text TEXT: types into the focused box one character at a time, each
# once the box holds the one before it. A letter beyond ASCII goes as its key
# (Latin-1 keysyms are the code points): xdotool's typing of one such letter
# alone loses the first of each kind.
type_text() {
    local text=$1 typed="" reply i c code try
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        code=$(printf '%d' "'$c")
        typed+=$c
        # A key the X server drops on a busy machine (seen with keysyms outside
        # ASCII) is sent again, but only while the box shows it never came.
        for try in 1 2 3; do
            if ((code < 0x80)); then
                xdotool type "$c"
            elif ((code <= 0xff)); then
                xdotool key "$(printf '0x%x' "$code")"
            else
                xdotool key "$(printf '0x%x' $((0x1000000 + code)))"
            fi
            printf '%s\t%s\t%s\n' "$app" "$typed" $((limit * try / 6)) >&"${TYPED[1]}"
            read -r reply <&"${TYPED[0]}" || reply="no answer from typed.py: $(tail -1 "$work/typed.err")"
            [ "$reply" = short ] || break
        done
        [ "$reply" = short ] && reply="still lacks its last letter"
        [ "$reply" = ok ] || { fail "$flow: typed '$typed', and the box $reply"; return 1; }
    done
}

# answer FLOW TITLE KEY: waits for the message box with this title, presses
# KEY in it and waits until it is gone.
answer() {
    local flow=$1 title=$2 key=$3 box
    wait_until "$limit" has_window "$title" || { fail "$flow: no '$title' box appeared"; return 1; }
    box=$(window_of "$title")
    expect_title "$flow" "$box" "$title"
    xdotool windowactivate --sync "$box" 2>/dev/null
    wait_until "$limit" is_active "$box"
    keys "$key"
    wait_until "$limit" gone "$title" "$box" || fail "$flow: the '$title' box stayed open"
}

# click_row N: clicks the Nth row of the contact list (0 first).
click_row() {
    xdotool mousemove --window "$main" 120 $((row_top + row_height * $1 + row_height / 2)) click 1
}

# Clicks the close button at the right end of the window manager's title bar.
close_from_title_bar() {
    local x y width
    x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ {print $4}')
    width=$(xwininfo -id "$main" | awk '/Width:/ {print $2}')
    xdotool mousemove $((x + width - 8)) $((y - 10)) click 1
}

# expect_exit FLOW STATUS: the program ends by itself with this status.
expect_exit() {
    local flow=$1 want=$2 status
    wait_until "$limit" sh -c "! kill -0 $app" || { fail "$flow: the program did not end"; kill "$app"; }
    wait "$app"; status=$?
    [ "$status" = "$want" ] || fail "$flow: exit status $status, expected $want"
}

# The list's first row and row height, as laid out with this machine's fonts.
row_top=${MORLIDAN_E2E_ROW_TOP:-52}
row_height=${MORLIDAN_E2E_ROW_HEIGHT:-13}

# --- flows --------------------------------------------------------------------
flow="add a contact, cancel a second, F4 answered No then Yes"
new_folder add
start_program
if wait_main_window "$flow"; then
    keys alt+n; type_text "Jürgen Weiß-O'Neil"; keys Tab; type_text "+63 917-555 #2"
    keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|Jürgen Weiß-O'Neil|+63 917-555 #2"
    keys alt+n; type_text "Never saved"; keys alt+c
    keys F4; answer "$flow" Contacts alt+n
    kill -0 "$app" 2>/dev/null || fail "$flow: the program ended on No"
    keys ctrl+p; answer "$flow" Contacts Return
    keys F4; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
    expect_rows "$flow" "1|Jürgen Weiß-O'Neil|+63 917-555 #2"
fi

flow="edit the second of four, delete three, clear records (settings saved as UTF-16)"
new_folder edit "Ana|111" "Ben|222" "Cora|333" "Dan|444"
{ printf '\xff\xfe'; printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n' | iconv -f UTF-8 -t UTF-16LE; } >"$folder/AppConfig.ini"
start_program
if wait_main_window "$flow"; then
    keys Down Down                  # at start-up the first Down shows the first contact
    keys alt+e; type_text "Benito"; keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|Ana|111;2|Benito|222;3|Cora|333;4|Dan|444"
    click_row 0; keys alt+d; answer "$flow" Delete alt+y
    expect_rows "$flow" "2|Benito|222;3|Cora|333;4|Dan|444"
    keys End; keys alt+d; answer "$flow" Delete alt+y   # no row highlighted: End shows the last contact
    expect_rows "$flow" "2|Benito|222;3|Cora|333"
    click_row 1; keys Home Right Left; keys alt+d; answer "$flow" Delete alt+y   # Home shows the first
    expect_rows "$flow" "3|Cora|333"
    keys alt+r; answer "$flow" "Clear Records" alt+y
    expect_rows "$flow" ""
    keys alt+o; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
fi

flow="clicks and keys of commands not usable now change nothing"
new_folder quiet "Ana|111" "Ben|222"
start_program
if wait_main_window "$flow"; then
    click_row 0; keys alt+n; type_text "Dina"
    click_row 1                     # the list is locked while editing
    keys alt+d alt+e alt+n          # Delete, Edit and New are not usable now
    keys Tab; type_text "555"; keys alt+d
    keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|Ana|111;2|Ben|222;3|Dina|555"
    keys Return Return              # the focus is on the list now: Enter presses nothing
    keys alt+n; keys alt+c; keys shift; keys alt+e
    answer "$flow" Error Return     # nothing is shown after Cancel: "Please record to edit."
    keys alt+d; answer "$flow" "=)" Return              # "No record selected!"
    keys alt+n alt+s; answer "$flow" "Missing data!" Return; keys alt+c
    keys alt+o; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
    expect_rows "$flow" "1|Ana|111;2|Ben|222;3|Dina|555"
fi

flow="a contact file brought over from an Access file"
new_folder migrated
rm "$folder/contacts.db"
"$build/morlidan-migrate" --settings "$(dirname "$0")/../fixtures/jet/contacts-last-deleted.mdb" "$folder/contacts.db" 2>/dev/null \
    || fail "$flow: the migration failed"
start_program
if wait_main_window "$flow"; then
    click_row 1; keys alt+d; answer "$flow" Delete alt+y
    expect_rows "$flow" "1|First|1"
    keys alt+n; type_text "Third"; keys Tab; type_text "3"; keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|First|1;4|Third|3"   # the id the Access file would have given next
    keys alt+o; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
fi

flow="two programs on one file: each list follows the other's changes, a Save over a changed contact asks"
new_folder two "Ana|111"
start_program; app_a=$app
wait_main_window "$flow" && main_a=$main
start_program; app_b=$app
if [ -n "${main_a:-}" ] && wait_main_window "$flow"; then
    main_b=$main
    use() { app=$1; main=$2; xdotool windowactivate --sync "$main" 2>/dev/null; wait_until 5 is_active "$main"; }
    use "$app_b" "$main_b"
    keys alt+n; type_text "Eve"; keys Tab; type_text "5"; keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|Ana|111;2|Eve|5"
    # The first program was given no command: Eve shows in its list by itself.
    # Until she does, Delete on her row finds no contact shown.
    use "$app_a" "$main_a"
    for try in $(seq 40); do
        click_row 1; keys alt+d
        wait_until 10 sh -c "xdotool search --onlyvisible --pid $app --name '^(Delete|=\\))\$' >/dev/null" \
            || { fail "$flow: Delete showed no box"; break; }
        if has_window Delete; then answer "$flow" Delete alt+n; break; fi
        answer "$flow" "=)" Return
        ((try < 40)) || fail "$flow: Eve never appeared in the first program's list"
    done
    keys alt+e; type_text "Eva"
    use "$app_b" "$main_b"
    click_row 1; keys alt+e; type_text "Evelyn"; keys alt+s; answer "$flow" Seyb alt+y
    expect_rows "$flow" "1|Ana|111;2|Evelyn|5"
    use "$app_a" "$main_a"
    keys alt+s; answer "$flow" Seyb alt+y
    answer "$flow" Seyb alt+n                   # changed meanwhile: keep the other version
    expect_rows "$flow" "1|Ana|111;2|Evelyn|5"
    keys alt+e; type_text "Eva"; keys alt+s; answer "$flow" Seyb alt+y   # now over "Evelyn", asked nothing more
    expect_rows "$flow" "1|Ana|111;2|Eva|5"
    has_window Seyb && fail "$flow: a Save over the version shown asked again"
    keys alt+o; answer "$flow" Contacts alt+y; expect_exit "$flow" 0
    use "$app_b" "$main_b"
    keys alt+o; answer "$flow" Contacts alt+y; expect_exit "$flow" 0
fi

# On the suite's PostgreSQL server, when the test runs with one (ctest).
if [ -s "${MORLIDAN_TEST_SERVER:-/nonexistent}/uri" ]; then
    flow="on a PostgreSQL server: add two, delete one, quit"
    server="$(cat "$MORLIDAN_TEST_SERVER/uri") dbname=morlidan_e2e"
    psql "$(cat "$MORLIDAN_TEST_SERVER/uri") dbname=postgres" -qc "CREATE DATABASE morlidan_e2e" >/dev/null 2>&1
    psql "$server" -qc "DROP TABLE IF EXISTS tblContacts" >/dev/null 2>&1
    "$build/morlidan-newdb" --server "$server" || fail "$flow: morlidan-newdb --server failed"
    "$build/morlidan-newdb" --server "$server" 2>/dev/null && fail "$flow: morlidan-newdb --server made the table twice"
    new_folder server
    printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\nSERVER=%s\r\n' "$server" >"$folder/AppConfig.ini"
    server_rows() { psql "$server" -At -F '|' -c "SELECT IDNo, ConName, ContactNo FROM tblContacts ORDER BY IDNo" | paste -sd ';'; }
    server_rows_are() { test "$(server_rows)" = "$1"; }
    start_program
    if wait_main_window "$flow"; then
        keys alt+n; type_text "Dina"; keys Tab; type_text "555"; keys alt+s; answer "$flow" Seyb alt+y
        keys alt+n; type_text "Eve"; keys Tab; type_text "6"; keys alt+s; answer "$flow" Seyb alt+y
        wait_until "$limit" server_rows_are "1|Dina|555;2|Eve|6" || fail "$flow: the server holds '$(server_rows)'"
        keys alt+d; answer "$flow" Delete alt+y   # the contact just saved is the one shown
        wait_until "$limit" server_rows_are "1|Dina|555" || fail "$flow: after Delete the server holds '$(server_rows)'"
        keys alt+o; answer "$flow" Contacts alt+y
        expect_exit "$flow" 0
    fi

    # Another computer holds the table locked: the Save gives up after the
    # lock wait (3 s) with the error, and what was typed stays. Saved again,
    # it goes through once the lock is gone, and the key pressed while it
    # waited does nothing (Alt+O would bring the quit question afterwards).
    flow="on a PostgreSQL server: a Save held by a lock elsewhere"
    names() { psql "$server" -At -c "SELECT string_agg(ConName || '|' || ContactNo, ';' ORDER BY IDNo) FROM tblContacts"; }
    names_are() { test "$(names)" = "$1"; }
    locked() { test "$(psql "$server" -At -c "SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND relation = 'tblcontacts'::regclass")" = 1; }
    unlock() { psql "$server" -qAt -c "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'morlidan_e2e_lock'" >/dev/null; }
    new_folder server-lock
    printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\nSERVER=%s\r\n' "$server" >"$folder/AppConfig.ini"
    start_program
    if wait_main_window "$flow"; then
        keys alt+n; type_text "Fay"; keys Tab; type_text "7"
        PGAPPNAME=morlidan_e2e_lock psql "$server" -qc "BEGIN; LOCK TABLE tblContacts IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60)" >/dev/null 2>&1 &
        locker=$!
        wait_until 10 locked || fail "$flow: the table was not locked"
        keys alt+s; answer "$flow" Seyb alt+y
        answer "$flow" Contacts Return              # the error, after the lock wait
        keys alt+s; answer "$flow" Seyb alt+y       # still editing, the text kept
        keys alt+o                                  # while this Save waits on the lock,
        sleep 1; unlock; wait "$locker" 2>/dev/null # which then goes away
        wait_until 10 names_are "Dina|555;Fay|7" || fail "$flow: the server holds '$(names)'"
        wait_until 2 has_window Contacts && fail "$flow: the key pressed while the Save waited ran afterwards"
        keys alt+o; answer "$flow" Contacts alt+y
        expect_exit "$flow" 0
    fi
fi

flow="what a screen reader meets"
new_folder a11y "Ana|111" "Ben|222" "Cora|333"
start_program
a11y() { /usr/bin/python3 "$here/a11y.py" "$@" 2>"$folder/a11y.err" || fail "$flow: $(tail -1 "$folder/a11y.err")"; }
if wait_main_window "$flow"; then
    xdotool mousemove --window "$main" 330 $((row_top + row_height / 2)) click 1   # the number of row 0
    a11y table Ana 111
    a11y down Ben
    keys alt+d; answer "$flow" Delete alt+y
    expect_rows "$flow" "1|Ana|111;3|Cora|333"
    a11y rows "Ana|111" "Cora|333"
    keys alt+o; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
fi

flow="closing from the title bar while editing"
new_folder close "Ana|111"
start_program
if wait_main_window "$flow"; then
    keys alt+n; type_text "Unsaved"; keys Tab; type_text "1"
    close_from_title_bar
    expect_exit "$flow" 0
    expect_rows "$flow" "1|Ana|111"
fi

flow="the system close key while editing"
new_folder close-key "Ana|111"
start_program
if wait_main_window "$flow"; then
    keys alt+n; type_text "Unsaved"
    keys alt+F4
    expect_exit "$flow" 0
    expect_rows "$flow" "1|Ana|111"
fi

flow="settings named with --config, whose DBNAME is an absolute path"
new_folder config
mkdir "$folder/conf" "$folder/data"
"$build/morlidan-newdb" "$folder/data/list.db" >/dev/null
printf '[DB_SETTINGS]\nDBNAME=%s\n' "$folder/data/list.db" >"$folder/conf/my.ini"
(cd "$folder" && exec ./morlidan --config conf/my.ini) 2>"$folder/stderr" &
app=$!
pids+=($app)
if wait_main_window "$flow"; then
    keys alt+n; type_text "Lena"; keys Tab; type_text "7"; keys alt+s; answer "$flow" Seyb alt+y
    list_rows() { sqlite3 -separator '|' "$folder/data/list.db" "SELECT IDNo, ConName, ContactNo FROM tblContacts"; }
    list_rows_are() { test "$(list_rows)" = "$1"; }
    wait_until 10 list_rows_are "1|Lena|7" || fail "$flow: the named file holds '$(list_rows)'"
    keys alt+o; answer "$flow" Contacts alt+y
    expect_exit "$flow" 0
    expect_rows "$flow" ""   # the contact file beside the program is not used
fi

flow="a missing contact file"
new_folder missing
rm "$folder/contacts.db"
start_program
answer "$flow" Contacts Return   # the connection warning
answer "$flow" Contacts Return   # the error that ends start-up
expect_exit "$flow" 1
[ -e "$folder/contacts.db" ] && fail "$flow: a contact file was created"
! has_window Morlidan || fail "$flow: the main window was shown"

# Bad files: each gives the connection warning, then the error, and a clean
# exit with status 1, and changes no file; the reason names the file.
#   bad_case FLOW FILE
bad_case() {
    local flow="bad files: $1" before
    before=$(cd "$folder" && find . -type f ! -name stderr -exec md5sum {} + | sort)
    start_program
    answer "$flow" Contacts Return
    answer "$flow" Contacts Return
    expect_exit "$flow" 1
    [ "$(cd "$folder" && find . -type f ! -name stderr -exec md5sum {} + | sort)" = "$before" ] || fail "$flow: a file changed"
    grep -q "cannot open the contact database: .*$2" "$folder/stderr" || fail "$flow: stderr does not name $2"
}
new_folder bad-empty-settings; : >"$folder/AppConfig.ini"; bad_case "empty AppConfig.ini" AppConfig.ini
new_folder bad-garbage-settings; head -c 4096 /dev/urandom >"$folder/AppConfig.ini"; bad_case "binary AppConfig.ini" AppConfig.ini
new_folder bad-long-settings; head -c 10485760 /dev/zero | tr '\0' 'x' >"$folder/AppConfig.ini"; bad_case "10 MB AppConfig.ini" AppConfig.ini
new_folder bad-folder-settings; rm "$folder/AppConfig.ini"; mkdir "$folder/AppConfig.ini"; bad_case "AppConfig.ini is a folder" AppConfig.ini
new_folder bad-fifo-settings; rm "$folder/AppConfig.ini"; mkfifo "$folder/AppConfig.ini"; bad_case "AppConfig.ini is a pipe" AppConfig.ini
new_folder bad-zero-settings; ln -sf /dev/zero "$folder/AppConfig.ini"; bad_case "AppConfig.ini links to /dev/zero" AppConfig.ini
new_folder bad-nul-settings
{ printf '\xfe\xff'; printf '[DB_SETTINGS]\nDBNAME=contacts.db\0.bak\n' | iconv -f UTF-8 -t UTF-16BE; } >"$folder/AppConfig.ini"
bad_case "a NUL in DBNAME of a UTF-16 AppConfig.ini" "NUL character"
new_folder bad-names-folder; mkdir "$folder/data"; printf '[DB_SETTINGS]\nDBNAME=data\n' >"$folder/AppConfig.ini"; bad_case "DBNAME names a folder" data
new_folder bad-empty-db; : >"$folder/contacts.db"; bad_case "0-byte contact file" contacts.db
new_folder bad-truncated-db
for i in $(seq 300); do echo "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('contact number $i of many', '$i');"; done | sqlite3 "$folder/contacts.db"
head -c $(($(stat -c %s "$folder/contacts.db") / 2)) "$folder/contacts.db" >"$folder/half" && mv "$folder/half" "$folder/contacts.db"
bad_case "truncated contact file" contacts.db
new_folder bad-other-kind; cp "$(dirname "$0")/../../docs/screenshot.png" "$folder/contacts.db"; bad_case "a picture as contact file" contacts.db

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all flows passed"
