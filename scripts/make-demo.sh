#!/usr/bin/env bash
# Creates the demo SQLite database and the suite's folders around the program:
#   BUILD_DIR/bin/connect.TXT   direct connection to the demo database
#   BUILD_DIR/Report/           home of the signing key file (not created here)
#   BUILD_DIR/EXEFILE/          companion programs
# The database (default BUILD_DIR/demo/hx.db) is rebuilt from scratch on every run.
#
# Usage: scripts/make-demo.sh BUILD_DIR [DB_PATH]
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR [DB_PATH]" >&2
  exit 2
}

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  usage
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
schema="$repo/db/schema.sqlite.sql"
data="$repo/db/demo-data.sql"
for f in "$schema" "$data"; do
  [ -r "$f" ] || { echo "$0: cannot read $f" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "$0: sqlite3 not found (apt-get install sqlite3)" >&2; exit 1; }

mkdir -p "$1"
build="$(cd "$1" && pwd)"

db="${2:-$build/demo/hx.db}"
db_dir="$(dirname "$db")"
mkdir -p "$db_dir"
db="$(cd "$db_dir" && pwd)/$(basename "$db")"
[ ! -d "$db" ] || { echo "$0: $db is a directory" >&2; exit 1; }

# connect.TXT is split at the first comma, its line ends the string, and ';' separates
# the string's attributes: the path may contain none of them.
case "$db" in
  *,* | *\;* | *$'\n'* | *$'\r'*)
    echo "$0: database path must not contain a comma, a semicolon or a line break: $db" >&2
    exit 1
    ;;
esac

# Build into a temporary file beside the target and move it into place, so that a
# failed load never leaves a half-filled database behind.
tmp="$(mktemp "$db_dir/.hx-demo.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
{
  echo "BEGIN;"
  cat "$schema" "$data"
  echo "COMMIT;"
} | sqlite3 -bail "$tmp"
rm -f "$db-journal" "$db-wal" "$db-shm"
mv -f "$tmp" "$db"
trap - EXIT
chmod 0644 "$db"

mkdir -p "$build/bin" "$build/Report" "$build/EXEFILE"
printf 'Driver=SQLite3;Database=%s\r\n' "$db" >"$build/bin/connect.TXT"

employees="$(sqlite3 "$db" "SELECT COUNT(*) FROM HXM01")"
echo "database:  $db ($employees employees)"
echo "settings:  $build/bin/connect.TXT"
echo "folders:   $build/bin/ $build/Report/ $build/EXEFILE/"
