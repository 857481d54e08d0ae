#!/usr/bin/env bash
# make-demo.sh --group shares the SQLite demo database with one group and no one else, and
# refuses a folder that holds anything else, whose mode it would change.
#   demo_group_test.sh MAKE_DEMO
set -uo pipefail
make_demo=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
group=$(id -gn)
failed=0
expect() {  # expect DESCRIPTION WANTED GOT
  if [ "$2" = "$3" ]; then echo "ok      $1"; else echo "FAILED  $1: wanted '$2', got '$3'"; failed=1; fi
}
mode() { stat -c '%a %G' "$1"; }

bash "$make_demo" --group "$group" "$dir/suite" "$dir/shared/hx.db" >/dev/null
expect "made" 0 $?
expect "folder setgid, group only" "2770 $group" "$(mode "$dir/shared")"
expect "database for the group only" "660 $group" "$(mode "$dir/shared/hx.db")"
expect "connect.TXT names it" "Driver=SQLite3;Database=$dir/shared/hx.db" "$(head -n1 "$dir/suite/bin/connect.TXT" | tr -d '\r')"
sqlite3 "$dir/shared/hx.db" "UPDATE HXM00 SET BRANCH_NAME = 'x'" && sqlite3 "$dir/shared/hx.db" "PRAGMA wal_checkpoint" >/dev/null
bash "$make_demo" --group "$group" "$dir/suite" "$dir/shared/hx.db" >/dev/null
expect "made again, from scratch" "0 0" "$? $(sqlite3 "$dir/shared/hx.db" "SELECT COUNT(*) FROM HXM00 WHERE BRANCH_NAME = 'x'")"

mkdir -m 0755 "$dir/other"; touch "$dir/other/notes.txt"
out=$(bash "$make_demo" --group "$group" "$dir/suite" "$dir/other/hx.db" 2>&1)
expect "a shared folder is refused" "1" "$?"
expect "the refusal names what is there" "yes" "$(grep -q 'notes.txt' <<<"$out" && echo yes)"
expect "the shared folder keeps its mode" "755" "$(stat -c %a "$dir/other")"
expect "and gets no database" "no" "$([ -e "$dir/other/hx.db" ] && echo yes || echo no)"
bash "$make_demo" --group "$group" "$dir/suite" /var/lib/hx40210/hx.db >/dev/null 2>&1
expect "the server's state folder is refused" "1" "$?"
exit $failed
