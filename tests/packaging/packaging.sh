#!/bin/bash
# What a packager and a new user meet: a staged install (DESTDIR) checked file
# by file against its manifest, the desktop entry, the AppStream file and the
# man pages validated, a home install whose menu entry starts the program
# before ~/.local/bin is on PATH and whose first start makes the user's files,
# the Debian package built with dpkg-buildpackage from clean copies of the
# source in two folders (the same bytes from both), checked with lintian and
# for Debian's hardening, installed and started by ordinary users with fresh
# homes (the machine's default settings copied, a home install's list carried
# over) and tested with its autopkgtest (when run as root), and the program's
# command line.
#   packaging.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
pids=()
groups=()
cleanup() {
    for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null; done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Qt wants a runtime folder of the user's own, or says so on stderr.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
need() { command -v "$1" >/dev/null || { echo "packaging.sh: $1 is missing (Debian package $2)" >&2; exit 1; }; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db
need lintian lintian
need dpkg-buildflags dpkg-dev
need gio libglib2.0-bin
need Xvfb xvfb
need openbox openbox
need xdotool xdotool
need xprop x11-utils
need sqlite3 sqlite3
need git git
need dpkg-buildpackage dpkg-dev
need dh debhelper
need autopkgtest autopkgtest
need readelf binutils

# The Debian package, built twice from clean copies of the source (what git
# tracks, and new files it does not ignore) in two folders, as a maintainer
# builds it: started first, in the background, since they take longest.
copy_source() {
    mkdir -p "$1"
    (cd "$source" && git ls-files -z --cached --others --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) \
        | tar -xf - -C "$1"
}
copy_source "$work/one/morlidan"
copy_source "$work/second-folder/src"
# Each in a process group of its own, which the clean-up ends whole.
(cd "$work/one/morlidan" && exec setsid dpkg-buildpackage -us -uc -j6) >"$work/deb-one.log" 2>&1 &
build_one=$!
(cd "$work/second-folder/src" && exec setsid dpkg-buildpackage -us -uc -b -j6) >"$work/deb-two.log" 2>&1 &
build_two=$!
groups=($build_one $build_two)

# wait_until SECONDS COMMAND...
. "$source/tests/support/wait.sh"
# The entry's value of KEY.
entry() { sed -n "s/^$2=//p" "$1"; }
libdir_of() { sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$1/CMakeCache.txt"; }

# --- a staged install, as a package build does it ----------------------------
stage="$work/stage"
manifest="$work/manifest"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "staged install failed"; }
# The manifest names the files as under the prefix; DESTDIR puts them in the stage.
sed "s|^|$stage|" "$build/install_manifest.txt" | sort >"$manifest"
# Everything the manifest lists is in the stage, and nothing is installed that it does not list.
while read -r file; do
    [ -e "$file" ] || [ -L "$file" ] || fail "in the manifest but not installed: $file"
done <"$manifest"
find "$stage" \( -type f -o -type l \) | sort >"$work/found"
diff "$manifest" "$work/found" >"$work/diff" || fail "the stage and the manifest differ: $(cat "$work/diff")"
# The prefix, and the machine's default settings in /etc (as GNUInstallDirs puts /usr's).
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr ! -name etc)" ] || fail "installed outside the prefix: $(ls "$stage")"
appdir="$stage/usr/$(libdir_of "$build")/morlidan"
[ -e "$appdir/AppConfig.ini.default" ] && fail "an install for every user has default settings beside the program"
for file in "$appdir"/morlidan "$appdir"/morlidan-newdb "$appdir"/morlidan-migrate "$stage"/etc/xdg/morlidan/AppConfig.ini \
            "$stage"/usr/bin/morlidan "$stage"/usr/bin/morlidan-newdb "$stage"/usr/bin/morlidan-migrate \
            "$stage"/usr/share/applications/org.morlidan.Morlidan.desktop \
            "$stage"/usr/share/doc/morlidan/copyright "$stage"/usr/share/doc/morlidan/changelog.gz \
            "$stage"/usr/share/metainfo/org.morlidan.Morlidan.metainfo.xml \
            "$stage"/usr/share/icons/hicolor/scalable/apps/org.morlidan.Morlidan.svg \
            "$stage"/usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/org.morlidan.Morlidan.png \
            "$stage"/usr/share/man/man1/morlidan.1.gz "$stage"/usr/share/man/man1/morlidan-newdb.1.gz \
            "$stage"/usr/share/man/man1/morlidan-migrate.1.gz; do
    [ -e "$file" ] || fail "not installed: ${file#"$stage"}"
done
# The user's files are never made by an install.
[ -e "$appdir/contacts.db" ] && fail "the install made a contact file"
[ -e "$appdir/AppConfig.ini" ] && fail "the install wrote the user's settings"

desktop-file-validate "$stage/usr/share/applications/org.morlidan.Morlidan.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.morlidan.Morlidan.metainfo.xml" >"$work/as" 2>&1 \
    || { cat "$work/as" >&2; fail "appstreamcli validate"; }
[ "$(entry "$stage/usr/share/applications/org.morlidan.Morlidan.desktop" Exec)" = /usr/bin/morlidan ] \
    || fail "the staged entry's Exec is not /usr/bin/morlidan"
cmp -s "$stage/usr/share/doc/morlidan/copyright" "$source/debian/copyright" || fail "the copyright file is not debian/copyright"
# The tools on PATH are the installed ones, however the links were made.
for tool in morlidan-newdb morlidan-migrate; do
    [ "$("$stage/usr/bin/$tool" --version 2>&1)" = "$tool 1.0" ] || fail "$tool on PATH does not answer --version"
done
for page in "$stage"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done

# --- a display, for starting the installed programs as a user does ----------
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until 10 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
pids+=($!)
wait_until 10 test -e "$work/wm-ready" || { echo "the window manager did not start" >&2; exit 1; }
window_of() { xdotool search --all --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { test -n "$(window_of "$1")"; }
no_window() { test -z "$(window_of "$1")"; }
# press TITLE KEY...: activates the window of that title and presses the keys.
press() {
    local title=$1 window; shift
    wait_until 20 has_window "$title" || { fail "no '$title' window appeared"; return 1; }
    window=$(window_of "$title")
    xdotool windowactivate --sync "$window" 2>/dev/null
    wait_until 5 sh -c "test \"\$(xdotool getactivewindow)\" = $window"
    xdotool key --clearmodifiers --delay 100 "$@"
}

# --- a home install: its entry starts the program at once, whose first start --
# --- makes the settings and the contact file beside it ------------------------
home="$work/home/.local"
HOME="$work/home" cmake --install "$build" --prefix "$home" >/dev/null 2>&1 || fail "home install failed"
app="$home/$(libdir_of "$build")/morlidan"
desktop="$home/share/applications/org.morlidan.Morlidan.desktop"
[ "$(entry "$desktop" Exec)" = "$home/bin/morlidan" ] || fail "the home entry's Exec is '$(entry "$desktop" Exec)'"
[ "$(entry "$desktop" StartupWMClass)" = morlidan ] || fail "the entry's StartupWMClass is not the window's class"
out=$(QT_QPA_PLATFORM=offscreen "$home/bin/morlidan" --version 2>&1)
[ "$out" = "morlidan 1.0" ] || fail "the launcher's --version printed '$out'"
QT_QPA_PLATFORM=offscreen "$home/bin/morlidan" --help >/dev/null 2>&1
[ -e "$app/AppConfig.ini" ] || [ -e "$app/contacts.db" ] && fail "--help or --version through the launcher made files"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$home/bin/morlidan" 2>/dev/null
status=$?
[ "$status" = 1 ] || fail "the launcher without a display exited with $status"
[ -e "$app/AppConfig.ini" ] || [ -e "$app/contacts.db" ] && fail "a start without a display through the launcher made files"
# Right after the first install, ~/.local/bin is not on PATH yet.
HOME="$work/home" PATH=/usr/bin:/bin gio launch "$desktop" >"$work/gio" 2>&1 || fail "gio launch: $(cat "$work/gio")"
if wait_until 20 has_window Morlidan; then
    # Docks match a window to its entry by the class in WM_CLASS.
    class=$(xprop -id "$(window_of Morlidan)" WM_CLASS | sed 's/.*", "//; s/"$//')
    [ "$class" = "$(entry "$desktop" StartupWMClass)" ] || fail "WM_CLASS is '$class', the entry says otherwise"
fi
if press Morlidan alt+F4; then
    wait_until 10 no_window Morlidan || fail "the home install's window stayed open"
fi
cmp -s "$app/AppConfig.ini" "$app/AppConfig.ini.default" || fail "the first start made no AppConfig.ini"
[ -f "$app/contacts.db" ] || fail "the first start made no contact file"
sqlite3 "$app/contacts.db" "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '1')"
printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n; mine\r\n' >"$app/AppConfig.ini"
HOME="$work/home" cmake --install "$build" --prefix "$home" >/dev/null 2>&1 || fail "the second home install failed"
[ "$(sqlite3 "$app/contacts.db" "SELECT ConName FROM tblContacts")" = "Ana" ] || fail "an update touched the contacts"
grep -q "; mine" "$app/AppConfig.ini" || fail "an update touched the user's settings"
[ ! -e "$work/home/.config/morlidan" ] || fail "the home install used the XDG folders"
[ ! -e "$home/etc" ] || fail "the home install put machine settings in $home/etc"
QT_QPA_PLATFORM=offscreen "$home/bin/morlidan" --help | grep -qF "beside the program, in $app/" \
    || fail "the home launcher's --help does not say where the files are"

# --- the Debian package -----------------------------------------------------
wait "$build_one" || { tail -30 "$work/deb-one.log" >&2; fail "dpkg-buildpackage (source and binary) failed"; }
wait "$build_two" || { tail -30 "$work/deb-two.log" >&2; fail "dpkg-buildpackage -b in a second folder failed"; }
for log in "$work/deb-one.log" "$work/deb-two.log"; do
    grep -q "warning:" "$log" && fail "warnings in the package build: $(grep -m3 "warning:" "$log")"
done
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
changes="$work/one/morlidan_1.0_$arch.changes"
deb="$work/one/morlidan_1.0_$arch.deb"
if [ -e "$changes" ] && [ -e "$deb" ]; then
    # The source package and the binaries: any tag but the experimental ones
    # fails (the package ships no overrides).
    lintian --pedantic --fail-on error,warning,info,pedantic "$changes" >"$work/lintian" 2>&1 \
        || fail "lintian --pedantic: $(cat "$work/lintian")"
    # Built from two folders, the packages are the same to the byte.
    (cd "$work/one" && ls ./*.deb) >"$work/debs-one"
    (cd "$work/second-folder" && ls ./*.deb) >"$work/debs-two"
    cmp -s "$work/debs-one" "$work/debs-two" || fail "the two builds made different packages: $(cat "$work/debs-one" "$work/debs-two")"
    while read -r name; do
        cmp -s "$work/one/$name" "$work/second-folder/$name" || fail "$name differs between the builds in two folders"
    done <"$work/debs-one"
    depends=$(dpkg-deb -f "$deb" Depends)
    for package in qt6-qpa-plugins fonts-dejavu-extra libqt6widgets6 libsqlite3-0 libpq5 libmdb3; do
        [[ "$depends" == *"$package"* ]] || fail "the package does not depend on $package: $depends"
    done
    [ "$(dpkg-deb -f "$deb" Recommends)" = qt6-wayland ] || fail "the package does not recommend qt6-wayland"
    [ "$(dpkg-deb -I "$deb" conffiles 2>/dev/null)" = /etc/xdg/morlidan/AppConfig.ini ] \
        || fail "the machine's default settings are not the package's one conffile: $(dpkg-deb -I "$deb" conffiles 2>&1)"
    unpacked="$work/unpacked"
    mkdir "$unpacked"
    dpkg-deb -x "$deb" "$unpacked"
    [ -x "$unpacked/usr/lib/$multiarch/morlidan/morlidan" ] || fail "the package has no usr/lib/$multiarch/morlidan/morlidan"
    [ "$(entry "$unpacked/usr/share/applications/org.morlidan.Morlidan.desktop" Exec)" = /usr/bin/morlidan ] \
        || fail "the package's entry does not start /usr/bin/morlidan"
    # Debian's hardening: position-independent, relocations read-only and
    # bound at start, fortified calls.
    for program in "$unpacked/usr/lib/$multiarch/morlidan"/morlidan*; do
        readelf -h "$program" | grep "Type: *DYN" >/dev/null || fail "$(basename "$program") is not position-independent"
        readelf -d "$program" | grep "BIND_NOW" >/dev/null || fail "$(basename "$program") is not bound at start (bindnow)"
        readelf -lW "$program" | grep "GNU_RELRO" >/dev/null || fail "$(basename "$program") has no read-only relocations"
        readelf --dyn-syms -W "$program" | grep "__[a-z_]*_chk" >/dev/null || fail "$(basename "$program") has no fortified calls"
    done
else
    fail "dpkg-buildpackage made no $(basename "$changes") and $(basename "$deb")"
fi

# --- the installed package: autopkgtest, and two ordinary users -----------------
# as_user UID COMMAND...: runs it as that user, with a fresh home of its own.
as_user() {
    local uid=$1; shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups env -i HOME="$work/user$uid" PATH=/usr/bin:/bin \
        DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/user$uid/runtime" LANG=C.UTF-8 "$@"
}
user_rows() { sqlite3 -separator '|' "$work/user$1/.local/share/morlidan/contacts.db" "SELECT ConName, ContactNo FROM tblContacts"; }
rows_are() { test "$(user_rows "$1")" = "$2"; }
if [ "$(id -u)" != 0 ]; then
    echo "packaging.sh: not root, so the package is not installed, tested with autopkgtest or started as other users" >&2
elif [ -e "$deb" ]; then
    # A package of this name installed before the test stays installed (this
    # build in its place); otherwise the test removes it again.
    dpkg-query -W -f='${Status}' morlidan 2>/dev/null | grep -q "install ok installed" && installed_before=1
    dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
    touch "$work/installed"
    chmod 755 "$work"
    for uid in 60001 60002 60003; do
        mkdir -p -m 700 "$work/user$uid/runtime"
        chown -R "$uid:$uid" "$work/user$uid"
    done
    as_user 60001 /usr/bin/morlidan --version >/dev/null
    [ -z "$(ls -A "$work/user60001" | grep -v runtime)" ] || fail "--version made files in the user's home"
    as_user 60001 /usr/bin/morlidan 2>"$work/user1.err" &
    pids+=($!)
    if press Morlidan alt+n A n a Tab 1 alt+s && press Seyb alt+y; then
        wait_until 10 rows_are 60001 "Ana|1" || fail "the first user's Save did not land in their XDG file: $(user_rows 60001)"
        press Morlidan alt+F4
        wait_until 10 no_window Morlidan || fail "the first user's window stayed open"
    fi
    settings="$work/user60001/.config/morlidan/AppConfig.ini"
    [ "$(cat "$settings" 2>/dev/null)" = "$(printf '[DB_SETTINGS]\nDBNAME=%s' "$work/user60001/.local/share/morlidan/contacts.db")" ] \
        || fail "the first user's settings: $(cat "$settings" "$work/user1.err")"
    for file in "$settings" "$work/user60001/.local/share/morlidan/contacts.db"; do
        [ "$(stat -c '%u %a' "$file" 2>/dev/null)" = "60001 600" ] || fail "$file is not the user's own (0600)"
    done
    help=$(as_user 60001 /usr/bin/morlidan --help)
    for line in "  settings: $work/user60001/.config/morlidan/AppConfig.ini (from /etc/xdg/morlidan/AppConfig.ini)" \
                "  contacts: $work/user60001/.local/share/morlidan/"; do
        grep -qxF "$line" <<<"$help" || fail "the package's --help does not say '$line': $help"
    done
    # The second user: no file at a start without a display; at the first
    # start with one, the machine's default settings as the administrator
    # changed them (when this test installed the package), their relative
    # DBNAME in the user's data folder.
    as_user 60002 env -u DISPLAY /usr/bin/morlidan 2>/dev/null && fail "a start without a display succeeded"
    [ -z "$(ls -A "$work/user60002" | grep -v runtime)" ] || fail "a start without a display made files in the user's home"
    office=contacts.db
    if [ -z "${installed_before:-}" ]; then
        office=office.db
        printf '[DB_SETTINGS]\r\nDBNAME="%s"\r\n; the office'"'"'s\r\n' "$office" >/etc/xdg/morlidan/AppConfig.ini
    fi
    as_user 60002 /usr/bin/morlidan 2>"$work/user2.err" &
    pids+=($!)
    if press Morlidan alt+F4; then
        wait_until 10 no_window Morlidan || fail "the second user's window stayed open"
    fi
    [ "$(cat "$work/user60002/.config/morlidan/AppConfig.ini")" = "$(sed "s|^DBNAME=.*|DBNAME=$work/user60002/.local/share/morlidan/$office|; s/\r\$//" /etc/xdg/morlidan/AppConfig.ini)" ] \
        || fail "the second user's settings are not the machine's: $(cat "$work/user60002/.config/morlidan/AppConfig.ini")"
    [ "$(sqlite3 "$work/user60002/.local/share/morlidan/$office" "SELECT count(*) FROM tblContacts")" = 0 ] \
        || fail "the second user has no empty $office: $(cat "$work/user2.err")"
    rows_are 60001 "Ana|1" || fail "the second user's start changed the first user's list"
    # A third user, who had the home install: their list is copied, and the
    # home install's files stay as they were.
    mkdir -p "$work/user60003/.local/lib/morlidan" "$work/user60003/runtime"
    old="$work/user60003/.local/lib/morlidan"
    "$build/morlidan-newdb" "$old/contacts.db" >/dev/null
    sqlite3 "$old/contacts.db" "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Lola', '7')"
    printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n' >"$old/AppConfig.ini"
    chown -R 60003:60003 "$work/user60003"
    chmod 700 "$work/user60003/runtime"
    md5sum "$old"/* >"$work/old.md5"
    as_user 60003 /usr/bin/morlidan 2>"$work/user3.err" &
    pids+=($!)
    if press Morlidan alt+F4; then
        wait_until 10 no_window Morlidan || fail "the third user's window stayed open"
    fi
    rows_are 60003 "Lola|7" || fail "the home install's list was not carried over: $(user_rows 60003) $(cat "$work/user3.err")"
    md5sum -c --quiet "$work/old.md5" >/dev/null 2>&1 || fail "carrying the home install's list over changed it"
    grep -qF "$old/contacts.db, are copied to $work/user60003/.local/share/morlidan/contacts.db" "$work/user3.err" \
        || fail "the carried-over list is not said: $(cat "$work/user3.err")"
    [ -z "$(find "/usr/lib/$multiarch/morlidan" -newer "$work/installed")" ] || fail "starting the package's program wrote into its folder"
    # The package's own tests, on the installed package and the source package.
    autopkgtest "$deb" "$work/one/morlidan_1.0.dsc" -- null >"$work/autopkgtest.log" 2>&1 \
        || fail "autopkgtest: $(grep -A20 "@@@@ summary" "$work/autopkgtest.log" || tail -30 "$work/autopkgtest.log")"
    if [ -z "${installed_before:-}" ]; then
        dpkg --purge morlidan >"$work/purge.log" 2>&1 || fail "dpkg --purge: $(cat "$work/purge.log")"
        [ ! -e "/usr/lib/$multiarch/morlidan" ] || fail "the purge left /usr/lib/$multiarch/morlidan"
        [ ! -e /etc/xdg/morlidan ] || fail "the purge left /etc/xdg/morlidan"
    fi
fi

# --- the command line ---------------------------------------------------------
program="$build/morlidan"
run() { QT_QPA_PLATFORM=offscreen "$program" "$@" >"$work/out" 2>"$work/err"; echo $?; }
[ "$(run --help)" = 0 ] && grep -q "^Usage: " "$work/out" || fail "--help"
[ "$(run --version)" = 0 ] && [ "$(cat "$work/out")" = "morlidan 1.0" ] || fail "--version printed '$(cat "$work/out")'"
[ "$(run --version -platform offscreen)" = 0 ] || fail "Qt's own -platform option was refused"
[ "$(run --frobnicate)" = 2 ] && [ "$(wc -l <"$work/err")" = 1 ] || fail "an unknown option: $(cat "$work/err")"
[ "$(run contacts.db)" = 2 ] && grep -q "unexpected argument 'contacts.db'" "$work/err" || fail "an argument: $(cat "$work/err")"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "packaging checks passed"
