#!/usr/bin/env bash
# The desktop launcher hands the user ID and branch to the program as its four tokens.
#   desktop_start_test.sh LAUNCHER
set -uo pipefail
launcher=$1
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
cp "$launcher" "$dir/hx40210-desktop"
printf '#!/bin/sh\nprintf "%%s|" "$@"\n' >"$dir/hx40210"; chmod +x "$dir/hx40210" "$dir/hx40210-desktop"
mkdir -p "$dir/home/.config/hx40210"
failed=0
expect() {  # expect WANTED COMMAND...
  got=$("${@:2}" 2>/dev/null); rc=$?
  if [ "$got" = "$1" ]; then echo "ok      $1"; else echo "FAILED  wanted '$1', got '$got' (status $rc)"; failed=1; fi
}
run() { env -i HOME="$dir/home" PATH=/usr/bin:/bin "$@" "$dir/hx40210-desktop"; }
expect "A001|X|01|Y|" run HX40210_USER=A001 HX40210_BRANCH=01
printf 'user=B002\nbranch=02\n' >"$dir/home/.config/hx40210/start"
expect "B002|X|02|Y|" run
expect "A001|X|02|Y|" run HX40210_USER=A001
expect "" run HX40210_USER="A 1"
rm "$dir/home/.config/hx40210/start"
expect "$(id -un)|X||Y|" run
exit $failed
