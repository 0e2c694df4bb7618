#!/usr/bin/env bash
# CPU time of the game window on a virtual X server: on the idle menu and during a running
# game of two bots and the window's player, drawing only the frames that change (the default)
# against drawing every frame (--redraw-always), runs interleaved. Real pendrix-relay and
# pendrix-api on loopback; the window on one core, the relay, the web service and the bots on
# others.
#
#   bench/window_cpu.sh [BUILD_DIR]     REPEATS (3), RUN_SECONDS (20), WINDOW_CPU (2), OTHER_CPUS (3-5)
set -euo pipefail
build=${1:-build}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1334x750x24" "$0" "$@"
fi
for f in pendrix pendrix-relay pendrix-api pendrix-bot; do
  [ -x "$build/$f" ] || { echo "missing $build/$f"; exit 1; }
done
repeats=${REPEATS:-3}
seconds=${RUN_SECONDS:-20}
wcpu=${WINDOW_CPU:-2}
ocpus=${OTHER_CPUS:-3-5}
dir=$(mktemp -d)
pids=()
# Everything started here stops with the script, however it ends. The window runs inside a
# command substitution (measure), whose variables never reach this shell: its pid goes through
# a file.
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ ! -f "$dir/window.pid" ] || kill "$(cat "$dir/window.pid")" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

serve() { # NAME ARGS...: starts a server in the background, in this shell so its pid is kept
  local name=$1; shift
  taskset -c "$ocpus" "$@" >"$dir/$name.out" 2>/dev/null &
  pids+=($!)
}
address_of() { # NAME -> the address it listens on
  for _ in $(seq 100); do grep -q "listening on" "$dir/$1.out" && break; sleep 0.1; done
  sed -n 's/^listening on //p' "$dir/$1.out" | head -1
}
serve relay "$build/pendrix-relay" --listen 127.0.0.1:0
serve api "$build/pendrix-api" --listen 127.0.0.1:0 --db "sqlite:$dir/api.db"
relay="ws://$(address_of relay)"
api="http://$(address_of api)/Pendrix/api"
# The window's player needs a name on the web service before the menu lets it join: a bot names
# a profile, which every run then copies.
timeout 60 "$build/pendrix-bot" --relay "$relay" --api "$api" --players 1 --wait-for 2 \
  --room "cpu-naming" --start-timeout 5 --profiles "$dir/named" >/dev/null 2>&1 || true
[ -f "$dir/named/bot-1/prefs.json" ] || { echo "no named profile"; exit 1; }
ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Starts the window, waits WARMUP seconds, and prints its CPU share over SECONDS in percent.
measure() { # REDRAW_ALWAYS WARMUP [--join ROOM]
  local always=$1 warmup=$2; shift 2
  local profile="$dir/profile-$RANDOM"
  cp -r "$dir/named/bot-1" "$profile"
  taskset -c "$wcpu" "$build/pendrix" --relay "$relay" --api "$api" --profile "$profile" \
    --redraw-always "$always" "$@" >/dev/null 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/window.pid"
  sleep "$warmup"
  local t0; t0=$(cpu "$pid")
  sleep "$seconds"
  local t1; t1=$(cpu "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$dir/window.pid"
  awk -v d=$((t1 - t0)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f\n", 100 * d / t / s }'
}

echo "# $(date -u +%FT%TZ) $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg);" \
  "window on core $wcpu, the rest on $ocpus; $seconds s per run"
results=()
for i in $(seq "$repeats"); do
  for always in 0 1; do
    results+=("menu $always $(measure "$always" 5)")
    room="cpu-$always-$i"
    taskset -c "$ocpus" "$build/pendrix-bot" --relay "$relay" --api "$api" --players 2 \
      --room "$room" --wait-for 3 --score 2000 --time 100 >/dev/null 2>&1 &
    bots=$!
    pids+=($bots)
    # The bots' room fills with the window's player; the game starts a few seconds later.
    results+=("game $always $(measure "$always" 20 --join "$room")")
    kill "$bots" 2>/dev/null || true
    wait "$bots" 2>/dev/null || true
  done
done
printf '%s\n' "${results[@]}" | awk '
  function med(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
    return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
  }
  { k = $1 " " ($2 ? "every frame" : "on change"); if (!(k in n)) order[++keys] = k; v[k, ++n[k]] = $3 }
  END {
    for (o = 1; o <= keys; o++) {
      k = order[o]; lo = 1e9; hi = 0
      for (i = 1; i <= n[k]; i++) { a[i] = v[k, i]; if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
      printf "%-22s CPU %% of one core: median %5.1f  (min %5.1f, max %5.1f, %d runs)\n", k, med(a, n[k]), lo, hi, n[k]
    }
  }'
