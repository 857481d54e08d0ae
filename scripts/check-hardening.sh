#!/usr/bin/env bash
# Checks that ELF programs were built hardened, as Debian's are: position-independent (type
# DYN), full RELRO (a GNU_RELRO segment and BIND_NOW), the stack protector (__stack_chk_fail)
# and _FORTIFY_SOURCE (checked __*_chk functions). Prints one line per program and check.
#   scripts/check-hardening.sh PROGRAM...
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
failed=0
result() {  # result OK? PROGRAM WHAT
  if [ "$1" = yes ]; then echo "ok      $2: $3"; else echo "FAILED  $2: $3"; failed=1; fi
}
for program in "$@"; do
  if ! header=$(LC_ALL=C readelf -hW "$program" 2>/dev/null); then
    result no "$program" "is an ELF file"
    continue
  fi
  dynamic=$(LC_ALL=C readelf -dW "$program")
  segments=$(LC_ALL=C readelf -lW "$program")
  symbols=$(LC_ALL=C nm -D --undefined-only "$program" | awk '{print $NF}' | sed 's/@.*//')
  grep -Eq '^ *Type: +DYN ' <<<"$header" && pie=yes || pie=no
  result $pie "$program" "position-independent (type DYN)"
  grep -q 'GNU_RELRO' <<<"$segments" && relro=yes || relro=no
  result $relro "$program" "RELRO segment"
  grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +.*NOW' <<<"$dynamic" && now=yes || now=no
  result $now "$program" "bound at load time (BIND_NOW)"
  grep -qx '__stack_chk_fail' <<<"$symbols" && ssp=yes || ssp=no
  result $ssp "$program" "stack protector (__stack_chk_fail)"
  fortified=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$symbols" | grep -vc '^__stack_chk_fail$' || true)
  [ "$fortified" -gt 0 ] && fortify=yes || fortify=no
  result $fortify "$program" "_FORTIFY_SOURCE (checked functions: $fortified)"
done
exit $failed
