#!/usr/bin/env bash
# The voice rooms' load run: 1,000 voice clients in 200 rooms, two talking at once in each,
# through pendrix-relay (its default 10 ms flush interval, and writing after every turn) and
# through the raw-TCP reference server with the same frames; server and load generator on
# separate cores, runs interleaved, REPEATS of each; the median and min-max of each figure.
#
#   bench/voice_bench.sh [BUILD_DIR]
# Environment: SERVER_CPUS (default 12), GEN_CPUS (13-14), REPEATS (3), SECONDS_PER_RUN (8),
# CLIENTS (1000), TALKERS (2).
set -euo pipefail
build=${1:-build}
gen="$build/voice_loadgen"
server_cpus=${SERVER_CPUS:-12}
gen_cpus=${GEN_CPUS:-13-14}
repeats=${REPEATS:-3}
seconds=${SECONDS_PER_RUN:-8}
clients=${CLIENTS:-1000}
talkers=${TALKERS:-2}
common=(--clients "$clients" --talkers "$talkers" --seconds "$seconds" --warmup 2
        --server-cpus "$server_cpus" --gen-cpus "$gen_cpus")
relay_args=(--server-arg --shards --server-arg 1 --server-arg --idle-timeout --server-arg 600)
echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp)
for i in $(seq "$repeats"); do
  "$gen" --server "$build/pendrix-relay" --mode relay "${common[@]}" "${relay_args[@]}" |
    sed 's/^relay/relay-flush10ms/' | tee -a "$out"
  "$gen" --server "$build/pendrix-relay" --mode relay "${common[@]}" "${relay_args[@]}" \
    --server-arg --flush-interval --server-arg 0 | sed 's/^relay/relay-flush0/' | tee -a "$out"
  "$gen" --server "$build/relay_reference_server" --mode raw "${common[@]}" | tee -a "$out"
done
echo "# summary: median (min-max) of $repeats runs"
for kind in relay-flush10ms relay-flush0 raw; do
  for field in deliveries/cpu-s p50 p99 rss/1000 server-cpu; do
    grep "^$kind " "$out" | sed -E "s#.* $field ([0-9.]+).*#\\1#" | sort -n |
      awk -v k="$kind" -v f="$field" '{v[NR]=$1} END {printf "%s %s %s (%s-%s)\n", k, f, v[int((NR+1)/2)], v[1], v[NR]}'
  done
done
rm -f "$out"
