#!/usr/bin/env bash
# The relay's load run: pendrix-relay against the raw-TCP reference server with the game's
# traffic (7-value streams at 10/s, about one call per second per client, a 40-60 KB picture
# per room every 3 s), at 1,000 and 10,000 clients. The reference has one event loop and
# delivers every value, so each size also runs the relay that way (--shards 1
# --skip-stale-streams 0) for the per-CPU comparison; at 10,000 clients both single loops are
# saturated and write after every turn. The last two runs of each size are the relay as
# deployed (its shards, stale stream values skipped for receivers that are behind, a 10 ms
# flush interval) and the same writing after every turn.
#   bench/relay_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build=${1:-build}
gen="$build/relay_loadgen"
relay="$build/pendrix-relay"
raw="$build/relay_reference_server"
for f in "$gen" "$relay" "$raw"; do
  [ -x "$f" ] || { echo "missing $f: build relay_loadgen, relay_reference_server and pendrix-relay"; exit 1; }
done
common=(--seconds 10 --warmup 3 --threads 8)
for n in 1000 10000; do
  echo "# $n clients"
  "$gen" --server "$raw" --mode raw --clients "$n" "${common[@]}"
  "$gen" --server "$relay" --server-arg --shards --server-arg 1 --server-arg --skip-stale-streams \
    --server-arg 0 --server-arg --flush-interval --server-arg 0 --mode relay --clients "$n" \
    "${common[@]}"
  "$gen" --server "$relay" --mode relay --clients "$n" "${common[@]}"
  "$gen" --server "$relay" --server-arg --flush-interval --server-arg 0 --mode relay --clients "$n" \
    "${common[@]}"
done
