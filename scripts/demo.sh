#!/usr/bin/env bash
# Installs what is missing, builds the program, creates the embedded SQLite demo database
# beside it and starts it as the demo user A001 of branch 01.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${HX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
bash scripts/make-demo.sh "$build"
exec "$build/bin/hx40210" A001 X 01 Y
