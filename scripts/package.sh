#!/usr/bin/env bash
# Builds the two Debian packages (hx40210, hx40210-server) from a Release build and checks
# them: the programs are in them and their dependencies were computed.
#   scripts/package.sh [BUILD_DIR]     (default build-package; the .deb files end up there)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
bash scripts/check-packages.sh "$build"/hx40210_*.deb "$build"/hx40210-server_*.deb
