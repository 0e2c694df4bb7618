#!/usr/bin/env bash
# The relay's load run: pendrix-relay against the raw-TCP reference server with the game's
# traffic, at 1,000 and 10,000 clients, and at saturation on one event loop each.
#   bench/relay_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
gen="$build/relay_loadgen"
relay="$build/pendrix-relay"
raw="$build/relay_reference_server"
for f in "$gen" "$relay" "$raw"; do
  [ -x "$f" ] || { echo "missing $f: build the relay_loadgen, relay_reference_server and pendrix-relay targets"; exit 1; }
done
run() { "$gen" "$@"; }

echo "# nominal load: 7-value streams at 10/s, ~1 call/s per client, a 40-60 KB picture per room every 3 s"
for n in 1000 10000; do
  run --server "$raw" --mode raw --clients "$n" --seconds 10 --warmup 3 --threads 8
  run --server "$relay" --mode relay --clients "$n" --seconds 10 --warmup 3 --threads 8
done
echo "# saturation, one event loop each (relay --shards 1)"
run --server "$raw" --mode raw --clients 3000 --seconds 10 --warmup 3 --threads 8
run --server "$relay" --server-arg --shards --server-arg 1 --mode relay --clients 3000 --seconds 10 --warmup 3 --threads 8
