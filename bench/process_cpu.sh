#!/usr/bin/env bash
# CPU used by the program as a whole process, read from /proc.
#   process_cpu.sh idle BUILD SECONDS: no port present (it keeps retrying the open);
#                                      target under 0.1 s over 10 s
#   process_cpu.sh live BUILD SECONDS: the simulator sending 5 lines a second;
#                                      target under 2 % of one core
set -euo pipefail
mode=$1
build=${2:-build}
seconds=${3:-10}
port=/nonexistent/ttyVANDREL
settle=1
if [ "$mode" = live ]; then
    port=$(mktemp -u /tmp/vandrel-bench-XXXXXX)
    "$build/sim/vandrel-sim" --link "$port" --interval 200 --model GS450h >/dev/null 2>&1 &
    sim=$!
    trap 'kill $sim 2>/dev/null || true' EXIT
    sleep 0.5
    settle=8  # connected after about 5.4 s
fi
QT_QPA_PLATFORM=offscreen "$build/vandrel" "$port" >/dev/null 2>&1 &
pid=$!
sleep "$settle"
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
kill $pid
wait $pid 2>/dev/null || true
awk -v t=$(( (u1 - u0) + (s1 - s0) )) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v m="$mode" \
    'BEGIN { printf "%s cost: %.2f CPU seconds over %d s = %.2f %% of one core\n", m, t / hz, s, 100 * t / hz / s }'
