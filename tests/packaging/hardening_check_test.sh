#!/usr/bin/env bash
# check-hardening.sh passes a program built with every hardening flag, and fails a program
# built without one of them on that check alone.
#   hardening_check_test.sh CHECK_HARDENING CXX
set -uo pipefail
check=$1 cxx=$2
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
cat >"$dir/p.cpp" <<'CPP'
#include <cstdio>
#include <cstring>
int main(int argc, char** argv) {
  char name[64];
  std::strcpy(name, argv[0]);
  std::printf("%s %d\n", name, argc);
}
CPP
hardened=(-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro -Wl,-z,now)
failed=0
# case: name, flags added after the hardened ones, the check that must fail (empty: none)
cases=(
  "hardened||"
  "no PIE|-fno-PIE -no-pie|position-independent"
  "lazy binding|-Wl,-z,lazy|bound at load time"
  "no stack protector|-fno-stack-protector|stack protector"
  "no fortify|-U_FORTIFY_SOURCE|_FORTIFY_SOURCE"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name extra want <<<"$c"
  # shellcheck disable=SC2086
  "$cxx" "${hardened[@]}" $extra "$dir/p.cpp" -o "$dir/p" || { echo "FAILED  $name: no build"; failed=1; continue; }
  out=$(bash "$check" "$dir/p"); rc=$?
  got=$(grep '^FAILED' <<<"$out" | sed 's/^FAILED  [^:]*: //')
  if [ -z "$want" ]; then
    [ $rc -eq 0 ] && [ -z "$got" ] && echo "ok      $name: all checks pass" ||
      { echo "FAILED  $name: $got"; failed=1; }
  else
    [ $rc -ne 0 ] && [ "$(wc -l <<<"$got")" -eq 1 ] && [[ $got == "$want"* ]] &&
      echo "ok      $name: fails '$want' alone" || { echo "FAILED  $name: wanted '$want' alone, got '$got'"; failed=1; }
  fi
done
exit $failed
