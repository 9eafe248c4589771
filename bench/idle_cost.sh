#!/usr/bin/env bash
# CPU seconds the program uses over 10 s with no port present (retrying the open).
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
QT_QPA_PLATFORM=offscreen "$build/vandrel" /nonexistent/ttyVANDREL >/dev/null 2>&1 &
pid=$!
sleep 1
ticks_per_second=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
kill $pid
wait $pid 2>/dev/null || true
awk -v t=$(( (u1 - u0) + (s1 - s0) )) -v hz="$ticks_per_second" -v s="$seconds" \
    'BEGIN { printf "idle cost: %.2f CPU seconds over %d s with no port (target under 0.1 s)\n", t / hz, s }'
