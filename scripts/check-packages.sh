#!/usr/bin/env bash
# Checks the Debian packages: what they hold, that their dependencies were computed from the
# programs' shared libraries, lintian (no error or warning beyond packaging/lintian-allowed),
# the desktop entry and AppStream metadata validators, and that every program is stripped
# into its -dbgsym package and hardened (scripts/check-hardening.sh). Any failure fails it.
#   scripts/check-packages.sh CLIENT.deb SERVER.deb [CLIENT-dbgsym.ddeb SERVER-dbgsym.ddeb]
set -uo pipefail
[ $# -eq 2 ] || [ $# -eq 4 ] || {
  echo "usage: $0 CLIENT.deb SERVER.deb [CLIENT-dbgsym.ddeb SERVER-dbgsym.ddeb]" >&2; exit 2; }
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
failed=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then echo "ok      $1"; else echo "FAILED  $1"; failed=1; fi
}
holds() { dpkg-deb -c "$1" | awk '{print $6}' | grep -qxF "$2"; }
link_to() { dpkg-deb -c "$1" | awk -v f="$2" -v t="$3" '$6 == f && $7 == "->" && $8 == t {found=1} END {exit !found}'; }
field() { dpkg-deb -f "$1" "$2"; }
depends_on() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$2"; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

client=$1 server=$2
check "client package is named hx40210" test "$(field "$client" Package)" = hx40210
for f in ./opt/hx40210/bin/hx40210 ./opt/hx40210/bin/hx40210-desktop ./opt/hx40210/db/schema.sqlite.sql \
         ./opt/hx40210/db/site-data.sql ./opt/hx40210/db/demo-data.sql ./opt/hx40210/scripts/make-demo.sh \
         ./opt/hx40210/bin/hx40210-admin ./usr/share/man/man8/hx40210-admin.8.gz \
         ./usr/share/applications/hx40210.desktop ./usr/share/icons/hicolor/48x48/apps/hx40210.png \
         ./usr/share/metainfo/hx40210.metainfo.xml ./usr/share/man/man1/hx40210.1.gz \
         ./usr/share/doc/hx40210/copyright ./usr/share/doc/hx40210/changelog.Debian.gz \
         ./opt/hx40210/EXEFILE/HX40210_2.EXE ./opt/hx40210/EXEFILE/HX57180.EXE \
         ./opt/hx40210/說明/guide/index.html; do
  check "client holds $f" holds "$client" "$f"
done
check "client puts hx40210 on the PATH" link_to "$client" ./usr/bin/hx40210 /opt/hx40210/bin/hx40210
check "client puts hx40210-admin on the PATH" link_to "$client" ./usr/bin/hx40210-admin /opt/hx40210/bin/hx40210-admin
check "client holds nothing in /usr/Report" bash -c "! dpkg-deb -c '$client' | grep -q ' ./usr/Report'"
for d in libqt6widgets6 libodbc2 libpq5 libc6 libsqliteodbc unixodbc libxlsxwriter4; do
  check "client depends on $d" depends_on "$client" "$d"
done
check "server package is named hx40210-server" test "$(field "$server" Package)" = hx40210-server
for f in ./usr/bin/hx40210-server ./usr/share/hx40210-server/db/schema.postgresql.sql \
         ./usr/lib/systemd/system/hx40210-server.service ./usr/lib/sysusers.d/hx40210-server.conf \
         ./etc/hx40210/server.conf ./usr/share/man/man8/hx40210-server.8.gz \
         ./usr/share/doc/hx40210-server/copyright ./usr/share/doc/hx40210-server/changelog.Debian.gz; do
  check "server holds $f" holds "$server" "$f"
done
for d in libodbc2 libpq5 libc6 libsqliteodbc; do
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

# Lintian: errors and warnings fail the check unless allowed; the rest is shown.
allowed=$(sed -n 's/^\([a-z0-9][a-z0-9+.-]*\) .*/\1/p' "$repo/packaging/lintian-allowed")
if lintian --tag-display-limit 0 --display-info "$@" >"$work/lintian" 2>"$work/lintian.err"; then lint_rc=0; else lint_rc=$?; fi
# Exit status 2 means it found errors, which are judged below; anything else is its own failure.
check "lintian ran" test "$lint_rc" -eq 0 -o "$lint_rc" -eq 2
grep -E '^[EW]: ' "$work/lintian" | awk '{print $3}' | sort | uniq -c | while read -r n tag; do
  if grep -qxF "$tag" <<<"$allowed"; then echo "allowed lintian $tag ($n)"; fi
done
unexpected=$(grep -E '^[EW]: ' "$work/lintian" | awk '{print $3}' | grep -vxF -f <(echo "$allowed") || true)
check "lintian: no error or warning beyond packaging/lintian-allowed" test -z "$unexpected"
grep -E '^[EW]: ' "$work/lintian" | grep -vwF -f <(echo "$allowed") | sed 's/^/        /'
grep -E '^I: ' "$work/lintian" | sed 's/^/info    /'

# The validators, on the files as installed.
mkdir -p "$work/client" "$work/server"
dpkg-deb -x "$client" "$work/client"
dpkg-deb -x "$server" "$work/server"
check "desktop entry validates (desktop-file-validate)" \
  desktop-file-validate "$work/client/usr/share/applications/hx40210.desktop"
desktop-file-validate "$work/client/usr/share/applications/hx40210.desktop" | sed 's/^/        /'
if command -v appstreamcli >/dev/null; then
  check "AppStream metadata validates (appstreamcli)" \
    appstreamcli validate --no-net "$work/client/usr/share/metainfo/hx40210.metainfo.xml"
else
  echo "FAILED  appstreamcli is missing (install-deps.sh --package)"; failed=1
fi
for page in "$work/client/usr/share/man/man1/hx40210.1.gz" "$work/client/usr/share/man/man8/hx40210-admin.8.gz" \
  "$work/server/usr/share/man/man8/hx40210-server.8.gz"; do
  check "$(basename "$page") is compressed with gzip -9n (no name, no time)" \
    bash -c "file '$page' | grep -q 'max compression' && ! file '$page' | grep -Eq 'was \"|last modified: [A-Z]'"
done

# Every ELF program in the packages: hardened, stripped, its symbols in the -dbgsym package.
if [ $# -eq 4 ]; then
  mkdir -p "$work/dbgsym"
  dpkg-deb -x "$3" "$work/dbgsym"
  dpkg-deb -x "$4" "$work/dbgsym"
  check "client-dbgsym belongs to the client" test "$(field "$3" Package)" = hx40210-dbgsym
  check "server-dbgsym belongs to the server" test "$(field "$4" Package)" = hx40210-server-dbgsym
fi
programs=$(find "$work/client" "$work/server" -type f -exec file {} + | grep ': *ELF' | cut -d: -f1 | sort)
check "the packages hold programs" test -n "$programs"
for p in $programs; do
  name=${p#"$work"/}
  bash "$repo/scripts/check-hardening.sh" "$p" | sed "s|$work/||" | tee "$work/hardening"
  grep -q '^FAILED' "$work/hardening" && failed=1
  check "$name is stripped" bash -c "file '$p' | grep -q ', stripped'"
  if [ $# -eq 4 ]; then
    id=$(LC_ALL=C readelf -n "$p" | sed -n 's/^ *Build ID: //p')
    check "$name has its debug symbols in a -dbgsym package" \
      test -n "$id" -a -f "$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  fi
done

[ $failed -eq 0 ] && echo "packages: ok" || echo "packages: FAILED"
exit $failed
