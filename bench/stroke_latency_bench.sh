#!/usr/bin/env bash
# Pointer-to-screen time of the drawing (see stroke_latency_bench.cpp): a room of five, the
# artist's and one guesser's clients with windows on a virtual X server (started here when
# there is no DISPLAY), three headless guessers, one real pendrix-relay on loopback. The live
# strokes against the picture texts alone, in one run with the rooms interleaved. Prints per
# room the latency's p50, p99 and max in ms, the bytes per second the artist sent (strokes and
# pictures), the relay's CPU time over the room's run, and the guesser's picture comparisons;
# then the medians (min-max) over the repeats. A delivery is a point on the guesser's screen.
#
#   bench/stroke_latency_bench.sh [BUILD_DIR]   REPEATS (3), SECONDS_PER_RUN (20),
#                                               PLAYER_CPUS (8-11), RELAY_CPU (12)
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1334x750x24" "$0" "$@"
fi
bench="$build/stroke_latency_bench"
relay="$build/pendrix-relay"
for f in "$bench" "$relay"; do
  [ -x "$f" ] || { echo "missing $f: build stroke_latency_bench and pendrix-relay"; exit 1; }
done
repeats=${REPEATS:-3}
seconds=${SECONDS_PER_RUN:-20}
cpus=${PLAYER_CPUS:-8-11}
relay_cpu=${RELAY_CPU:-12}
work=$(mktemp -d)
trap 'kill "$relay_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
taskset -c "$relay_cpu" "$relay" --listen 127.0.0.1:0 2>/dev/null >"$work/relay.log" &
relay_pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/relay.log" && break; sleep 0.1; done
address="ws://$(sed -n 's/^listening on //p' "$work/relay.log" | head -1)"
ticks=$(getconf CLK_TCK)
echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "players on cores $cpus, relay on core $relay_cpu at $address"

relay_cpu_ms() { awk -v t="$ticks" '{ print ($14 + $15) * 1000 / t }' "/proc/$relay_pid/stat"; }

room() { # LIVE INDEX
  local live=$1 i=$2 pids=() p name="strokes-$1-$2"
  local common=(--relay "$address" --room "$name" --live "$live" --seconds "$seconds")
  local cpu0 cpu1
  cpu0=$(relay_cpu_ms)
  taskset -c "$cpus" "$bench" --role artist --window 1 --times "$work/$name.drawn" "${common[@]}" \
    >"$work/$name.artist" &
  pids+=($!)
  sleep 1
  taskset -c "$cpus" "$bench" --role guesser --window 1 --times "$work/$name.shown" "${common[@]}" \
    >"$work/$name.guesser" &
  pids+=($!)
  for _ in 1 2 3; do
    taskset -c "$cpus" "$bench" --role guesser --window 0 "${common[@]}" >/dev/null &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  cpu1=$(relay_cpu_ms)
  # Latency per point: its first frame on the guesser's screen minus its mouse event.
  awk -v live="$live" -v relay_ms="$(awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { print b - a }')" '
    FNR == NR { drawn[$1] = $2; next }
    ($1 in drawn) { d[++n] = ($2 - drawn[$1]) / 1e6 }
    END {
      name = live == 1 ? "live-strokes" : "picture-texts-alone"
      if (n == 0) { print "name=" name " no points reached the guesser"; exit }
      for (i = 2; i <= n; i++) for (j = i; j > 1 && d[j-1] > d[j]; j--) { t = d[j]; d[j] = d[j-1]; d[j-1] = t }
      p50 = d[int(0.5 * n) + 1]; p99 = d[int(0.99 * n) + 1 > n ? n : int(0.99 * n) + 1]
      printf "name=%s deliveries=%d p50_ms=%.1f p99_ms=%.1f max_ms=%.1f relay_cpu_ms=%.0f", name, n, p50, p99, d[n], relay_ms
    }' "$work/$name.drawn" "$work/$name.shown"
  # Bytes per second of the artist, and the guesser's comparisons.
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    END { printf " strokes_Bps=%.0f pictures_Bps=%.0f", f["batch_bytes"] / f["seconds"], f["picture_bytes"] / f["seconds"] }' \
    "$work/$name.artist"
  awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    END { printf " matched=%d repaired=%d uncompared=%d dropped=%d\n", f["pictures_matched"], f["pictures_repaired"], f["pictures_uncompared"], f["ops_dropped"] }' \
    "$work/$name.guesser"
}

out=$(for i in $(seq "$repeats"); do
  for live in 0 1; do room "$live" "$i"; done
done | tee /dev/stderr)
echo "$out" | awk -v keys="p50_ms p99_ms max_ms relay_cpu_ms strokes_Bps pictures_Bps repaired" \
  -f "$(dirname "$0")/median_summary.awk"
