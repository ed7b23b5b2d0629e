#!/bin/bash
# What a packager and a new user meet: a staged install (DESTDIR) checked file
# by file against its manifest, the desktop entry, the AppStream file and the
# man pages validated, a home install whose first start makes the user's
# files, and the program's command line.
#   packaging.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Qt wants a runtime folder of the user's own, or says so on stderr.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
need() { command -v "$1" >/dev/null || { echo "packaging.sh: $1 is missing (Debian package $2)" >&2; exit 1; }; }
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db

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
[ -z "$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "installed outside the prefix: $(ls "$stage")"
appdir=$(dirname "$(grep '/morlidan/morlidan$' "$manifest")")
for file in "$appdir"/morlidan "$appdir"/morlidan-newdb "$appdir"/morlidan-migrate "$appdir"/AppConfig.ini.default \
            "$stage"/usr/bin/morlidan "$stage"/usr/share/applications/org.morlidan.Morlidan.desktop \
            "$stage"/usr/share/metainfo/org.morlidan.Morlidan.metainfo.xml \
            "$stage"/usr/share/icons/hicolor/scalable/apps/org.morlidan.Morlidan.svg \
            "$stage"/usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/org.morlidan.Morlidan.png \
            "$stage"/usr/share/man/man1/morlidan.1 "$stage"/usr/share/man/man1/morlidan-newdb.1 \
            "$stage"/usr/share/man/man1/morlidan-migrate.1; do
    [ -e "$file" ] || fail "not installed: ${file#"$stage"}"
done
# The user's files are never made by an install.
[ -e "$appdir/contacts.db" ] && fail "the install made a contact file"
[ -e "$appdir/AppConfig.ini" ] && fail "the install wrote the user's settings"

desktop-file-validate "$stage/usr/share/applications/org.morlidan.Morlidan.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.morlidan.Morlidan.metainfo.xml" >"$work/as" 2>&1 \
    || { cat "$work/as" >&2; fail "appstreamcli validate"; }
for page in "$stage"/usr/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings $(basename "$page"): $warnings"
done

# --- a home install: the first start makes the settings and the contact file --
home="$work/home/.local"
cmake --install "$build" --prefix "$home" >/dev/null 2>&1 || fail "home install failed"
out=$(QT_QPA_PLATFORM=offscreen "$home/bin/morlidan" --version 2>&1)
[ "$out" = "morlidan 1.0" ] || fail "the launcher's --version printed '$out'"
app="$home/lib/morlidan"
cmp -s "$app/AppConfig.ini" "$app/AppConfig.ini.default" || fail "the first start made no AppConfig.ini"
[ -f "$app/contacts.db" ] || fail "the first start made no contact file"
sqlite3 "$app/contacts.db" "INSERT INTO tblContacts (ConName, ContactNo) VALUES ('Ana', '1')"
printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n; mine\r\n' >"$app/AppConfig.ini"
cmake --install "$build" --prefix "$home" >/dev/null 2>&1 || fail "the second home install failed"
QT_QPA_PLATFORM=offscreen "$home/bin/morlidan" --version >/dev/null 2>&1
[ "$(sqlite3 "$app/contacts.db" "SELECT ConName FROM tblContacts")" = "Ana" ] || fail "an update touched the contacts"
grep -q "; mine" "$app/AppConfig.ini" || fail "an update touched the user's settings"

# --- the code's format: .clang-format is how src/ is written ------------------
source=$(cd "$(dirname "$0")/../.." && pwd)
need clang-format clang-format
(cd "$source" && clang-format --dry-run --Werror src/*/*.h src/*/*.cpp) 2>"$work/format" \
    || fail "clang-format would change src/: $(head -5 "$work/format")"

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
