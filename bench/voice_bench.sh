#!/usr/bin/env bash
# The voice rooms' load runs, through pendrix-relay and through the raw-TCP reference server
# with the same frames; server and load generator on separate cores, runs interleaved.
#
#   bench/voice_bench.sh [BUILD_DIR] [load|capacity]      (default: build load)
#
# load      1,000 voice clients in 200 rooms, two talking at once in each, through the relay
#           (its default 10 ms flush interval, and writing after every turn) and the reference:
#           REPEATS of each, the median and min-max of each figure.
# capacity  the offered load raised step by step (STEPS: voice clients, in rooms of 5 with
#           TALKERS talking at once in each) through the relay as deployed (its default flush)
#           and the reference, step by step in turn, the whole ladder REPEATS times. Per step:
#           deliveries per CPU-second, p50/p99/p99.9 latency the server added, losses; the
#           capacity of each is the largest step below which every step kept p99 under
#           P99_BOUND_MS with at most MAX_LOST_SHARE of the frames lost. A server leaves a
#           ladder after two steps in a row over the bound.
#
# Environment: SERVER_CPUS (default 12; capacity: 11), GEN_CPUS (13-14; capacity: 12-14),
# REPEATS (3), SECONDS_PER_RUN (8; capacity: 6), CLIENTS (1000), TALKERS (2),
# STEPS ("1000 1500 2000 2500 3000 3500 4000 5000 6000"), P99_BOUND_MS (50),
# MAX_LOST_SHARE (0.001), RELAY_SETTINGS (capacity: more relay settings, as "--name value ..."),
# LOCK_FILE (a file that each ladder holds with flock while it runs, so that benchmarks sharing
# the machine do not overlap).
set -euo pipefail
build=${1:-build}
mode=${2:-load}
gen="$build/voice_loadgen"
for f in "$gen" "$build/pendrix-relay" "$build/relay_reference_server"; do
  [ -x "$f" ] || { echo "missing $f: build voice_loadgen, relay_reference_server and pendrix-relay"; exit 1; }
done
repeats=${REPEATS:-3}
clients=${CLIENTS:-1000}
talkers=${TALKERS:-2}
relay_args=(--server-arg --shards --server-arg 1 --server-arg --idle-timeout --server-arg 600
  --server-arg --exempt-loopback --server-arg 1)
# capacity: settings the relay runs with besides those, e.g. "--flush-interval 0"
read -ra more <<<"${RELAY_SETTINGS:-}"
capacity_relay_args=("${relay_args[@]}")
for a in "${more[@]}"; do capacity_relay_args+=(--server-arg "$a"); done
[ "$mode" = load ] || [ "$mode" = capacity ] || { echo "unknown mode $mode (load or capacity)"; exit 2; }

# One ladder: each step through the relay, then through the reference, until both have left it.
ladder() {
  local round=$1 n kind line p99 lost of ok
  local -A over=([relay]=0 [raw]=0)
  for n in $steps; do
    for kind in relay raw; do
      [ "${over[$kind]}" -lt 2 ] || continue
      local server=$build/pendrix-relay extra=("${capacity_relay_args[@]}")
      [ "$kind" = raw ] && { server=$build/relay_reference_server; extra=(); }
      line=$("$gen" --server "$server" --mode "$kind" --clients "$n" --talkers "$talkers" \
        --seconds "$seconds" --warmup 2 --drain 1 --threads "$gen_threads" \
        --server-cpus "$server_cpus" --gen-cpus "$gen_cpus" "${extra[@]}" 2>&1 | tail -1) || true
      [[ "$line" == "$kind clients "* ]] || line="$kind clients $n failed: $line"
      p99=$(sed -nE 's/.* p99 ([0-9.]+) ms.*/\1/p' <<<"$line")
      lost=$(sed -nE 's/.* lost ([0-9]+) \(of ([0-9]+)\).*/\1/p' <<<"$line")
      of=$(sed -nE 's/.* lost ([0-9]+) \(of ([0-9]+)\).*/\2/p' <<<"$line")
      ok=$(awk -v p="${p99:-1e9}" -v l="${lost:-1}" -v o="${of:-0}" -v b="$bound" -v m="$max_lost" \
        'BEGIN { print (o > 0 && p < b && l <= m * o) ? 1 : 0 }')
      if [ "$ok" = 1 ]; then over[$kind]=0; else over[$kind]=$((over[$kind] + 1)); fi
      echo "round $round load $(cut -d' ' -f1 /proc/loadavg) ok $ok $line"
    done
  done
}

if [ "$mode" = capacity ]; then
  server_cpus=${SERVER_CPUS:-11}
  gen_cpus=${GEN_CPUS:-12-14}
  seconds=${SECONDS_PER_RUN:-6}
  steps=${STEPS:-1000 1500 2000 2500 3000 3500 4000 5000 6000}
  bound=${P99_BOUND_MS:-50}
  max_lost=${MAX_LOST_SHARE:-0.001}
  gen_threads=$(awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { split($i, r, "-"); n += (r[2] == "" ? 1 : r[2] - r[1] + 1) } print n }' <<<"$gen_cpus")
  echo "# $(date -u +%FT%TZ) $(nproc) cores; server on cores $server_cpus, load generator on" \
    "$gen_cpus ($gen_threads threads); $talkers talking at once in each room of 5; bound p99 <" \
    "$bound ms with at most $max_lost of the frames lost; relay settings: ${RELAY_SETTINGS:-defaults}"
  out=$(mktemp)
  trap 'rm -f "$out"' EXIT
  for r in $(seq "$repeats"); do
    if [ -n "${LOCK_FILE:-}" ]; then exec 9>>"$LOCK_FILE"; flock 9; fi
    echo "# round $r: $(uptime)"
    ladder "$r" | tee -a "$out"
    if [ -n "${LOCK_FILE:-}" ]; then flock -u 9; exec 9>&-; fi
  done
  echo "# per step: median (min-max) of $repeats rounds; offered deliveries/s = clients x $talkers x 40"
  awk '
    function med(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
      return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
    }
    function get(key,   i) { for (i = 1; i < NF; i++) if ($i == key) return $(i+1); return "" }
    $1 == "round" {
      k = $7 " " get("clients"); if (!(k in cnt)) order[++nk] = k
      c = ++cnt[k]; nf = split("deliveries/cpu-s server-cpu p50 p99 p999 lost gen-cpu", fs, " ")
      for (i = 1; i <= nf; i++) v[k, fs[i], c] = get(fs[i]) + 0
      if ($6 == 1) passed[k]++
    }
    END {
      for (o = 1; o <= nk; o++) {
        k = order[o]; printf "%s (%d runs, %d under the bound):", k, cnt[k], passed[k] + 0
        for (i = 1; i <= nf; i++) {
          delete a; lo = ""; hi = ""
          for (c = 1; c <= cnt[k]; c++) {
            x = v[k, fs[i], c]; a[c] = x
            if (lo == "" || x < lo) lo = x; if (hi == "" || x > hi) hi = x
          }
          printf " %s %g (%g-%g)", fs[i], med(a, cnt[k]), lo, hi
        }
        printf "\n"
      }
    }' "$out"
  # Per round and server: the last step of the unbroken run of passes from the bottom.
  awk -v talkers="$talkers" '
    function med(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
      return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
    }
    $1 == "round" {
      r = $2; kind = $7; n = $9; rounds[r] = 1
      if (!((r, kind) in broken)) { if ($6 == 1) cap[r, kind] = n; else broken[r, kind] = 1 }
    }
    END {
      nr = 0; for (r in rounds) nr++
      for (r = 1; r <= nr; r++) {
        a = cap[r, "relay"] + 0; b = cap[r, "raw"] + 0
        rel[r] = a; ref[r] = b; ratio[r] = b > 0 ? a / b : 0
        printf "round %d capacity: relay %d clients, reference %d clients, ratio %.2f\n", r, a, b, ratio[r]
      }
      ra = med(rel, nr); rb = med(ref, nr); rr = med(ratio, nr)
      printf "capacity (median of %d rounds): relay %d clients (%d deliveries/s), reference %d clients (%d deliveries/s); ratio relay/reference %.2f (median of the rounds ratios)\n", nr, ra, ra * talkers * 40, rb, rb * talkers * 40, rr
    }' "$out"
  exit 0
fi
server_cpus=${SERVER_CPUS:-12}
gen_cpus=${GEN_CPUS:-13-14}
seconds=${SECONDS_PER_RUN:-8}
common=(--clients "$clients" --talkers "$talkers" --seconds "$seconds" --warmup 2
        --server-cpus "$server_cpus" --gen-cpus "$gen_cpus")
echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp)
for _ in $(seq "$repeats"); do
  "$gen" --server "$build/pendrix-relay" --mode relay "${common[@]}" "${relay_args[@]}" \
    --server-arg --flush-interval --server-arg 0.01 | sed 's/^relay/relay-flush10ms/' | tee -a "$out"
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
