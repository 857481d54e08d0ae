#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: on SQLite (natively, then through the ODBC driver), then the database
# suites on PostgreSQL (on libpq, then through the psqlodbc driver). An unformatted C++ file
# or a broken link in the documents fails the run too. HX_TEST_JOBS limits the parallel
# jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
build=${HX_TEST_BUILD_DIR:-build-test}
jobs=${HX_TEST_JOBS:-$(nproc)}
cmake -S . -B "$build" -DHX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j"$jobs"
status=0
bash scripts/check-format.sh || status=$?
# Every relative link of the documents resolves.
bash scripts/check-docs.sh || status=$?
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure -j"$jobs" 2>&1 | tee -a "$log" || status=$?
# Once more with SQLite served through its ODBC driver (Backend=ODBC) instead of natively.
echo "SQLite through the ODBC driver:"
HX_TEST_SQLITE_BACKEND=odbc ctest --test-dir "$build" --output-on-failure -j"$jobs" 2>&1 |
  tee -a "$log" || status=$?
# The suites that reach a database, once more on a throwaway PostgreSQL server.
bash scripts/test-postgresql.sh "$build" 2>&1 | tee -a "$log" || status=$?
# The two Debian packages, from a Release build of their own.
bash scripts/package.sh 2>&1 | tee -a "$log" || status=$?
# One closing line over both runs and the package check.
awk '/tests failed out of/ { failed += $4; total += $NF }
     /^packages: ok$/ { total++ }
     /^packages: FAILED$/ { total++; failed++ }
     /^[[:space:]]+[0-9]+ - .*\(Skipped\)$/ { skipped++ }
     END { printf "tests: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$log"
exit "$status"
