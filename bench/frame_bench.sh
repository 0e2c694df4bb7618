#!/usr/bin/env bash
# Frame times of a 5-player room while the picture travels (see frame_bench.cpp: each frame's
# work, and the present-to-present interval a player sees, with its tail): the picture
# codecs on the worker thread as the game runs them, against the same codecs run inline on the
# frame, in one run with the rooms' runs interleaved. A real pendrix-relay on loopback; the
# artist's and one guesser's clients have windows on a virtual X server (started here when
# there is no DISPLAY), the other three guessers run headless.
#
#   bench/frame_bench.sh [BUILD_DIR]        REPEATS (3), SECONDS_PER_RUN (20), CPUS (8-11)
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1334x750x24" "$0" "$@"
fi
bench="$build/frame_bench"
relay="$build/pendrix-relay"
for f in "$bench" "$relay"; do
  [ -x "$f" ] || { echo "missing $f: build frame_bench and pendrix-relay"; exit 1; }
done
repeats=${REPEATS:-3}
seconds=${SECONDS_PER_RUN:-20}
cpus=${CPUS:-8-11}
log=$(mktemp)
trap 'kill "$relay_pid" 2>/dev/null || true; rm -f "$log"' EXIT
taskset -c "$cpus" "$relay" --listen 127.0.0.1:0 2>/dev/null >"$log" &
relay_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$log" && break; sleep 0.1; done
address="ws://$(sed -n 's/^listening on //p' "$log" | head -1)"
echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "players on cores $cpus, relay at $address"

room() { # CODEC INDEX
  local codec=$1 i=$2 pids=() p
  local common=(--relay "$address" --room "frames-$codec-$i" --codec "$codec" --seconds "$seconds")
  taskset -c "$cpus" "$bench" --role artist --window 1 "${common[@]}" &
  pids+=($!)
  sleep 1
  taskset -c "$cpus" "$bench" --role guesser --window 1 "${common[@]}" &
  pids+=($!)
  for _ in 1 2 3; do
    taskset -c "$cpus" "$bench" --role guesser --window 0 "${common[@]}" | sed 's/^/headless-/' &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
}

out=$(for i in $(seq "$repeats"); do
  for codec in inline worker; do room "$codec" "$i"; done
done | tee /dev/stderr)
echo "$out" | sed 's/^headless-role=guesser/role=headless-guesser/' | awk '
  BEGIN {
    nm = split("p50_ms p99_ms p999_ms max_ms over_16.7ms present_p50_ms present_p99_ms" \
      " present_p999_ms present_max_ms presents_over_25ms pictures", names, " ")
  }
  function med(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
    return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
  }
  {
    delete f
    for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    k = f["role"] " codec=" f["codec"]; if (!(k in n)) order[++keys] = k
    c = ++n[k]
    for (m = 1; m <= nm; m++) v[k, m, c] = f[names[m]]
  }
  END {
    for (o = 1; o <= keys; o++) {
      k = order[o]; printf "%s (%d runs):", k, n[k]
      for (m = 1; m <= nm; m++) {
        delete a; lo = ""; hi = ""
        for (c = 1; c <= n[k]; c++) {
          x = v[k, m, c] + 0; a[c] = x
          if (lo == "" || x < lo) lo = x; if (hi == "" || x > hi) hi = x
        }
        printf " %s=%g (%g-%g)", names[m], med(a, n[k]), lo, hi
      }
      printf "\n"
    }
  }'
