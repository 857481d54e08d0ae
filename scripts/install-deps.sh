#!/usr/bin/env bash
# Installs the Debian packages the project needs; safe to run again.
#   install-deps.sh          building and running the client and the server
#   install-deps.sh --package  that, plus what builds and checks the Debian packages
#   install-deps.sh --test   that, plus the test stack (GoogleTest, a PostgreSQL server for the
#                            test cluster, formatting and other checking tools)
# Only what is missing is installed. The PostgreSQL server package is in the test set alone:
# on a desktop it would create and start a cluster on port 5432.
set -euo pipefail
build_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libx11-dev qt6-translations-l10n
  unixodbc unixodbc-dev libsqliteodbc sqlite3 libsqlite3-dev libpq-dev
  libcpp-httplib-dev nlohmann-json3-dev libssl-dev libboost-dev libxlsxwriter-dev libzip-dev
  libpam0g-dev
  fonts-noto-cjk openssl
)
package_packages=(
  file dpkg-dev fakeroot binutils lintian desktop-file-utils appstream
)
test_packages=(
  "${package_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev libpq-dev
  postgresql odbc-postgresql
  clang-format poppler-utils unzip xvfb python3
  systemd
)
packages=("${build_packages[@]}")
case "${1:-}" in
  "") ;;
  --package) packages+=("${package_packages[@]}") ;;
  --test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--package | --test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi
