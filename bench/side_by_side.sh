#!/usr/bin/env bash
# What the whole program costs on a virtual X display (Xvfb), fed by the simulator with a
# 20-pair pack (GS450h), as CPU seconds of its process read from /proc (user + system,
# all threads), never wall time. Each case runs RUNS times and the median is printed.
#   idle   no port present: the program keeps retrying the open
#   slow   one line per 200 ms, the analyzer's own pace
#   max    one line per 45 ms: about 22 lines of 258 bytes a second, all 57600 baud carry
#   flood  the simulator writes lines as fast as the port takes them
# Lines per second are the bytes the program read (its /proc io "rchar") over the line
# length; the program reads little else (a few bytes of X events and wake-ups).
#
#   bench/side_by_side.sh [BUILD] [SECONDS] [RUNS] [CASES...]
# The CPU the other processes of the machine use changes the figures: run it on a
# quiet machine, or read them as an upper bound.
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
runs=${3:-3}
shift $(($# < 3 ? $# : 3))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(idle slow max flood)
line_bytes=258
hz=$(getconf CLK_TCK)

work=$(mktemp -d /tmp/vandrel-side-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export QT_QPA_PLATFORM=xcb

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
bytes_read() { awk '/^rchar/ {print $2}' "/proc/$1/io"; }

# One run of a case: "CPU_SECONDS LINES_PER_SECOND".
run_once() {
    local mode=$1 port=/nonexistent/ttyVANDREL sim= interval=200 settle=2
    if [ "$mode" != idle ]; then
        [ "$mode" = max ] && interval=45
        port="$work/port"
        rm -f "$port" "$work/control"
        "$build/sim/vandrel-sim" --link "$port" --model GS450h --interval "$interval" \
            --control "$work/control" >/dev/null 2>&1 &
        sim=$!
        pids+=("$sim")
        for _ in $(seq 50); do [ -e "$port" ] && [ -p "$work/control" ] && break; sleep 0.1; done
        settle=9  # the first connection comes about 5.4 s after the start
    fi
    "$build/vandrel" "$port" >/dev/null 2>&1 &
    local app=$!
    pids+=("$app")
    sleep "$settle"
    [ "$mode" = flood ] && echo "flood $((seconds + 10))" >"$work/control" && sleep 1
    local t0 r0 t1 r1
    t0=$(cpu_ticks "$app")
    r0=$(bytes_read "$app")
    sleep "$seconds"
    t1=$(cpu_ticks "$app")
    r1=$(bytes_read "$app")
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    awk -v t=$((t1 - t0)) -v hz="$hz" -v b=$((r1 - r0)) -v n="$line_bytes" -v s="$seconds" \
        'BEGIN { printf "%.2f %.0f\n", t / hz, b / n / s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf "%-6s %10s %12s %12s %14s   (%s s per run, median of %s runs)\n" \
    case "CPU s" "per 60 s" "lines/s" "CPU s/1000 ln" "$seconds" "$runs"
for mode in "${cases[@]}"; do
    : >"$work/results"
    for _ in $(seq "$runs"); do run_once "$mode" >>"$work/results"; done
    cpu=$(cut -d' ' -f1 "$work/results" | median)
    rate=$(cut -d' ' -f2 "$work/results" | median)
    awk -v m="$mode" -v c="$cpu" -v r="$rate" -v s="$seconds" -v all="$(cut -d' ' -f1 "$work/results" | tr '\n' ' ')" \
        'BEGIN { printf "%-6s %10.2f %12.2f %12.0f %14s   runs: %s\n", m, c, c * 60 / s, r,
                 (r > 0 ? sprintf("%.4f", c / (r * s / 1000)) : "-"), all }'
done
