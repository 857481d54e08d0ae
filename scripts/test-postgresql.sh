#!/usr/bin/env bash
# Runs the suites that reach a database again on a real PostgreSQL server: a throwaway
# cluster in a temporary folder, on 127.0.0.1 and a free port, with password login for a
# test role. Every TempInstall of the tests then creates a database of its own on it
# (HX_TEST_PG, see tests/support/test_db.h). The suites run twice: on libpq, then on the
# psqlodbc driver (HX_TEST_PG_BACKEND=odbc). The cluster is stopped and removed at the
# end, also when a test fails or the run is interrupted.
#
# The cluster's default collation is ICU zh-Hant-TW, as a Taiwanese site's server might
# have it; the schema's COLLATE "C" must keep the program's ordering the same as on SQLite.
#
# Usage: scripts/test-postgresql.sh [BUILD_DIR]    (default: build-test, already built)
#        scripts/test-postgresql.sh BUILD_DIR -- COMMAND [ARGS...]
# The second form runs COMMAND on the cluster instead of the suites, with HX_TEST_PG set
# (e.g. the list benchmark, BUILD_DIR/bin/list_bench).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_arg="${HX_TEST_BUILD_DIR:-$repo/build-test}"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build_arg="$1"
  shift
fi
command=()
if [ $# -gt 0 ]; then
  [ "$1" = "--" ] && [ $# -gt 1 ] || { echo "usage: $0 [BUILD_DIR] [-- COMMAND ARGS...]" >&2; exit 2; }
  shift
  command=("$@")
fi
build="$(cd "$build_arg" && pwd)"
if [ ${#command[@]} -eq 0 ] && [ ! -x "$build/bin/app_tests" ]; then
  echo "$0: build $build first" >&2
  exit 1
fi

pgbin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
[ -x "$pgbin/initdb" ] || { echo "$0: PostgreSQL server not installed (apt-get install postgresql)" >&2; exit 1; }
odbcinst -q -d -n "PostgreSQL Unicode" >/dev/null 2>&1 ||
  { echo "$0: ODBC driver \"PostgreSQL Unicode\" missing (apt-get install odbc-postgresql)" >&2; exit 1; }

# initdb and the server refuse to run as root.
as_postgres=()
if [ "$(id -u)" = 0 ]; then as_postgres=(runuser -u postgres --); fi

work="$(mktemp -d /tmp/hx-pgtest.XXXXXX)"
data="$work/data"
started=0
cleanup() {
  local rc=$?
  if [ "$started" = 1 ]; then
    "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$data" -m fast -w -t 20 stop >/dev/null 2>&1 ||
      "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
    # Last resort: the postmaster's own pid, so that nothing outlives the run.
    if [ -f "$data/postmaster.pid" ]; then
      kill -9 "$(head -n1 "$data/postmaster.pid")" 2>/dev/null || true
    fi
  fi
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

[ "$(id -u)" = 0 ] && chown postgres: "$work"
chmod 700 "$work"

random_hex() { od -An -N"$1" -tx1 /dev/urandom | tr -d ' \n'; }
admin_password="$(random_hex 16)"
test_password="$(random_hex 16)"
printf '%s\n' "$admin_password" >"$work/pwfile"
[ "$(id -u)" = 0 ] && chown postgres: "$work/pwfile"

locale_args=(--locale=C.UTF-8)
if "$pgbin/initdb" --help | grep -q -- --locale-provider; then
  locale_args+=(--locale-provider=icu --icu-locale=zh-Hant-TW)
fi
t0=$(date +%s.%N)
"${as_postgres[@]}" "$pgbin/initdb" -D "$data" -U hx_superuser --pwfile="$work/pwfile" -E UTF8 \
  "${locale_args[@]}" --auth-host=scram-sha-256 --auth-local=scram-sha-256 >"$work/initdb.log" 2>&1 ||
  { cat "$work/initdb.log" >&2; exit 1; }
rm -f "$work/pwfile"
t1=$(date +%s.%N)

# A port nobody listens on; the start is retried on another should it be taken meanwhile.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  port_in_use "$port" && continue
  # Quick and throwaway: no durability, enough connections for ctest -j with servers, and
  # no autovacuum: a worker busy in a test's database would keep DROP DATABASE ... WITH
  # (FORCE) from ending it, since the test role may end only its own sessions.
  if "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$data" -l "$work/server.log" -w -t 30 \
    -o "-p $port -c listen_addresses=127.0.0.1 -k $work -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300 -c autovacuum=off" \
    start >/dev/null 2>&1; then
    started=1
    break
  fi
  [ "$attempt" = 5 ] && { cat "$work/server.log" >&2; exit 1; }
done
t2=$(date +%s.%N)

export PGPASSWORD="$admin_password"
psql_admin() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U hx_superuser -d postgres "$@"; }
# CREATEROLE: the group roles of db/roles.postgresql.sql are made by the test role (the
# first test installation, or the demo), and the sign-in tests make login roles of their own.
psql_admin -c "CREATE ROLE hx_test LOGIN CREATEDB CREATEROLE PASSWORD '$test_password'"
unset PGPASSWORD
awk -v a="$t0" -v b="$t1" -v c="$t2" -v v="$("$pgbin/postgres" --version | awk '{print $3}')" -v p="$port" \
  'BEGIN { printf "PostgreSQL %s on 127.0.0.1:%s: initdb %.2f s, start %.2f s\n", v, p, b - a, c - b }'

# Debian's driver entry logs every process to /tmp/psqlodbc_*.log (CommLog=1); the tests
# use a copy of the driver list without that.
mkdir -p "$work/odbc"
odbcinst_ini="$(odbcinst -j 2>/dev/null | sed -n 's/^DRIVERS[^:]*:[[:space:]]*//p')"
sed -E 's/^(CommLog|Debug)[[:space:]]*=.*/\1=0/' "${odbcinst_ini:-/etc/odbcinst.ini}" >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI="$work/odbc"

export HX_TEST_PG="host=127.0.0.1 port=$port user=hx_test password=$test_password"

if [ ${#command[@]} -gt 0 ]; then
  # Only a command that has the cluster to itself may restart it (the suites below share it).
  export HX_TEST_PG_RESTART="${as_postgres[*]} $pgbin/pg_ctl -D $data -l $work/server.log -m fast -w -t 30 restart >/dev/null"
  status=0
  "${command[@]}" || status=$?
  exit "$status"
fi

# The suites that run on the installation fixture: start-up, gateway on the engine, the
# windows, the employee store and its export, the application server, concurrent numbering,
# the companion programs, the site tool.
suites=()
for exe in "$build"/bin/app_tests "$build"/bin/*window_tests "$build"/bin/server_tests \
  "$build"/bin/db_tests "$build"/bin/concurrency_tests "$build"/bin/employee_store_tests \
  "$build"/bin/employee_export_tests "$build"/bin/employee_import_tests "$build"/bin/*_program_tests \
  "$build"/bin/code_table_logic_tests "$build"/bin/print_report_tests "$build"/bin/pg_connection_tests \
  "$build"/bin/admin_tests "$build"/bin/personnel_actions_logic_tests; do
  [ -x "$exe" ] || continue
  while IFS= read -r line; do
    case "$line" in
      "" | " "*) ;;
      *.*) suites+=("${line%%.*}") ;;
    esac
  done < <("$exe" --gtest_list_tests 2>/dev/null)
done
[ ${#suites[@]} -gt 0 ] || { echo "$0: no test suites found in $build/bin" >&2; exit 1; }
regex="^($(printf '%s\n' "${suites[@]}" | sort -u | paste -sd'|'))\\."

status=0
ctest --test-dir "$build" -R "$regex" --output-on-failure --no-tests=error --timeout 600 \
  -j"$(nproc)" || status=$?
# Once more with PostgreSQL served by the psqlodbc driver (Backend=ODBC) instead of libpq;
# the layers' own comparison already ran both.
echo "PostgreSQL through the ODBC driver:"
HX_TEST_PG_BACKEND=odbc ctest --test-dir "$build" -R "$regex" -E '^PostgreSqlLayers\.' \
  --output-on-failure --no-tests=error --timeout 600 -j"$(nproc)" || status=$?

# The demo database on the server, through the demo command.
PGPASSWORD="$test_password" psql -X -q -h 127.0.0.1 -p "$port" -U hx_test -d postgres \
  -c "CREATE DATABASE hx_demo TEMPLATE template0 ENCODING 'UTF8'"
demo_conn="Driver=PostgreSQL Unicode;Server=127.0.0.1;Port=$port;Database=hx_demo;Uid=hx_test;Pwd=$test_password"
# The demo's connect.TXT reaches it through the ODBC driver.
demo_count() {
  local conn
  conn="$(head -n1 "$work/demo/bin/connect.TXT" | tr -d '\r')"
  echo "select Count(*) from HXM01" | isql -k "$conn" -b -d, 2>/dev/null |
    tr -d ' \r' | grep -E '^[0-9]+$' | head -n1
}
# Made twice: the second run drops everything the first created (and a nonce the server
# stored), then starts again from the demo data.
if "$repo/scripts/make-demo.sh" --odbc "$demo_conn" "$work/demo" >"$work/demo.log" 2>&1 &&
  PGPASSWORD="$test_password" psql -X -q -h 127.0.0.1 -p "$port" -U hx_test -d hx_demo \
    -c "DELETE FROM HXM01 WHERE EMP_NO IN (SELECT MIN(EMP_NO) FROM HXM01)" \
    -c "INSERT INTO HX_NONCE VALUES ('0123456789abcdef0123456789abcdef', 0)" >>"$work/demo.log" 2>&1 &&
  "$repo/scripts/make-demo.sh" --odbc "$demo_conn" "$work/demo" >>"$work/demo.log" 2>&1 &&
  [ "$(demo_count)" = 38 ]; then
  echo "demo database on PostgreSQL, made twice: ok"
else
  cat "$work/demo.log" >&2
  echo "demo database on PostgreSQL, made twice: FAILED" >&2
  status=1
fi

exit "$status"
