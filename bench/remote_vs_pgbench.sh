#!/bin/bash
# The application server under concurrent clients beside pgbench -S (PostgreSQL's
# select-only benchmark) on the same machine, in the same run, as the reference.
#   bench/remote_vs_pgbench.sh [build dir] [clients] [seconds] [server threads]
# The server is measured twice: through a lean driver of the wire format, and through the
# desktop client's own Gateway.
# The server runs with 16 threads (its default) unless told otherwise: idle connections
# hold none, so it needs no thread per client.
# Needs a Release build with -DHX_BUILD_BENCH=ON (target remote_load_bench) and the
# Debian postgresql package. A throwaway cluster is made in a temporary directory owned
# by the postgres user, on 127.0.0.1 and a free port, and removed afterwards.
set -euo pipefail

build=${1:-$(dirname "$0")/../build-bench-remote}
clients=${2:-64}
seconds=${3:-5}
threads=${4:-16}
bench=$build/bin/remote_load_bench
[ -x "$bench" ] || { echo "no $bench: build target remote_load_bench first" >&2; exit 1; }

pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_postgres=()
[ "$(id -u)" = 0 ] && as_postgres=(runuser -u postgres --)

dir=$(mktemp -d /tmp/hx-pgbench.XXXXXX)
chmod 755 "$dir"
[ "$(id -u)" = 0 ] && chown postgres: "$dir"
# A port nothing answers on (no python3 on a minimal Debian).
port=""
for _ in $(seq 1 50); do
  p=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
[ -n "$port" ] || { echo "no free port found" >&2; exit 1; }

cleanup() {
  "${as_postgres[@]}" "$pgbin/pg_ctl" -D "$dir/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

echo "== PostgreSQL $("$pgbin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port"
"${as_postgres[@]}" "$pgbin/initdb" -D "$dir/data" -A trust -U postgres >/dev/null
"${as_postgres[@]}" "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=$((clients + 20))" \
  start >/dev/null
"$pgbin/pgbench" -h 127.0.0.1 -p "$port" -U postgres -i -s 1 -q postgres 2>/dev/null
echo "== pgbench -S -c $clients -j $clients -T $seconds"
"$pgbin/pgbench" -h 127.0.0.1 -p "$port" -U postgres -S -c "$clients" -j "$clients" \
  -T "$seconds" -l --log-prefix="$dir/pglog" postgres >"$dir/pgbench.txt" 2>/dev/null
grep -E "^(number of transactions actually processed|latency average|tps = .*without)" \
  "$dir/pgbench.txt" | sed 's/^/   /'
pg_tps=$(sed -n 's/^tps = \([0-9.]*\) (without.*/\1/p' "$dir/pgbench.txt")
# Per-transaction log: the third field is the latency in microseconds.
cat "$dir"/pglog.* | awk '{print $3}' | sort -n >"$dir/latencies"
pct() { awk -v p="$1" '{v[NR] = $1} END {i = int(NR * p); if (i < 1) i = 1; print v[i]}' "$dir/latencies"; }
pg_p99=$(pct 0.99)
echo "   latency p50 = $(pct 0.50) us  p99 = ${pg_p99} us  max = $(tail -n1 "$dir/latencies") us"

# The server twice: through a lean driver of the wire format (the server's own capacity,
# as pgbench measures PostgreSQL's), then through the desktop client's HTTP stack.
for driver in wire client; do
  echo "== remote_load_bench $clients $seconds $threads $driver"
  "$bench" "$clients" "$seconds" "$threads" "$driver" | tee "$dir/remote-$driver.txt"
done
result() { sed -n "s/^RESULT.*$2=\([0-9]*\).*/\1/p" "$dir/remote-$1.txt"; }

echo "== requests per second: hx40210-server $(result wire rps) (wire driver)," \
  "$(result client rps) (desktop client); pgbench -S $pg_tps"
echo "   p99 latency: hx40210-server $(result wire p99_us) us (wire driver)," \
  "$(result client p99_us) us (desktop client); pgbench -S $pg_p99 us"
for driver in wire client; do
  awk -v a="$(result $driver rps)" -v b="$pg_tps" -v d="$driver" 'BEGIN {
    printf "   ratio (%s) %.2f (goal: at least 1.00) %s\n", d, a / b, (a >= b ? "MET" : "NOT MET") }'
done
