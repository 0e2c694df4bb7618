#!/usr/bin/env bash
# The relay's load run: pendrix-relay against the raw-TCP reference server with the game's
# traffic (see relay_loadgen.cpp), the server and the load generator pinned to separate cores.
#
#   bench/relay_bench.sh [BUILD_DIR] [PART...]     (default: build, every part)
#
# Parts:
#   loop      one event loop each, at 1,000 and 10,000 clients and the game's load: deliveries
#             per CPU-second, user time per delivery, latency (median and min-max of REPEATS
#             runs, the two servers' runs interleaved)
#   capacity  one loop each: the largest load (the game's rates times a factor) at which p99
#             stays under 50 ms with nothing lost, at 1,000 and 10,000 clients
#   deployed  10,000 clients on as many loops as SERVER_CPUS has cores: the relay's flush
#             policies against the reference with that many loops
#   tls       one loop, the relay with TLS (wss://, a certificate made here with openssl)
#             against the same relay in clear text, at 1,000 and 10,000 clients and the game's
#             load (runs interleaved), then the capacity of each
#   syscalls  one loop each, 1,000 clients at the factors SYSCALL_RATES (1 4): the servers'
#             system calls per delivery over the measured window, counted by perf stat on the
#             kernel's syscall tracepoints (these runs' CPU figures carry the counting's cost)
#   strokes   one loop, the relay with the artists' live strokes (a call every 50 ms per room)
#             against the same relay without them, at SIZES clients and the game's load (runs
#             interleaved): the CPU they add per room; then the capacity of each
#   cost      one loop each, COST_CLIENTS (1000) at the game's load, COST_SECONDS (20) per run:
#             where a server's CPU goes per delivery. The CPU time is every thread's schedstat
#             (nanoseconds); perf samples the server at 4999 Hz over the window and splits it
#             into the kernel (at the game's load nearly all of it loopback TCP, the same for
#             any server), the C and C++ libraries, and the server's own code.
#
# CPU time and deliveries are counted over the same interval (the window and the drain after
# it), from schedstat: user_us_per_delivery, from the kernel's 10 ms ticks, is coarse.
#
# Environment: SERVER_CPUS (default 8-11), GEN_CPUS (2-7), REPEATS (3), SECONDS_PER_RUN (8),
# FLUSH_POLICIES (the relay settings each deployed run tries, ';'-separated), DEPLOYED_CLIENTS
# (10000), SIZES (the client counts of the loop and capacity parts: 1000 10000), RELAY_BEFORE
# (another pendrix-relay binary that every part runs beside, as it comes, for a before/after),
# CAPACITY_SERVERS (which capacity searches run, in lockstep: reference relay before),
# CAPACITY_RUNS (3: runs per factor when the first lands near the bound; the median decides),
# CAPACITY_FROM (1: the factor each search starts from, one of the ladder's),
# CAPACITY_REPEATS (1: how many times the searches run; with more, the medians), SYSCALL_RATES (1 4),
# RATE (the loop part's factor on the game's rates, default 1).
# The relay's per-connection rate limits are lifted: they are not what is measured, and the
# capacity runs go past them. Each run prints its own line; a summary follows each part.
set -euo pipefail
build=${1:-build}
bench_dir=$(dirname "${BASH_SOURCE[0]}")
shift || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(loop capacity deployed tls)
gen="$build/relay_loadgen"
relay="$build/pendrix-relay"
raw="$build/relay_reference_server"
for f in "$gen" "$relay" "$raw"; do
  [ -x "$f" ] || { echo "missing $f: build relay_loadgen, relay_reference_server and pendrix-relay"; exit 1; }
done
server_cpus=${SERVER_CPUS:-8-11}
gen_cpus=${GEN_CPUS:-2-7}
repeats=${REPEATS:-3}
seconds=${SECONDS_PER_RUN:-8}
source "$bench_dir/cpu_lists.sh"
loops=$(count_cpus "$server_cpus")
gen_threads=$(count_cpus "$gen_cpus")
limits=(--message-rate 1000000 --message-burst 1000000 --byte-rate 1000000000 --exempt-loopback 1)
one_loop_relay=(--shards 1 --skip-stale-streams 0 "${limits[@]}")

echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "server on cores $server_cpus, load generator on $gen_cpus"

# run NAME CPUS CLIENTS RATE SERVER_KIND SERVER_ARGS...  -> one result line, tagged with NAME
run() {
  local name=$1 cpus=$2 clients=$3 rate=$4 kind=$5
  shift 5
  local server=$relay mode=relay args=() tls=0 strokes=0
  [ "$kind" = raw ] && { server=$raw; mode=raw; }
  [ "$kind" = strokes ] && strokes=1
  [ "$kind" = before ] && server=$RELAY_BEFORE
  [ "$kind" = tls ] && { tls=1; set -- "$@" --tls-cert "$certs/relay.pem" --tls-key "$certs/relay.key"; }
  local a
  for a in "$@"; do args+=(--server-arg "$a"); done
  local line probe=()
  [ -z "${PROBE:-}" ] || probe=(--probe "$PROBE")
  line=$("$gen" --server "$server" "${args[@]}" --mode "$mode" --tls "$tls" --clients "$clients" \
    --strokes "$strokes" --rate "$rate" --seconds "$seconds" --warmup 3 --threads "$gen_threads" \
    --server-cpus "$cpus" --gen-cpus "$gen_cpus" "${probe[@]}" 2>&1 | tail -1) || true
  echo "name=$name load=$(cut -d' ' -f1 /proc/loadavg) $line"
}

# summary KEY... < lines: per name, median (min-max) of each key
summary() {
  awk -v keys="$*" -f "$bench_dir/median_summary.awk"
}

keys="deliveries_per_cpu_s cpu_us_per_delivery user_us_per_delivery cores p50_ms p99_ms p999_ms p99_picture_ms lost stream_skipped gen_cores"

part_loop() {
  local one n r out rate=${RATE:-1}
  one=$(first_cpu "$server_cpus")
  for n in ${SIZES:-1000 10000}; do
    echo "## one loop, $n clients, $rate times the game's load"
    out=$(for r in $(seq "$repeats"); do
      run "reference-$n" "$one" "$n" "$rate" raw --loops 1
      run "relay-$n" "$one" "$n" "$rate" relay "${one_loop_relay[@]}"
      [ -z "${RELAY_BEFORE:-}" ] || run "relay-before-$n" "$one" "$n" "$rate" before "${one_loop_relay[@]}"
    done | tee /dev/stderr)
    echo "$out" | summary $keys
  done
}

# Capacity searches of several servers, walked in lockstep. A search is "NAME|KIND|ARGS" (ARGS
# as run() takes them, split on spaces). At each step every unfinished search runs once at its
# own next factor, the servers' runs interleaved, so that the machine's drift over the minutes a
# search takes falls on all of them alike. Near saturation one run's p99 swings by a third or
# more from run to run, so a run whose p99 lands within a factor of two of the bound is repeated
# (CAPACITY_RUNS in all, interleaved again) and the median decides; a loss in any run fails the
# factor. Each search walks the ladder up from CAPACITY_FROM (1) while its runs pass, down while
# they fail, then halves the step between the last pass and the first failure twice (geometric
# means), so that two servers a rung apart are told within about 8 %.
capacities() {
  local cpus=$1 n=$2
  shift 2
  # The ladder goes on until every server fails: a search that stops while one still passes
  # tells nothing about it. A generator whose cores are full ends the search too ("the
  # generator's limit"): what passes then says nothing about the server.
  local specs=("$@") ladder=(0.1 0.15 0.2 0.25 0.35 0.5 0.7 1 1.4 2 2.8 4 5.6 8 11 16 22 32 45 64 90
    128 180 256 362 512)
  local runs=${CAPACITY_RUNS:-3} bound=50 k r line p99 lost name kind start=0
  local -a idx dir best fail stage factor p99s losses genfull
  while [ "${ladder[start]}" != "${CAPACITY_FROM:-1}" ]; do
    start=$((start + 1))
    [ "$start" -lt ${#ladder[@]} ] || { echo "CAPACITY_FROM must be one of: ${ladder[*]}" >&2; exit 1; }
  done
  for k in "${!specs[@]}"; do
    idx[k]=$start; dir[k]=0; best[k]=none; fail[k]=none; stage[k]=0; genfull[k]=""
  done
  # one_run K: runs search K once at its factor, adds its p99 and loss to the search's lists.
  one_run() {
    IFS='|' read -r name kind args <<<"${specs[$1]}"
    # shellcheck disable=SC2086
    line=$(run "$name" "$cpus" "$n" "${factor[$1]}" "$kind" $args)
    echo "$line" >&2
    p99=$(sed -n 's/.* p99_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    lost=$(sed -n 's/.* lost=\([0-9]*\).*/\1/p' <<<"$line")
    p99s[$1]+=" ${p99:-9999}"
    losses[$1]+=" ${lost:-1}"
    local g
    g=$(sed -n 's/.* gen_cores=\([0-9.]*\).*/\1/p' <<<"$line")
    awk -v g="${g:-0}" -v t="$gen_threads" 'BEGIN { exit !(g >= 0.9 * t) }' && genfull[$1]=${factor[$1]}
    return 0
  }
  while true; do
    local active=()
    for k in "${!specs[@]}"; do
      [ "${stage[k]}" -ge 3 ] && continue
      active+=("$k")
      if [ "${stage[k]}" = 0 ]; then
        factor[k]=${ladder[${idx[k]}]}
      else
        factor[k]=$(awk -v a="${best[k]}" -v b="${fail[k]}" 'BEGIN { printf "%.3g", sqrt(a * b) }')
      fi
      p99s[k]=""; losses[k]=""
    done
    [ ${#active[@]} -gt 0 ] || break
    for k in "${active[@]}"; do one_run "$k"; done
    for ((r = 2; r <= runs; ++r)); do
      for k in "${active[@]}"; do
        # Far from the bound, or lost already: one run tells.
        awk -v p="${p99s[k]}" -v l="${losses[k]}" -v b="$bound" \
          'BEGIN { exit !(p + 0 >= b / 2 && p + 0 < 2 * b && l + 0 == 0) }' && one_run "$k"
      done
    done
    for k in "${active[@]}"; do
      local ok med lost_all=0 v
      for v in ${losses[k]}; do lost_all=$((lost_all + v)); done
      med=$(for v in ${p99s[k]}; do echo "name=$k deliveries=1 p99_ms=$v"; done | summary p99_ms |
        sed -n 's/.* p99_ms=\([^ ]*\) .*/\1/p')
      ok=$(awk -v m="$med" -v l="$lost_all" -v b="$bound" 'BEGIN { print (m < b && l == 0) ? 1 : 0 }')
      IFS='|' read -r name kind _ <<<"${specs[k]}"
      echo "name=$name factor=${factor[k]} p99_ms=[${p99s[k]# }] lost=[${losses[k]# }] pass=$ok" >&2
      if [ -n "${genfull[k]}" ]; then
        stage[k]=3
        continue
      fi
      if [ "${stage[k]}" -gt 0 ]; then
        if [ "$ok" = 1 ]; then best[k]=${factor[k]}; else fail[k]=${factor[k]}; fi
        stage[k]=$((stage[k] + 1))
        continue
      fi
      local ended=0
      if [ "$ok" = 1 ]; then
        best[k]=${factor[k]}
        if [ "${dir[k]}" -lt 0 ]; then ended=1; else dir[k]=1; idx[k]=$((idx[k] + 1)); fi
      else
        fail[k]=${factor[k]}
        if [ "${dir[k]}" -gt 0 ]; then ended=1; else dir[k]=-1; idx[k]=$((idx[k] - 1)); fi
      fi
      [ "${idx[k]}" -ge 0 ] && [ "${idx[k]}" -lt ${#ladder[@]} ] || ended=1
      if [ "$ended" = 1 ]; then
        if [ "${best[k]}" != none ] && [ "${fail[k]}" != none ]; then stage[k]=1; else stage[k]=3; fi
      fi
    done
  done
  local top=${ladder[$((${#ladder[@]} - 1))]}
  for k in "${!specs[@]}"; do
    IFS='|' read -r name kind _ <<<"${specs[k]}"
    local shown=${best[k]}
    [ "$shown" = "$top" ] && shown="at least $top"
    if [ -n "${genfull[k]}" ]; then
      echo "$name capacity: at least ${best[k]} times the game's load; the generator's cores were" \
        "full at ${genfull[k]}, so this is the generator's limit, not the server's"
    else
      echo "$name capacity: $shown times the game's load (median p99 < $bound ms, nothing lost; fails at ${fail[k]})"
    fi
  done
}

part_capacity() {
  local one n
  one=$(first_cpu "$server_cpus")
  for n in ${SIZES:-1000 10000}; do
    echo "## one loop, $n clients: capacity"
    # CAPACITY_SERVERS picks some of them, so that each search fits a short hold of the
    # machine's benchmark cores.
    local servers=${CAPACITY_SERVERS:-reference relay before} r out
    out=$(for r in $(seq "${CAPACITY_REPEATS:-1}"); do
      local specs=()
      [[ " $servers " != *" reference "* ]] || specs+=("reference-$n|raw|--loops 1")
      [[ " $servers " != *" relay "* ]] || specs+=("relay-$n|relay|${one_loop_relay[*]}")
      [ -z "${RELAY_BEFORE:-}" ] || [[ " $servers " != *" before "* ]] ||
        specs+=("relay-before-$n|before|${one_loop_relay[*]}")
      capacities "$one" "$n" "${specs[@]}"
    done)
    echo "$out"
    # Several searches: the median of each server's, and the ratio of the medians.
    [ "${CAPACITY_REPEATS:-1}" -le 1 ] || awk '
      / capacity: [0-9.]+ times/ { n = $1; v[n, ++c[n]] = $3; if (!(n in seen)) { seen[n] = 1; order[++k] = n } }
      END {
        for (i = 1; i <= k; ++i) {
          n = order[i]; m = c[n]
          for (a = 1; a <= m; ++a) for (b = a + 1; b <= m; ++b)
            if (v[n, b] < v[n, a]) { t = v[n, a]; v[n, a] = v[n, b]; v[n, b] = t }
          med[n] = m % 2 ? v[n, (m + 1) / 2] : (v[n, m / 2] + v[n, m / 2 + 1]) / 2
          printf "%s capacity over %d searches: median %g (%g-%g)\n", n, m, med[n], v[n, 1], v[n, m]
        }
        for (i = 2; i <= k; ++i)
          if (med[order[1]] > 0) printf "%s / %s: %.2f\n", order[i], order[1], med[order[i]] / med[order[1]]
      }' <<<"$out"
  done
}

part_strokes() {
  local one n r out
  one=$(first_cpu "$server_cpus")
  for n in ${SIZES:-1000 10000}; do
    echo "## one loop, $n clients, the game's load, without and with the live strokes"
    out=$(for r in $(seq "$repeats"); do
      run "relay-$n" "$one" "$n" 1 relay "${one_loop_relay[@]}"
      run "relay-strokes-$n" "$one" "$n" 1 strokes "${one_loop_relay[@]}"
    done | tee /dev/stderr)
    echo "$out" | summary $keys p99_strokes_ms
    # The CPU the strokes add, per room of five (a tenth of the clients sit in the lobby).
    echo "$out" | awk -v n="$n" '
      { for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
        k = f["name"] ~ /strokes/ ? "with" : "without"; c[k] += f["cores"]; m[k]++ }
      END { rooms = int(n * 0.9 / 5); d = c["with"] / m["with"] - c["without"] / m["without"]
            printf "strokes add %.4f cores at %d rooms: %.1f us of CPU per room-second\n", d, rooms, d * 1e6 / rooms }'
    echo "## one loop, $n clients: capacity without and with the live strokes"
    capacities "$one" "$n" "relay-$n|relay|${one_loop_relay[*]}" \
      "relay-strokes-$n|strokes|${one_loop_relay[*]}"
  done
}

part_deployed() {
  local n=${DEPLOYED_CLIENTS:-10000} r out policy i
  local default_policies="--flush-interval 0;--flush-interval 0.01;--flush-busy 0 --flush-interval 0.01"
  IFS=';' read -ra policies <<<"${FLUSH_POLICIES:-$default_policies}"
  echo "## $loops loops, $n clients, the game's load: the relay as deployed (its flush policies)"
  out=$(for r in $(seq "$repeats"); do
    run "reference-${loops}loops" "$server_cpus" "$n" 1 raw --loops "$loops"
    i=0
    for policy in "${policies[@]}"; do
      i=$((i + 1))
      # shellcheck disable=SC2086
      run "relay-${loops}shards[$(tr ' ' ':' <<<"$policy")]" "$server_cpus" "$n" 1 relay --shards "$loops" \
        "${limits[@]}" $policy
    done
    [ -z "${RELAY_BEFORE:-}" ] ||
      run "relay-before-${loops}shards" "$server_cpus" "$n" 1 before --shards "$loops" "${limits[@]}"
  done | tee /dev/stderr)
  echo "$out" | summary $keys
}

# The certificate of the TLS runs, in a folder that goes with this script's run.
certs=$(mktemp -d)
trap 'rm -rf "$certs"' EXIT
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -x509 -days 2 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$certs/relay.key" -out "$certs/relay.pem" \
  >/dev/null 2>&1

part_tls() {
  local one n r out
  one=$(first_cpu "$server_cpus")
  for n in ${SIZES:-1000 10000}; do
    echo "## one loop, $n clients, the game's load: TLS against clear text"
    out=$(for r in $(seq "$repeats"); do
      run "relay-plain-$n" "$one" "$n" 1 relay "${one_loop_relay[@]}"
      run "relay-tls-$n" "$one" "$n" 1 tls "${one_loop_relay[@]}"
    done | tee /dev/stderr)
    echo "$out" | summary $keys
    echo "## one loop, $n clients: capacity, TLS against clear text"
    capacities "$one" "$n" "relay-plain-$n|relay|${one_loop_relay[*]}" \
      "relay-tls-$n|tls|${one_loop_relay[*]}"
  done
}

syscall_events="raw_syscalls:sys_enter,syscalls:sys_enter_sendmsg,syscalls:sys_enter_writev"
syscall_events+=",syscalls:sys_enter_recvfrom,syscalls:sys_enter_read,syscalls:sys_enter_epoll_wait"
syscall_events+=",syscalls:sys_enter_epoll_ctl"

# One run with perf stat on the server over the window; prints the run's line with the counts
# per delivery added.
syscall_run() {
  local name=$1 n=$2 rate=$3 kind=$4
  shift 4
  local one counts line
  one=$(first_cpu "$server_cpus")
  counts=$(mktemp)
  line=$(PROBE="perf stat -x, -e $syscall_events -o $counts -p \$PROBE_PID -- sleep \$PROBE_SECONDS" \
    run "$name" "$one" "$n" "$rate" "$kind" "$@")
  awk -F, -v line="$line" -v seconds="$seconds" '
    BEGIN { split(line, f, " "); for (i in f) { split(f[i], kv, "="); v[kv[1]] = kv[2] } }
    /sys_enter/ { sub(/.*:sys_enter_?/, "", $3); c[$3 == "" ? "all" : $3] = $1 }
    END {
      d = v["deliveries"] / v["window_s"] * seconds
      if (d <= 0) { print line; exit }
      printf "%s syscalls_per_delivery=%.3f writes_per_delivery=%.3f reads_per_delivery=%.3f" \
        " epoll_wait_per_delivery=%.4f epoll_ctl_per_delivery=%.4f\n", line, c["all"] / d,
        (c["sendmsg"] + c["writev"]) / d, (c["recvfrom"] + c["read"]) / d, c["epoll_wait"] / d,
        c["epoll_ctl"] / d
    }' "$counts"
  rm -f "$counts"
}

part_syscalls() {
  local r rep out
  local skeys="syscalls_per_delivery writes_per_delivery reads_per_delivery epoll_wait_per_delivery"
  skeys+=" epoll_ctl_per_delivery user_us_per_delivery cores p99_ms"
  for r in ${SYSCALL_RATES:-1 4}; do
    echo "## one loop, 1000 clients, ${r} times the game's load: system calls per delivery"
    out=$(for rep in $(seq "$repeats"); do
      syscall_run "reference-x$r" 1000 "$r" raw --loops 1
      syscall_run "relay-x$r" 1000 "$r" relay "${one_loop_relay[@]}"
      [ -z "${RELAY_BEFORE:-}" ] || syscall_run "relay-before-x$r" 1000 "$r" before "${one_loop_relay[@]}"
    done | tee /dev/stderr)
    echo "$out" | summary $skeys
  done
}

# One run with perf sampling the server over the window; prints the run's line with the shares
# of its CPU (kernel, libraries, its own code) and each share's nanoseconds per delivery.
cost_run() {
  local name=$1 n=$2 kind=$3
  shift 3
  local one samples line
  one=$(first_cpu "$server_cpus")
  samples=$(mktemp)
  line=$(PROBE="perf record -q -e cpu-clock -F 4999 -o $samples -p \$PROBE_PID -- sleep \$PROBE_SECONDS" \
    run "$name" "$one" "$n" 1 "$kind" "$@")
  perf report -i "$samples" --sort dso --stdio -q 2>/dev/null | awk -v line="$line" '
    BEGIN { split(line, f, " "); for (i in f) { split(f[i], kv, "="); v[kv[1]] = kv[2] } }
    $1 ~ /%$/ {
      share = $1; sub(/%/, "", share); dso = $2
      if (dso ~ /kernel|vdso/) kernel += share
      else if (dso ~ /^lib/) libs += share
      else own += share
    }
    END {
      total = kernel + libs + own
      if (total <= 0) { print line; exit }
      cpu = v["cpu_us_per_delivery"] * 1000
      printf "%s kernel_share=%.3f libs_share=%.3f own_share=%.3f kernel_ns_per_delivery=%.1f" \
        " libs_ns_per_delivery=%.1f own_ns_per_delivery=%.1f user_ns_per_delivery=%.1f\n", line,
        kernel / total, libs / total, own / total, cpu * kernel / total, cpu * libs / total,
        cpu * own / total, cpu * (libs + own) / total
    }'
  rm -f "$samples"
}

part_cost() {
  local n=${COST_CLIENTS:-1000} r out
  local ckeys="cpu_us_per_delivery kernel_share own_ns_per_delivery libs_ns_per_delivery"
  ckeys+=" user_ns_per_delivery kernel_ns_per_delivery deliveries_per_cpu_s cores p99_ms gen_cores"
  echo "## one loop, $n clients, the game's load, ${COST_SECONDS:-20} s runs: CPU per delivery by where it goes"
  out=$(for r in $(seq "$repeats"); do
    seconds=${COST_SECONDS:-20} cost_run "reference-$n" "$n" raw --loops 1
    seconds=${COST_SECONDS:-20} cost_run "relay-$n" "$n" relay "${one_loop_relay[@]}"
    [ -z "${RELAY_BEFORE:-}" ] ||
      seconds=${COST_SECONDS:-20} cost_run "relay-before-$n" "$n" before "${one_loop_relay[@]}"
  done | tee /dev/stderr)
  echo "$out" | summary $ckeys
}

for p in "${parts[@]}"; do
  "part_$p"
done
