#!/usr/bin/env bash
# Checks the client and server packages: what they hold, and that their dependencies were
# computed from the programs' shared libraries.
#   scripts/check-packages.sh CLIENT.deb SERVER.deb
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CLIENT.deb SERVER.deb" >&2; exit 2; }
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then echo "ok      $1"; else echo "FAILED  $1"; failed=1; fi
}
holds() { dpkg-deb -c "$1" | awk '{print $6}' | grep -qxF "$2"; }
field() { dpkg-deb -f "$1" "$2"; }
depends_on() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$2"; }

client=$1 server=$2
check "client package is named hx40210" test "$(field "$client" Package)" = hx40210
for f in ./opt/hx40210/bin/hx40210 ./opt/hx40210/bin/hx40210-desktop ./opt/hx40210/db/schema.sqlite.sql \
         ./opt/hx40210/db/demo-data.sql ./opt/hx40210/scripts/make-demo.sh \
         ./usr/share/applications/hx40210.desktop ./usr/share/icons/hicolor/48x48/apps/hx40210.png \
         ./usr/share/man/man1/hx40210.1 ./opt/hx40210/EXEFILE/HX40210_2.EXE \
         ./opt/hx40210/EXEFILE/HX57180.EXE ./opt/hx40210/說明/guide/index.html; do
  check "client holds $f" holds "$client" "$f"
done
check "client holds nothing in /usr/Report" bash -c "! dpkg-deb -c '$client' | grep -q ' ./usr/Report'"
for d in libqt6widgets6 libodbc2 libc6 libsqliteodbc unixodbc libxlsxwriter4; do
  check "client depends on $d" depends_on "$client" "$d"
done
check "server package is named hx40210-server" test "$(field "$server" Package)" = hx40210-server
for f in ./usr/bin/hx40210-server ./usr/share/hx40210-server/db/schema.postgresql.sql \
         ./usr/lib/systemd/system/hx40210-server.service ./usr/lib/sysusers.d/hx40210-server.conf \
         ./etc/hx40210/server.conf ./usr/share/man/man1/hx40210-server.1; do
  check "server holds $f" holds "$server" "$f"
done
for d in libodbc2 libc6 libsqliteodbc; do
  check "server depends on $d" depends_on "$server" "$d"
done
# Every document the unit names is in the package.
unit_docs=$(dpkg-deb --fsys-tarfile "$server" | tar -xO ./usr/lib/systemd/system/hx40210-server.service |
  sed -n 's/^Documentation=//p' | tr ' ' '\n' | sed -n 's#^file://#.#p')
[ -n "$unit_docs" ] || { echo "FAILED  the unit names a document"; failed=1; }
for f in $unit_docs ./usr/share/doc/hx40210-server/wire-format.md; do
  check "server holds $f" holds "$server" "$f"
done
check "client holds ./usr/share/doc/hx40210/operator-guide.md" holds "$client" ./usr/share/doc/hx40210/operator-guide.md
check "server's configuration is a conffile" bash -c "dpkg-deb --ctrl-tarfile '$server' | tar -xO ./conffiles | grep -qx /etc/hx40210/server.conf"
check "server creates its user" bash -c "dpkg-deb --ctrl-tarfile '$server' | tar -xO ./postinst | grep -q hx40210"
check "server loads no GUI library" bash -c "! dpkg-deb -f '$server' Depends | grep -q libqt6gui"
[ $failed -eq 0 ] && echo "packages: ok" || echo "packages: FAILED"
exit $failed
