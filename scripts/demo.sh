#!/usr/bin/env bash
# Installs what is missing, builds the program, creates the embedded SQLite demo database
# beside it (once: --fresh rebuilds it) and starts it as the demo user A001 of branch 01.
#   scripts/demo.sh [--fresh]
set -euo pipefail
cd "$(dirname "$0")/.."
fresh=""
case "${1:-}" in
  "") ;;
  --fresh) fresh=1 ;;
  *) echo "usage: $0 [--fresh]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
build=${HX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF
cmake --build "$build" -j"$(nproc)"
# Changes made in the demo survive the next start unless --fresh is given.
if [ -n "$fresh" ] || [ ! -f "$build/demo/hx.db" ] || [ ! -f "$build/bin/connect.TXT" ]; then
  bash scripts/make-demo.sh "$build"
else
  echo "demo database kept: $build/demo/hx.db (scripts/demo.sh --fresh rebuilds it)"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "$0: no graphical session (DISPLAY is not set). Run it from a desktop, or on a virtual" >&2
  echo "display: apt-get install xvfb, then xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi
exec "$build/bin/hx40210" A001 X 01 Y
