#!/usr/bin/env bash
# Creates the demo database and the suite's folders around the program:
#   BUILD_DIR/bin/connect.TXT   direct connection to the demo database
#   BUILD_DIR/Report/           home of the signing key file (not created here)
#   BUILD_DIR/EXEFILE/          companion programs
# The database is rebuilt from scratch on every run: by default a SQLite file
# (BUILD_DIR/demo/hx.db, or DB_PATH); with --odbc, the PostgreSQL database that the ODBC
# connection string names (it must exist; its HX tables are dropped and recreated, in one
# transaction, through psql).
# With --group GROUP the SQLite database is shared by that group's members and no one else:
# its folder (which must hold nothing else, and is made if missing) becomes setgid 2770 and
# the database 0660, both of GROUP, which is created if it does not exist (as root).
#
#
# The demo users A001, A002, B002 and C003 are mapped (PMT06) to the account that signs in:
# on SQLite the desktop account running this script (and the one sudo was called from),
# on PostgreSQL the connection's own login. HX_DEMO_ACCOUNTS="name …" maps further desktop
# accounts.
#
# Usage: scripts/make-demo.sh [--group GROUP] BUILD_DIR [DB_PATH]
#        scripts/make-demo.sh --odbc "Driver=PostgreSQL Unicode;Server=…;Port=…;Database=…;Uid=…;Pwd=…" BUILD_DIR
set -euo pipefail

usage() {
  echo "usage: $0 [--group GROUP] BUILD_DIR [DB_PATH]" >&2
  echo "       $0 --odbc CONNECTION_STRING BUILD_DIR" >&2
  exit 2
}

odbc=""
group=""
if [ "${1:-}" = "--group" ]; then
  [ $# -ge 3 ] && [ -n "$2" ] || usage
  group="$2"
  shift 2
elif [ "${1:-}" = "--odbc" ]; then
  [ $# -eq 3 ] && [ -n "$2" ] && [ -n "$3" ] || usage
  odbc="$2"
  shift 2
fi
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
  usage
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo_users="'A001', 'A002', 'B002', 'C003'"
# The mapping of the demo users to the account given as an SQL expression.
map_demo_users() {
  echo "INSERT INTO PMT06 (LOGIN_NAME, USER_ID) SELECT DISTINCT $1, USER_ID FROM PMC01 WHERE USER_ID IN ($demo_users);"
}
schema="$repo/db/schema.sqlite.sql"
# The rows every site starts with, then the demo's own branches, users and employees.
site="$repo/db/site-data.sql"
data="$repo/db/demo-data.sql"
for f in "$schema" "$site" "$data"; do
  [ -r "$f" ] || { echo "$0: cannot read $f" >&2; exit 1; }
done

mkdir -p "$1"
build="$(cd "$1" && pwd)"

if [ -n "$odbc" ]; then
  # connect.TXT is split at the first comma and its line ends the string.
  case "$odbc" in
    *,* | *$'\n'* | *$'\r'*)
      echo "$0: the connection string must not contain a comma or a line break" >&2
      exit 1
      ;;
  esac
  # The attributes of the connection string (key=value;…, keys in any case, a value
  # optionally in braces but holding no semicolon), as libpq settings for psql.
  declare -A attr=()
  rest="$odbc"
  while [ -n "$rest" ]; do
    pair="${rest%%;*}"
    if [ "$pair" = "$rest" ]; then rest=""; else rest="${rest#*;}"; fi
    key="$(printf '%s' "${pair%%=*}" | tr '[:upper:]' '[:lower:]' | tr -d ' ')"
    value="${pair#*=}"
    value="${value#\{}"
    value="${value%\}}"
    [ -n "$key" ] && attr[$key]="$value"
  done
  driver="${attr[driver]:-}"
  case "$driver" in
    *[Pp]ostgre*) ;;
    *)
      echo "$0: --odbc creates PostgreSQL databases only (Driver=PostgreSQL Unicode); got \"$driver\"" >&2
      exit 1
      ;;
  esac
  pg_schema="$repo/db/schema.postgresql.sql"
  [ -r "$pg_schema" ] || { echo "$0: cannot read $pg_schema" >&2; exit 1; }
  command -v psql >/dev/null || { echo "$0: psql not found (apt-get install postgresql-client)" >&2; exit 1; }
  export PGHOST="${attr[server]:-${attr[servername]:-127.0.0.1}}"
  export PGPORT="${attr[port]:-5432}"
  export PGDATABASE="${attr[database]:-}"
  export PGUSER="${attr[uid]:-${attr[username]:-${attr[user]:-}}}"
  export PGPASSWORD="${attr[pwd]:-${attr[password]:-}}"
  [ -n "$PGDATABASE" ] || { echo "$0: the connection string names no Database" >&2; exit 1; }
  # Everything the schema creates goes first: its tables (with their indexes), and
  # HX_NONCE, which the application server also creates in a database without it; then its
  # operators and the functions behind them.
  tables="$(sed -nE 's/^CREATE TABLE +([A-Za-z0-9_]+).*/\1/p' "$pg_schema" | { cat; echo HX_NONCE; } |
    sort -fu | paste -sd, | sed 's/,/, /g')"
  pg_roles="$repo/db/roles.postgresql.sql"
  [ -r "$pg_roles" ] || { echo "$0: cannot read $pg_roles" >&2; exit 1; }
  {
    echo "SET client_min_messages = warning;"
    # The access log's function belongs to hx_audit: dropped as its member, which the
    # schema's own hand-over then revokes.
    echo "DO \$\$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'hx_audit') THEN"
    echo "  EXECUTE format('GRANT hx_audit TO %I', current_user); END IF; END \$\$;"
    # The field history belongs to hx_history: dropped as that role's member too.
    echo "DO \$\$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'hx_history') AND NOT EXISTS (SELECT FROM pg_roles WHERE rolname = current_user AND rolsuper) THEN EXECUTE format('GRANT hx_history TO %I', current_user); END IF; END \$\$;"
    echo "DROP TABLE IF EXISTS $tables;"
    sed -nE 's/^CREATE OPERATOR +([^ ]+) +\(LEFTARG *= *([A-Za-z0-9_]+), *RIGHTARG *= *([A-Za-z0-9_]+).*/DROP OPERATOR IF EXISTS \1 (\2, \3);/p' "$pg_schema"
    sed -nE 's/^CREATE FUNCTION +([A-Za-z0-9_]+)\(.*/DROP FUNCTION IF EXISTS \1;/p' "$pg_schema"
    cat "$pg_roles" "$pg_schema" "$site" "$data"
    map_demo_users session_user
  } | psql -X -q -1 -v ON_ERROR_STOP=1 -f - >/dev/null
  employees="$(psql -X -At -c "SELECT COUNT(*) FROM HXM01")"

  mkdir -p "$build/bin" "$build/Report" "$build/EXEFILE"
  printf '%s\r\n' "$odbc" >"$build/bin/connect.TXT"
  chmod 0600 "$build/bin/connect.TXT"  # it holds the password
  echo "database:  $PGDATABASE on $PGHOST:$PGPORT ($employees employees)"
  echo "settings:  $build/bin/connect.TXT"
  echo "folders:   $build/bin/ $build/Report/ $build/EXEFILE/"
  exit 0
fi

command -v sqlite3 >/dev/null || { echo "$0: sqlite3 not found (apt-get install sqlite3)" >&2; exit 1; }

db="${2:-$build/demo/hx.db}"
db_dir="$(dirname "$db")"
if [ -n "$group" ]; then
  # The application server's state folder is its own: its unit resets owner and mode there.
  if [ "$(realpath -m "$db_dir")" = /var/lib/hx40210 ]; then
    echo "$0: /var/lib/hx40210 belongs to hx40210-server; put the demo database in a folder of its own" >&2
    exit 1
  fi
  if ! getent group "$group" >/dev/null; then
    [ "$(id -u)" -eq 0 ] || { echo "$0: there is no group $group (create it as root)" >&2; exit 1; }
    groupadd "$group"
    echo "group:     $group created; add the users who may change records with: adduser USER $group"
  fi
  # The folder's mode changes: it must be the database's own.
  if [ -d "$db_dir" ]; then
    others="$(find "$db_dir" -mindepth 1 -maxdepth 1 ! -name "$(basename "$db")" \
      ! -name "$(basename "$db")-wal" ! -name "$(basename "$db")-shm" \
      ! -name "$(basename "$db")-journal" ! -name '.hx-demo.*' -printf '%f\n' | sort | head -n3 | paste -sd, -)"
    [ -z "$others" ] || {
      echo "$0: --group needs a folder of the database's own; $db_dir also holds: $others" >&2
      exit 1
    }
  fi
fi
mkdir -p "$db_dir"
db_dir="$(cd "$db_dir" && pwd)"
db="$db_dir/$(basename "$db")"
[ ! -d "$db" ] || { echo "$0: $db is a directory" >&2; exit 1; }
if [ -n "$group" ]; then
  chgrp "$group" "$db_dir"
  chmod 2770 "$db_dir"
fi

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
# WAL journal mode, kept in the file: readers never wait behind a writer.
accounts=("$(id -un)")
[ -n "${SUDO_USER:-}" ] && accounts+=("$SUDO_USER")
read -r -a more <<<"${HX_DEMO_ACCOUNTS:-}"
accounts+=("${more[@]}")
{
  echo "PRAGMA journal_mode=WAL;"
  echo "BEGIN;"
  cat "$schema" "$site" "$data"
  printf '%s\n' "${accounts[@]}" | sort -u | while IFS= read -r account; do
    map_demo_users "'${account//\'/\'\'}'"
  done
  echo "COMMIT;"
} | sqlite3 -bail "$tmp" >/dev/null
rm -f "$db-journal" "$db-wal" "$db-shm"
if [ -n "$group" ]; then
  # SQLite gives its -wal and -shm files the database's owner and mode.
  chgrp "$group" "$tmp"
  chmod 0660 "$tmp"
else
  chmod 0644 "$tmp"
fi
mv -f "$tmp" "$db"
trap - EXIT

mkdir -p "$build/bin" "$build/Report" "$build/EXEFILE"
printf 'Driver=SQLite3;Database=%s\r\n' "$db" >"$build/bin/connect.TXT"

employees="$(sqlite3 "$db" "SELECT COUNT(*) FROM HXM01")"
echo "database:  $db ($employees employees)"
echo "settings:  $build/bin/connect.TXT"
echo "folders:   $build/bin/ $build/Report/ $build/EXEFILE/"
