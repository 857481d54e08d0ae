#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the table of the reads against their in-process
# anchors (the sqlite3 C API, libpq: the same statements in the same process, every cell read
# as text), with ratios and goals. Every contender runs once in each of RUNS rounds (default
# 7), the order reversed every other round; a ratio is the median of the rounds' own ratios,
# with their range. Process start-up (the sqlite3 shell, psql, the program's own) is timed
# apart and never subtracted.
#
# Usage: bench/run-all.sh [BUILD_DIR]        (default: build-bench)
#   RUNS=9 SIZES="1000 10000" bench/run-all.sh
# Growth runs at SIZES employees (default 1k, 10k, 100k, 1M); the CSV export up to
# HX_BENCH_EXPORT_MAX employees (default 100000). The PostgreSQL rows need the PostgreSQL
# server package (a throwaway cluster, as scripts/test-postgresql.sh makes one); without it
# the rows say so.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$repo/build-bench}"
runs="${RUNS:-7}"
sizes="${SIZES:-1000 10000 100000 1000000}"
jobs="${JOBS:-6}"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_BENCH=ON -DHX_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j"$jobs" --target gateway_bench list_bench read_bench >/dev/null
bin="$build/bin"

work="$(mktemp -d /tmp/hx-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# t FILE NAME: the median of "key NAME median min max"; tr FILE NAME: "median (min–max)".
t() { awk -v k="$2" '($1 == "key" && $2 == k) { print $3; exit }' "$1"; }
ms() { awk -v a="$1" 'BEGIN { if (a == "") printf "—"; else if (a >= 1000) printf "%.2f s", a / 1000; else if (a >= 10) printf "%.1f ms", a; else printf "%.2f ms", a }'; }
tr_() {
  awk -v k="$2" 'function f(a) { return a >= 1000 ? sprintf("%.2f s", a / 1000) : a >= 10 ? sprintf("%.1f ms", a) : sprintf("%.2f ms", a) }
    ($1 == "key" && $2 == k) { printf "%s (%s–%s)", f($3), f($4), f($5); found = 1; exit }
    END { if (!found) printf "—" }' "$1"
}
# r FILE NAME: the ratio "median× (min–max)"; rv FILE NAME: the median alone.
r() {
  awk -v k="$2" '($1 == "ratio" && $2 == k) { printf "%.2f× (%.2f–%.2f)", $3, $4, $5; found = 1; exit }
    END { if (!found) printf "—" }' "$1"
}
rv() { awk -v k="$2" '($1 == "ratio" && $2 == k) { print $3; exit }' "$1"; }
verdict() { awk -v a="$1" -v g="$2" 'BEGIN { if (a == "") print "—"; else print (a <= g) ? "met" : "**not met**" }'; }

echo "Running ($runs interleaved rounds; the machine's other load shows in every figure)..." >&2
"$bin/gateway_bench" "$runs" >"$work/gateway.txt"
(cd "$work" && QT_QPA_PLATFORM=offscreen "$bin/list_bench" "$runs" >"$work/list.txt" 2>/dev/null)
for n in $sizes; do
  db="$work/e$n.db"
  "$bin/read_bench" make "$n" "$db"
  QT_QPA_PLATFORM=offscreen "$bin/read_bench" time "$db" "$runs" >"$work/time$n.txt" 2>/dev/null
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

g="$work/gateway.txt"
l="$work/list.txt"
echo
echo "| Work | Measured: median (range) | In-process anchor | Ratio: median of rounds (range) | Goal |"
echo "|---|---|---|---|---|"
echo "| \`OpenQuery\` 10,000 × 40 text columns, every cell read as UTF-8 text (native SQLite) | $(tr_ "$g" open_native_utf8) | C API $(ms "$(t "$g" open_capi)") | $(r "$g" open_native_utf8) | ≤ 1.3×: $(verdict "$(rv "$g" open_native_utf8)" 1.3) |"
echo "| the same, every cell read as a \`QString\` | $(tr_ "$g" open_native) | C API $(ms "$(t "$g" open_capi)") | $(r "$g" open_native) | |"
echo "| the same through the SQLite3 ODBC driver (\`Backend=ODBC\`), cells as \`QString\` | $(tr_ "$g" open_odbc) | C API $(ms "$(t "$g" open_capi)") | $(r "$g" open_odbc) | |"
echo "| the \`sqlite3\` shell printing the same to /dev/null (a process: start-up in) | $(tr_ "$g" open_shell) | C API $(ms "$(t "$g" open_capi)") | $(r "$g" open_shell) | |"
for n in $sizes; do
  f="$work/time$n.txt"
  goal="≤ 1.1×"
  [ "$n" -lt 10000 ] && goal=""
  list_v="$(rv "$f" list_window)"
  query_v="$(rv "$f" query_window)"
  echo "| \`LoadEmployeeList\`, $n employees (the window's grid filled, its columns fitted, the first record shown) | $(tr_ "$f" list_window) | C API $(ms "$(t "$f" list_capi)") | $(r "$f" list_window) | ${goal:+$goal: $(verdict "$list_v" 1.1)} |"
  echo "| the query window's query into its grid, $n employees | $(tr_ "$f" query_window) | C API $(ms "$(t "$f" query_capi)") | $(r "$f" query_window) | ${goal:+$goal: $(verdict "$query_v" 1.1)} |"
done
for n in $sizes; do
  f="$work/time$n.txt"
  nm="$(t "$f" number_store)"
  echo "| numbering a new employee, $n employees in the branch | $(tr_ "$f" number_store) | index-only \`MAX(EMP_NO)\`, C API $(ms "$(t "$f" number_capi)") | $(r "$f" number) | ≤ 1 ms: $(verdict "$nm" 1) |"
done
for n in $sizes; do
  f="$work/time$n.txt"
  [ -n "$(t "$f" export_csv)" ] || continue
  echo "| CSV export (匯出…), $n employees, per cell written | $(tr_ "$f" export_csv) | \`sqlite3 -csv\` of the same rows $(tr_ "$f" export_shell_csv) (a process) | $(r "$f" export_csv_per_cell) | ≤ 1.5×: $(verdict "$(rv "$f" export_csv_per_cell)" 1.5) |"
done
echo "| XLSX export (匯出…), 10,000 employees | $(tr_ "$l" export_xlsx) | | | |"
if [ -z "$pg_status" ]; then
  p="$work/pg.txt"
  echo "| PostgreSQL \`LoadEmployeeList\` 10k (ODBC) | $(tr_ "$p" pg_list_window) | libpq $(ms "$(t "$p" pg_list_anchor)") | $(r "$p" pg_list_window) | |"
  echo "| \`psql\` reading the same query to /dev/null (a process: start-up and login in) | $(tr_ "$p" pg_list_psql) | libpq $(ms "$(t "$p" pg_list_anchor)") | $(r "$p" pg_list_psql) | |"
else
  echo "| PostgreSQL \`LoadEmployeeList\` 10k | — | — | — | $pg_status |"
fi

echo
echo "Start-up, timed apart (never subtracted from the rows above):"
echo
echo "| Start-up | Median (range) |"
echo "|---|---|"
echo "| the program: \`RunStartup\` to the maintenance window's first record shown, in process, 10,000 employees | $(tr_ "$l" startup_window) |"
echo "| the \`sqlite3\` shell: \`sqlite3 DB 'SELECT 1'\` | $(tr_ "$g" startup_shell) |"
if [ -z "$pg_status" ]; then
  echo "| \`psql\`: \`psql -c 'select 1'\` (password login in) | $(tr_ "$work/pg.txt" pg_startup_psql) |"
fi

echo
echo "Growth (native SQLite layer unless named; medians of the rounds; peak = both windows' results held at once):"
echo
echo "| Employees | list window / C API | query window / C API | ODBC: list / query | shell: list / query | peak memory native / ODBC / shell |"
echo "|---|---|---|---|---|---|"
for n in $sizes; do
  f="$work/time$n.txt"
  p="$work/peak$n.txt"
  pk() { awk -v k="$2" '($1 == k) { print $2; exit }' "$1"; }
  echo "| $n | $(ms "$(t "$f" list_window)") / $(ms "$(t "$f" list_capi)") | $(ms "$(t "$f" query_window)") / $(ms "$(t "$f" query_capi)") | $(ms "$(t "$f" list_odbc)") / $(ms "$(t "$f" query_odbc)") | $(ms "$(t "$f" list_shell)") / $(ms "$(t "$f" query_shell)") | $(pk "$p" peak_native_mb) / $(pk "$p" peak_odbc_mb) / $(pk "$p" peak_shell_mb) MB |"
done
