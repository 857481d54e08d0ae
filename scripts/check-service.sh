#!/usr/bin/env bash
# Checks packaging/hx40210-server.service with systemd-analyze verify, and runs the server
# the way the unit does: settings from a configuration file only (mode 0640), the
# connection string from the file or HX40210_DATABASE, stopped by SIGTERM. Also checks
# that a configuration file open to other users, or with an unknown setting, is refused.
# Usage: scripts/check-service.sh SERVER_PROGRAM
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
server="$(readlink -f "$1")"
work="$(mktemp -d /tmp/hx-service.XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok: $*"; }

# verify resolves ExecStart: point it at the program under test.
unit="$work/hx40210-server.service"
sed "s#^ExecStart=/usr/bin/hx40210-server #ExecStart=$server #" \
  "$repo/packaging/hx40210-server.service" >"$unit"
grep -q "^User=hx40210$" "$unit" || fail "the unit runs as its own user"
grep -q "^ProtectSystem=strict$" "$unit" || fail "ProtectSystem=strict"
grep -q "^Restart=on-failure$" "$unit" || fail "Restart=on-failure"
out="$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$unit" 2>&1)" || {
  echo "$out" >&2
  fail "systemd-analyze verify"
}
# Unknown directives come out as warnings without failing the command.
if echo "$out" | grep -v "Failed to create.*Permission denied\|Failed to setup" | grep -q "$(basename "$unit")"; then
  echo "$out" >&2
  fail "systemd-analyze verify warns about the unit"
fi
pass "systemd-analyze verify"

# A database, a key file and a configuration file as an operator writes them.
sqlite3 "$work/hx.db" <"$repo/db/schema.sqlite.sql"
printf 'site-key\r\n\r\n\r\n%s\r\n' "$(openssl rand -hex 32)" >"$work/Enc.rpt"
chmod 0640 "$work/Enc.rpt"
conf="$work/server.conf"
cat >"$conf" <<CONF
# test configuration
database = Driver=SQLite3;NoCreat=1;Database=$work/hx.db
key-file = $work/Enc.rpt
address = 127.0.0.1
port = 0
plain-http = yes
threads = 2
CONF
exec_args="$(sed -n 's#^ExecStart=[^ ]* ##p' "$unit" | sed "s#/etc/hx40210/server.conf#$conf#")"

run_until_listening() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    grep -q "listening on" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

chmod 0644 "$conf"
if "$server" $exec_args >"$work/open.log" 2>&1; then fail "a world-readable configuration was accepted"; fi
grep -q "open to other users" "$work/open.log" || fail "no reason given: $(cat "$work/open.log")"
pass "configuration readable by others refused"

chmod 0640 "$conf"
# shellcheck disable=SC2086
run_until_listening "$work/run.log" "$server" $exec_args || fail "did not start: $(cat "$work/run.log")"
grep -q "database reachable\|listening on http://127.0.0.1:" "$work/run.log" || fail "no state line"
kill -TERM "$pid"
wait "$pid" || fail "SIGTERM did not end it with status 0"
pid=""
pass "runs from the configuration file alone, stops on SIGTERM"

# The connection string from the environment instead; a missing database file is an error
# at start, with a non-zero status, and is not created.
sed -i '/^database = /d' "$conf"
if HX40210_DATABASE="Driver=SQLite3;NoCreat=1;Database=$work/missing.db" "$server" $exec_args \
  >"$work/missing.log" 2>&1; then
  fail "a missing database file was accepted"
fi
[ ! -e "$work/missing.db" ] || fail "the missing database file was created"
grep -q "database cannot be used" "$work/missing.log" || fail "no reason given: $(cat "$work/missing.log")"
pass "missing database file ends the start"
HX40210_DATABASE="Driver=SQLite3;NoCreat=1;Database=$work/hx.db" \
  run_until_listening "$work/env.log" "$server" $exec_args || fail "did not start: $(cat "$work/env.log")"
kill -TERM "$pid"
wait "$pid" || true
pid=""
pass "connection string from HX40210_DATABASE"

echo "tyop = 1" >>"$conf"
if "$server" $exec_args >"$work/unknown.log" 2>&1; then fail "an unknown setting was accepted"; fi
grep -q 'unknown setting "tyop"' "$work/unknown.log" || fail "no reason given"
pass "unknown setting refused"
