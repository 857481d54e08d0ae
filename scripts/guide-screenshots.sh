#!/usr/bin/env bash
# Takes the user guide's screenshots (docs/guide/images/) from the real windows, offscreen,
# on a fresh demo database, and the README's picture of the maintenance window.
#   scripts/guide-screenshots.sh [BUILD_DIR]     (default build-guide)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-guide}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF -DHX_BUILD_GUIDE_SHOTS=ON >/dev/null
cmake --build "$build" --target guide_shots -j"${HX_JOBS:-6}"
suite=$(mktemp -d)
trap 'rm -rf "$suite"' EXIT
bash scripts/make-demo.sh "$suite" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tools/guide_shots" "$suite/bin" docs/guide/images
cp docs/guide/images/maintenance-page1.png docs/maintenance-window.png
