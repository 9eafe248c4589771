#!/usr/bin/env bash
# CPU share of the program while the simulator sends 5 lines a second (target under 2 %
# of one core).
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
port=$(mktemp -u /tmp/vandrel-bench-XXXXXX)
"$build/sim/vandrel-sim" --link "$port" --interval 200 --model GS450h >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 0.5
QT_QPA_PLATFORM=offscreen "$build/vandrel" "$port" >/dev/null 2>&1 &
pid=$!
sleep 8  # connected after about 5.4 s
hz=$(getconf CLK_TCK)
read -r u0 s0 < <(awk '{print $14, $15}' /proc/$pid/stat)
sleep "$seconds"
read -r u1 s1 < <(awk '{print $14, $15}' /proc/$pid/stat)
kill $pid
wait $pid 2>/dev/null || true
awk -v t=$(( (u1 - u0) + (s1 - s0) )) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "live cost: %.2f CPU seconds over %d s at 5 lines/s = %.2f %% of one core (target under 2 %%)\n", t / hz, s, 100 * t / hz / s }'
