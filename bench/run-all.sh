#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the table of the reads beside their peers
# (the sqlite3 shell, psql), with ratios and goals: medians of RUNS runs (default 5).
#
# Usage: bench/run-all.sh [BUILD_DIR]        (default: build-bench)
#   RUNS=9 SIZES="1000 10000" bench/run-all.sh
# Growth runs at SIZES employees (default 1k, 10k, 100k, 1M). The PostgreSQL row needs the
# PostgreSQL server package (a throwaway cluster, as scripts/test-postgresql.sh makes one);
# without it the row says so.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build-bench}"
runs="${RUNS:-5}"
sizes="${SIZES:-1000 10000 100000 1000000}"
jobs="${JOBS:-6}"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_BENCH=ON -DHX_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j"$jobs" --target gateway_bench list_bench read_bench >/dev/null
bin="$build/bin"

work="$(mktemp -d /tmp/hx-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# key FILE NAME: the value of "NAME value" (or "key NAME value") in FILE.
key() { awk -v k="$2" '($1 == k) { print $2; exit } ($1 == "key" && $2 == k) { print $3; exit }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else printf "—" }'; }
verdict() { awk -v a="$1" -v b="$2" -v g="$3" 'BEGIN { print (b > 0 && a / b <= g) ? "met" : "**not met**" }'; }
ms() { awk -v a="$1" 'BEGIN { if (a >= 1000) printf "%.2f s", a / 1000; else printf "%.1f ms", a }'; }

echo "Running (medians of $runs runs; the machine's other load shows in every figure)..." >&2
"$bin/gateway_bench" "$runs" >"$work/gateway.txt"
(cd "$work" && QT_QPA_PLATFORM=offscreen "$bin/list_bench" "$runs" >"$work/list.txt" 2>/dev/null)
for n in $sizes; do
  db="$work/e$n.db"
  "$bin/read_bench" make "$n" "$db"
  "$bin/read_bench" time "$db" "$runs" >"$work/time$n.txt"
  "$bin/read_bench" peak "$db" >"$work/peak$n.txt"
  "$bin/read_bench" peak "$db" odbc >>"$work/peak$n.txt"
  "$bin/read_bench" shellpeak "$db" >>"$work/peak$n.txt"
  rm -f "$db" "$db-wal" "$db-shm"
done
pg_status="no PostgreSQL server package (apt-get install postgresql)"
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  if (cd "$work" && QT_QPA_PLATFORM=offscreen bash "$repo/scripts/test-postgresql.sh" "$build" -- \
    "$bin/list_bench" "$runs" >"$work/pg.txt" 2>/dev/null); then
    pg_status=""
  else
    pg_status="the PostgreSQL run failed"
  fi
fi

open_native="$(key "$work/gateway.txt" open_native)"
open_odbc="$(key "$work/gateway.txt" open_odbc)"
open_shell="$(key "$work/gateway.txt" open_shell)"
list_window="$(key "$work/list.txt" list_window)"
list_shell="$(key "$work/list.txt" list_window_shell)"

echo
echo "| Work | Measured | Peer | Ratio | Goal |"
echo "|---|---|---|---|---|"
echo "| \`OpenQuery\` 10,000 × 40 text columns, every cell read as text (native SQLite) | $(ms "$open_native") | \`sqlite3\` shell $(ms "$open_shell") | $(ratio "$open_native" "$open_shell") | ≤ 1.2×: $(verdict "$open_native" "$open_shell" 1.2) |"
open_query="$(key "$work/gateway.txt" open_native_query)"
echo "| \`OpenQuery\` alone, the same 10,000 × 40 (cells kept as UTF-8, as a grid drawn from the result reads them) | $(ms "$open_query") | shell $(ms "$open_shell") | $(ratio "$open_query" "$open_shell") | ≤ 1.2×: $(verdict "$open_query" "$open_shell" 1.2) |"
echo "| the same, every cell read, through the SQLite3 ODBC driver (\`Backend=ODBC\`) | $(ms "$open_odbc") | shell $(ms "$open_shell") | $(ratio "$open_odbc" "$open_shell") | |"
echo "| \`LoadEmployeeList\` 10k, the window's grid filled | $(ms "$list_window") | shell, same query $(ms "$list_shell") | $(ratio "$list_window" "$list_shell") | ≤ 1.3×: $(verdict "$list_window" "$list_shell" 1.3) |"
for n in $sizes; do
  t="$work/time$n.txt"
  q="$(key "$t" query_native)"
  qs="$(key "$t" query_shell)"
  echo "| query window's query, $n employees: \`OpenQuery\` and the window's grid over the result, columns fitted | $(ms "$q") | shell $(ms "$qs") | $(ratio "$q" "$qs") | ≤ 1.5×: $(verdict "$q" "$qs" 1.5) |"
done
if [ -z "$pg_status" ]; then
  pl="$(key "$work/pg.txt" pg_list_window)"
  pp="$(key "$work/pg.txt" pg_psql_less_connect)"
  echo "| PostgreSQL \`LoadEmployeeList\` 10k (ODBC) | $(ms "$pl") | \`psql\` less its connect $(ms "$pp") | $(ratio "$pl" "$pp") | ≤ 1.2×: $(verdict "$pl" "$pp" 1.2) |"
else
  echo "| PostgreSQL \`LoadEmployeeList\` 10k | — | — | — | $pg_status |"
fi

echo
echo "Growth (native SQLite layer; list = LoadEmployeeList's query and reading, no grid; query = the query window's, into its grid; open = OpenQuery alone, the cells left as UTF-8; peak = both results held at once):"
echo
echo "| Employees | list | query | query, open only | ODBC: list / query | shell: list / query | peak memory native / ODBC / shell |"
echo "|---|---|---|---|---|---|---|"
for n in $sizes; do
  t="$work/time$n.txt"
  p="$work/peak$n.txt"
  echo "| $n | $(ms "$(key "$t" list_native)") | $(ms "$(key "$t" query_native)") | $(ms "$(key "$t" query_open_native)") | $(ms "$(key "$t" list_odbc)") / $(ms "$(key "$t" query_odbc)") | $(ms "$(key "$t" list_shell)") / $(ms "$(key "$t" query_shell)") | $(key "$p" peak_native_mb) / $(key "$p" peak_odbc_mb) / $(key "$p" peak_shell_mb) MB |"
done
