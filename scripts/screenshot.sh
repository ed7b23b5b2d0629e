#!/bin/sh
# Renders the window offscreen with a few sample contacts into
# docs/screenshot.png, for the README. Needs the built Release tree (build/).
set -eu
cd "$(dirname "$0")/.."
cmake --build build --target morlidan-screenshot morlidan-newdb
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp build/tools/morlidan-screenshot "$dir/"
printf '[DB_SETTINGS]\r\nDBNAME=contacts.db\r\n' >"$dir/AppConfig.ini"
build/morlidan-newdb "$dir/contacts.db"
sqlite3 "$dir/contacts.db" "INSERT INTO tblContacts (ConName, ContactNo) VALUES
  ('Ana Reyes', '0917 123 4567'), ('Niño Peña', '+63 2 8123 4567'),
  ('Jürgen O''Neil', '+49 30 901820'), ('Cora Santos', '0998-555-0101')"
QT_QPA_PLATFORM=offscreen "$dir/morlidan-screenshot" docs/screenshot.png
