#!/usr/bin/env bash
# Builds the Debian packages from a RelWithDebInfo build (-O2 -g, as Debian builds; the
# programs are stripped into the packages, their symbols kept in the -dbgsym ones) and
# checks them: hx40210, hx40210-server, hx40210-dbgsym, hx40210-server-dbgsym.
#   scripts/package.sh [BUILD_DIR]     (default build-package; the .deb files end up there)
# Installs what it needs first. HX_PACKAGE_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
build=${1:-build-package}
jobs=${HX_PACKAGE_JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
rm -f "$build"/*.deb "$build"/*.ddeb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
bash packaging/finish-dbgsym.sh "$build"/*-dbgsym_*.ddeb
bash scripts/check-packages.sh "$build"/hx40210_*.deb "$build"/hx40210-server_*.deb \
  "$build"/hx40210-dbgsym_*.ddeb "$build"/hx40210-server-dbgsym_*.ddeb
