#!/usr/bin/env bash
# Installs, reinstalls and purges the packages on a Debian 12 machine of its own (a fresh
# root: it installs and removes packages, adds users and groups, and stands in for a running
# systemd), the way an administrator would, and checks what each step leaves:
#   install   hx40210 --version on the PATH, man 8 hx40210-server, the service user and the
#             configuration's owner and mode, the unit neither enabled nor started
#   demo      the installed-demo recipe: a group of the suite's users shares the database
#   reinstall with systemd running, the running server is restarted on the new program
#   purge     the server is stopped, no enable link or deb-systemd-helper state is left,
#             nothing dangles under /etc/systemd
#   install_cycle.sh DEB_DIR      (hx40210_*.deb and hx40210-server_*.deb in DEB_DIR)
set -uo pipefail
debs=$(cd "$1" && pwd)
client=$(ls "$debs"/hx40210_*.deb) server=$(ls "$debs"/hx40210-server_*.deb)
failed=0
check() {  # check DESCRIPTION COMMAND...
  local out
  if out=$("${@:2}" 2>&1); then echo "ok      $1"; else echo "FAILED  $1"; sed 's/^/        /' <<<"$out"; failed=1; fi
}
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# systemd and man-db are what an administrator has; the packages do not need them.
apt-get install -y -qq systemd man-db >/dev/null 2>&1
apt-get install -y -qq "$client" "$server" >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }

version=$(dpkg-deb -f "$client" Version)
check "hx40210 --version on the PATH" bash -c "[ \"\$(hx40210 --version)\" = 'hx40210 ${version%-*}' ]"
check "man 8 hx40210-server" bash -c "man 8 hx40210-server | grep -q 'application server'"
check "man hx40210" bash -c "man 1 hx40210 | grep -q 'master-data client'"
check "service user hx40210" getent passwd hx40210
check "server.conf is root:hx40210 0640" bash -c "[ \"\$(stat -c '%U:%G %a' /etc/hx40210/server.conf)\" = 'root:hx40210 640' ]"
unit_link=/etc/systemd/system/multi-user.target.wants/hx40210-server.service
state=/var/lib/systemd/deb-systemd-helper-enabled
check "unit not enabled at installation" test ! -e "$unit_link"
check "its links recorded for purge" test -s "$state/hx40210-server.service.dsh-also"

# The installed demo, as the recipe has it.
/opt/hx40210/scripts/make-demo.sh --group hx40210-users /opt/hx40210 /var/lib/hx40210-demo/hx.db >/dev/null
check "demo folder is root:hx40210-users 2770" bash -c "[ \"\$(stat -c '%U:%G %a' /var/lib/hx40210-demo)\" = 'root:hx40210-users 2770' ]"
check "demo database is 0660" bash -c "[ \"\$(stat -c '%G %a' /var/lib/hx40210-demo/hx.db)\" = 'hx40210-users 660' ]"
useradd -m alice && useradd -m bob && adduser -q alice hx40210-users
update() { su -s /bin/sh "$1" -c "sqlite3 /var/lib/hx40210-demo/hx.db \"UPDATE HXM00 SET BRANCH_NAME = '$2'\""; }
check "a member of hx40210-users changes records" update alice a
check "a member's WAL files serve the next member" bash -c "adduser -q bob hx40210-users && su -s /bin/sh bob -c \"sqlite3 /var/lib/hx40210-demo/hx.db \\\"UPDATE HXM00 SET BRANCH_NAME = 'b'\\\"\""
gpasswd -d bob hx40210-users >/dev/null
check "anyone else cannot read it" bash -c "! su -s /bin/sh bob -c 'sqlite3 /var/lib/hx40210-demo/hx.db \"SELECT 1 FROM HXM00\"'"
check "nothing the server owns is touched" bash -c "[ ! -e /var/lib/hx40210 ] || [ \"\$(stat -c %a /var/lib/hx40210)\" != 777 ]"

# The administrator enables the unit; then systemd runs: a stand-in systemctl answers and
# logs (in /usr/bin, since apt gives dpkg a PATH of its own).
systemctl enable hx40210-server.service >/dev/null 2>&1
check "unit enabled by the administrator" test -L "$unit_link"
mkdir -p /run/systemd/system
dpkg-divert --quiet --local --rename --add /usr/bin/systemctl
printf '#!/bin/sh\necho "$*" >>/tmp/systemctl.log\nexit 0\n' >/usr/bin/systemctl
chmod +x /usr/bin/systemctl
: >/tmp/systemctl.log
apt-get install -y -qq --reinstall "$server" >/tmp/reinstall.log 2>&1
check "reinstall restarts a running server on the new program" grep -qx 'try-restart hx40210-server.service' /tmp/systemctl.log
check "reinstall keeps the unit enabled" test -L "$unit_link"
check "reinstall does not stop it first" bash -c "! grep -q '^stop' /tmp/systemctl.log"

: >/tmp/systemctl.log
apt-get purge -y -qq hx40210-server hx40210 >/tmp/purge.log 2>&1
check "removal stops the server" grep -qx 'stop hx40210-server.service' /tmp/systemctl.log
rm -f /usr/bin/systemctl; dpkg-divert --quiet --local --rename --remove /usr/bin/systemctl
rmdir /run/systemd/system
check "purge removes the enable link" test ! -e "$unit_link" -a ! -L "$unit_link"
check "purge removes deb-systemd-helper's state" bash -c "! ls -a $state 2>/dev/null | grep -q hx40210"
check "nothing dangles under /etc/systemd" bash -c "[ -z \"\$(find /etc/systemd -xtype l)\" ]"
check "purge removes /etc/hx40210" test ! -e /etc/hx40210
check "purge removes hx40210 from the PATH" test ! -e /usr/bin/hx40210 -a ! -L /usr/bin/hx40210
check "purge removes the server" test ! -e /usr/bin/hx40210-server
check "purge keeps the demo database" test -s /var/lib/hx40210-demo/hx.db
check "dpkg knows neither package" bash -c "! dpkg -l hx40210 hx40210-server 2>/dev/null | grep -q '^[ir]'"
[ $failed -eq 0 ] && echo "install cycle: ok" || echo "install cycle: FAILED"
exit $failed
