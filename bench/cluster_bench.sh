#!/usr/bin/env bash
# Relay nodes on one Redis room directory, against one node, with the game's traffic.
#
#   bench/cluster_bench.sh [BUILD_DIR] [PART...]     (default: build, every part)
#
# Parts:
#   scale      the game's load (rooms of 5, relay_loadgen's traffic) at CLIENTS_PER_NODE clients
#              per node: one node alone (no directory, as deployed today), one node on the
#              directory, three nodes on the directory, three nodes alone (sharing nothing). Deliveries per second and per
#              CPU-second summed over the nodes, p50/p99, the generator's own cores. REPEATS
#              runs each, interleaved; median (min-max).
#   capacity   the largest load factor per node at which p99 stays under 50 ms with nothing
#              lost, searched upward until the servers fail: one node on the directory, three
#              nodes on the directory; then what three nodes carry against one (3 x the
#              three-node factor / the one-node factor). The generator runs one thread per core
#              of GEN_CPUS, and a run whose generator cores are 90 % busy ends the search as the
#              generator's limit, not the servers'.
#   directory  directory_bench: create, join by name with redirect, random join (per second,
#              p50/p99) against one node without a directory; a killed node's rooms leaving the
#              lists; Redis's return to a whole directory
#
# Environment: NODE_CPUS (one core per node, ';'-separated: 12;13;14), GEN_CPUS (7-10: one
# generator thread per core), REDIS_CPUS (11: its work is light and off the nodes' path),
# CLIENTS_PER_NODE (300), REPEATS (3),
# SECONDS_PER_RUN (8), LEASE_SECONDS (5), CONCURRENCY (8, directory part), RATE (1: the scale
# part's load factor).
# Hold the machine's benchmark lock around it: flock /work/bench.lock bench/cluster_bench.sh ...
set -euo pipefail
build=${1:-build}
bench_dir=$(dirname "${BASH_SOURCE[0]}")
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(scale capacity directory)
gen="$build/relay_loadgen"
relay="$build/pendrix-relay"
dirbench="$build/directory_bench"
for f in "$gen" "$relay" "$dirbench"; do
  [ -x "$f" ] || { echo "missing $f: build relay_loadgen, directory_bench and pendrix-relay"; exit 1; }
done
redis_server=$(command -v redis-server) || { echo "no redis-server (scripts/setup)"; exit 1; }
node_cpus=${NODE_CPUS:-12;13;14}
gen_cpus=${GEN_CPUS:-7-10}
redis_cpus=${REDIS_CPUS:-11}
per_node=${CLIENTS_PER_NODE:-300}
repeats=${REPEATS:-3}
seconds=${SECONDS_PER_RUN:-8}
lease=${LEASE_SECONDS:-5}
IFS=';' read -ra cores <<<"$node_cpus"
source "$bench_dir/cpu_lists.sh"
gen_threads=$(count_cpus "$gen_cpus")
[ ${#cores[@]} -ge 3 ] || { echo "NODE_CPUS needs three cores"; exit 1; }
tmp=$(mktemp -d /tmp/pendrix-cluster-bench.XXXXXX)
redis_pid=""
cleanup() {
  [ -z "$redis_pid" ] || kill "$redis_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
printf '%s\n' "$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')" >"$tmp/ticket.secret"
chmod 600 "$tmp/ticket.secret"

echo "# $(date -u +%FT%TZ) $(nproc) cores; uptime: $(uptime)"
echo "# nodes on cores $node_cpus, generator on $gen_cpus, Redis on $redis_cpus;" \
  "$per_node clients per node"

# A fresh, empty Redis for each run, so that no run sees another's rooms.
redis_port=""
# A random port can be taken on a busy machine: a server that exits (it could not bind) is
# tried again on another, and only a server of ours that answers counts.
start_redis() {
  local port attempt
  for attempt in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    taskset -c "$redis_cpus" "$redis_server" --port "$port" --bind 127.0.0.1 --save "" \
      --appendonly no --dir "$tmp" --logfile "$tmp/redis.log" </dev/null >/dev/null 2>&1 &
    redis_pid=$!
    for _ in $(seq 100); do
      kill -0 "$redis_pid" 2>/dev/null || break
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        redis_port=$port
        return
      fi
      sleep 0.05
    done
    stop_redis
  done
  echo "redis did not start on any of 20 ports" >&2
  exit 1
}
stop_redis() {
  [ -z "$redis_pid" ] || { kill "$redis_pid" 2>/dev/null || true; wait "$redis_pid" 2>/dev/null || true; }
  redis_pid=""
}

limits=(--message-rate 1000000 --message-burst 1000000 --byte-rate 1000000000 --exempt-loopback 1)
# run NAME NODES RATE clustered|alone -> one result line
run() {
  local name=$1 nodes=$2 rate=$3 kind=$4 args=() a cpus
  local relay_args=(--shards 1 --skip-stale-streams 0 "${limits[@]}")
  if [ "$kind" = clustered ]; then
    start_redis
    relay_args+=(--directory "redis://127.0.0.1:$redis_port" --node-name "node-{node}"
      --lease-seconds "$lease" --ticket-secret-file "$tmp/ticket.secret")
  fi
  for a in "${relay_args[@]}"; do args+=(--server-arg "$a"); done
  cpus=$(IFS=';'; echo "${cores[*]:0:$nodes}")
  local line
  line=$("$gen" --server "$relay" "${args[@]}" --mode relay --clients $((per_node * nodes)) \
    --rate "$rate" --seconds "$seconds" --warmup 3 --threads "$gen_threads" --nodes "$nodes" \
    --node-cpus "$cpus" --server-cpus "${cores[0]}" --gen-cpus "$gen_cpus" 2>&1 | tail -1) || true
  stop_redis
  # Deliveries per wall second, beside the loadgen's own figures.
  local per_s
  per_s=$(awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    END { if (f["measured_s"] > 0) printf "%.0f", f["deliveries"] / f["measured_s"]; else print 0 }' <<<"$line")
  echo "name=$name uptime=\"$(uptime | sed 's/.*load average: //')\" deliveries_per_s=$per_s $line"
}

summary() {
  awk -v keys="$*" -f "$bench_dir/median_summary.awk" -f "$bench_dir/cluster_ratios.awk"
}

keys="deliveries_per_s deliveries_per_cpu_s cores p50_ms p99_ms p999_ms lost lobby_updates gen_cores"

part_scale() {
  local rate=${RATE:-1}
  echo "## $rate times the game's load, $per_node clients per node"
  local out r
  out=$(for r in $(seq "$repeats"); do
    run alone-1node 1 "$rate" alone
    run cluster-1node 1 "$rate" clustered
    run cluster-3nodes 3 "$rate" clustered
    # Three nodes that share nothing: what three loops on three cores cost without the directory.
    run alone-3nodes 3 "$rate" alone
  done | tee /dev/stderr)
  echo "$out" | summary $keys
}

# The largest factor at which p99 < 50 ms and nothing is lost: up the ladder while runs pass,
# down while they fail, then twice the geometric mean between the last pass and the first
# failure. Prints the factor alone on stdout; the runs go to stderr.
capacity() {
  local name=$1 nodes=$2
  local ladder=(0.5 0.7 1 1.4 2 2.8 4 5.6 8 11 16 22 32 45 64 90 128 180 256 362 512 724 1024)
  local i=4 best="" fail="" line p99 lost ok dir=0 gen_load factor step refined=0
  for step in $(seq 40); do
    if [ -z "$best" ] || [ -z "$fail" ] || [ "$dir" != refine ]; then
      [ "$i" -ge 0 ] && [ "$i" -lt ${#ladder[@]} ] || break
      factor=${ladder[$i]}
    else
      factor=$(awk -v a="$best" -v b="$fail" 'BEGIN { printf "%.3g", sqrt(a * b) }')
    fi
    # Near saturation one run's p99 swings by half or more: a run within a factor of two of the
    # bound is run twice more and the median decides; a loss in any run fails the factor.
    local p99s="" lost_all=0 gen_max=0 runs
    for runs in 1 2 3; do
      line=$(run "$name" "$nodes" "$factor" clustered)
      echo "$line" >&2
      p99=$(sed -n 's/.* p99_ms=\([0-9.]*\).*/\1/p' <<<"$line")
      lost=$(sed -n 's/.* lost=\([0-9]*\).*/\1/p' <<<"$line")
      gen_load=$(sed -n 's/.* gen_cores=\([0-9.]*\).*/\1/p' <<<"$line")
      p99s+=" ${p99:-9999}"
      lost_all=$((lost_all + ${lost:-1}))
      gen_max=$(awk -v a="$gen_max" -v b="${gen_load:-0}" 'BEGIN { print (b > a) ? b : a }')
      awk -v p="${p99:-9999}" -v l="${lost:-1}" 'BEGIN { exit !(p >= 25 && p < 100 && l == 0) }' || break
    done
    p99=$(tr ' ' '\n' <<<"$p99s" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    gen_load=$gen_max
    echo "$name factor=$factor p99_ms=[${p99s# }] median=$p99 lost=$lost_all gen_cores=$gen_load" >&2
    ok=$(awk -v p="$p99" -v l="$lost_all" 'BEGIN { print (p < 50 && l == 0) ? 1 : 0 }')
    if awk -v g="${gen_load:-0}" -v t="$gen_threads" 'BEGIN { exit !(g >= 0.9 * t) }'; then
      echo "$name: the generator's cores were full at $factor (gen_cores=$gen_load of" \
        "$gen_threads): the limit found is the generator's" >&2
      echo "${best:-0}+"
      return
    fi
    if [ "$dir" = refine ]; then
      if [ "$ok" = 1 ]; then best=$factor; else fail=$factor; fi
      refined=$((refined + 1))
      [ "$refined" -ge 2 ] && break
      continue
    fi
    if [ "$ok" = 1 ]; then
      best=$factor
      if [ "$dir" = -1 ]; then dir=refine; refined=0; else dir=1; i=$((i + 1)); fi
    else
      fail=$factor
      if [ "$dir" = 1 ]; then dir=refine; refined=0; else dir=-1; i=$((i - 1)); fi
    fi
    [ "$dir" = refine ] && { [ -n "$best" ] && [ -n "$fail" ] || break; }
  done
  # Never failed up to the ladder's top: at least that much.
  if [ -z "$fail" ]; then echo "${best:-0}+"; else echo "${best:-0}"; fi
}

part_capacity() {
  echo "## capacity, $per_node clients per node, generator threads on cores $gen_cpus"
  local one three
  one=$(capacity cluster-1node 1)
  echo "cluster-1node capacity: $one times the game's load per node (p99 < 50 ms, nothing lost;" \
    "+: at least)"
  three=$(capacity cluster-3nodes 3)
  echo "cluster-3nodes capacity: $three times the game's load per node (p99 < 50 ms, nothing" \
    "lost; +: at least)"
  awk -v a="${one%+}" -v b="${three%+}" 'BEGIN {
    if (a > 0) printf "three nodes carry %.2f times what one node carries (3 x %g / %g)\n", 3 * b / a, b, a
  }'
}

part_directory() {
  echo "## the directory's cost and recovery (uptime: $(uptime | sed 's/.*load average: //'))"
  "$dirbench" --relay "$relay" --redis-server "$redis_server" --nodes 3 --node-cpus "$node_cpus" \
    --redis-cpus "$redis_cpus" --client-cpus "$gen_cpus" --seconds "${DIRECTORY_SECONDS:-4}" \
    --concurrency "${CONCURRENCY:-8}" --repeats "$repeats" --lease-seconds "$lease"
}

for p in "${parts[@]}"; do
  "part_$p"
done
