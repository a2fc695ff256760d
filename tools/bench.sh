#!/usr/bin/env bash
# What `make bench` prints: the benchmark suites, `panelhost bench` on the default
# panel (and on a six-gauge stand-in while the default panel places fewer than six
# gauges), the wall time of a trace and of a render of the default panel, play's time
# and file, the memory of a panel of 256 gauges, what serve sends its pages and what
# pages cost it, and the idle window's processor share.
# Each figure with a goal is printed beside it, as a ratio to a baseline measured in
# the same run where there is one.
set -euo pipefail

build=build/native
host=dist/native/panelhost
flight=panels/default-flight.txt

echo "== host core: gauge frames, needle tables, trace lines"
"$build/host/core/host_core_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo
echo "== renderer: full and unchanged redraws against a bare cairo composite"
"$build/host/render/render_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

panels=(panels/default.ini)
default_gauges=$(grep -ciE '^[[:space:]]*gauge[0-9]+[[:space:]]*=' panels/default.ini || true)
if [ "$default_gauges" -lt 6 ]; then
    panels+=(panels/bench-standin.ini)
fi
# The median of one of bench --json's times.
bench_median() {
    sed -nE "s/.*\"$2\":\{\"min\":[^,]*,\"median\":([0-9.e+-]+).*/\1/p" <<< "$1"
}
# "what  measured  goal  met": the ratio of two figures against its goal (an upper bound).
goal_line() {
    awk -v what="$1" -v top="$2" -v bottom="$3" -v goal="$4" 'BEGIN {
        ratio = bottom > 0 ? top / bottom : 0
        printf "  %-58s %8.3f   goal <= %-5s %s\n", what, ratio, goal, ratio <= goal ? "met" : "NOT MET" }'
}
for panel in "${panels[@]}"; do
    echo
    echo "== panelhost bench --panel $panel --scenario $flight"
    "$host" bench --panel "$panel" --scenario "$flight"
done
echo
echo "== panelhost bench --panel panels/default.ini: the default flight, and every gauge moving in every frame"
played=$("$host" bench --panel panels/default.ini --scenario "$flight" --json)
moving=$("$host" bench --panel panels/default.ini --scenario panels/bench-every-gauge.txt --json)
goal_line "median played frame / full redraw (default flight)" "$(bench_median "$played" played_draw_us)" \
    "$(bench_median "$played" draw_us)" 0.25
goal_line "median unchanged frame / full redraw (default flight)" "$(bench_median "$played" unchanged_draw_us)" \
    "$(bench_median "$played" draw_us)" 0.05
goal_line "median played frame / full redraw (every gauge moving)" "$(bench_median "$moving" played_draw_us)" \
    "$(bench_median "$moving" draw_us)" 1.1

echo
echo "== panelhost serve of the default flight: bytes to pages, processor time with 8 pages against 1, a stalled page, SIGTERM"
"$build/host/app/serve_bench"

# The default panel's gauges, as trace names them.
gauges=()
while read -r gauge; do
    gauges+=(--gauge "$gauge")
done < <(sed -nE 's/^[[:space:]]*gauge[0-9]+[[:space:]]*=[[:space:]]*([^,]+),.*/\1/Ip' panels/default.ini)


frames=1000000
gauge_count=$(( ${#gauges[@]} / 2 ))
echo
echo "== panelhost trace of the default panel's $gauge_count gauges, $frames frames, to /dev/null"
# Wall and processor time: on a shared machine the processor time says more.
TIMEFORMAT='%R %U %S'
read -r wall user system < <({ time "$host" trace "${gauges[@]}" --named dir_gyro_offset --frames $frames > /dev/null; } 2>&1)
awk -v n=$(( frames * gauge_count )) -v wall="$wall" -v user="$user" -v sys="$system" 'BEGIN {
    cpu = user + sys
    printf "  %.2f s wall, %.2f s processor: %.0f gauge-frames a second by the wall clock, %.0f by processor time (goal: 1200000)\n",
           wall, cpu, n / wall, n / cpu }'

# The same with every gauge moving in every frame: the default panel's gauges change
# little from frame to frame, and a trace writes again what stays the same, so this
# is the slower case. The needles swing end to end and back every 10 s throughout.
moving_frames=200000
moving=$(mktemp)
{
    echo "frame 0 set ENGINE1_RPM_SCALER=16384 ENGINE2_RPM_SCALER=16384 AVIONICS_POWER=1 PANEL_LIGHTS=1 PANEL_LIGHTS_NAV=1"
    echo "frame 0 set NAV1_FLAG=1 NAV1_TO_FROM=1 NAV2_FLAG=1 NAV2_TO_FROM=2 NAV2_GS_FLAG=1"
    for (( at = 0; at * 18 < moving_frames; at += 10 )); do
        echo "at $at ramp ENGINE1_RPM=16000 ENGINE2_RPM=4000 VERTICAL_SPEED=2600 HEADING=359 TURN_RATE=30 TURN_BALL=60 NAV1_OBS=359 NAV2_OBS=0 NAV1_CDI=100 NAV2_CDI=-100 NAV2_GLIDESLOPE=100 over 5"
        echo "at $(( at + 5 )) ramp ENGINE1_RPM=4000 ENGINE2_RPM=16000 VERTICAL_SPEED=-2600 HEADING=0 TURN_RATE=0 TURN_BALL=-60 NAV1_OBS=0 NAV2_OBS=359 NAV1_CDI=-100 NAV2_CDI=100 NAV2_GLIDESLOPE=-100 over 5"
    done
} > "$moving"
echo "  with every gauge moving in every frame ($moving_frames frames):"
read -r wall user system < <({ time "$host" trace "${gauges[@]}" --named dir_gyro_offset --scenario "$moving" --frames $moving_frames > /dev/null; } 2>&1)
rm -f "$moving"
awk -v n=$(( moving_frames * gauge_count )) -v wall="$wall" -v user="$user" -v sys="$system" 'BEGIN {
    cpu = user + sys
    printf "  %.2f s wall, %.2f s processor: %.0f gauge-frames a second by the wall clock, %.0f by processor time\n",
           wall, cpu, n / wall, n / cpu }'

# The median of five runs' wall times, in milliseconds, of the command given (its
# messages on standard error, such as what render wrote, left out). The clock is
# bash's own, read without starting a process.
median_wall() {
    local times=()
    for run in 1 2 3 4 5; do
        local start=${EPOCHREALTIME/./}
        "$@" > /dev/null 2>&1
        times+=($(( (${EPOCHREALTIME/./} - start + 500) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

# The median wall times, in milliseconds, of a render of frame 0 and of panelhost
# tokens, run turn about eleven times each: a change in the machine's load then weighs
# on both alike, and the ratio of the medians moves less from run to run.
render_and_start_medians() {
    local render_times=() start_times=()
    for run in $(seq 11); do
        local start=${EPOCHREALTIME/./}
        "$host" render --panel panels/default.ini --out "$out/panel.png" > /dev/null 2>&1
        render_times+=($(( (${EPOCHREALTIME/./} - start + 500) / 1000 )))
        start=${EPOCHREALTIME/./}
        "$host" tokens > /dev/null 2>&1
        start_times+=($(( (${EPOCHREALTIME/./} - start + 500) / 1000 )))
    done
    echo "$(printf '%s\n' "${render_times[@]}" | sort -n | sed -n 6p) $(printf '%s\n' "${start_times[@]}" | sort -n | sed -n 6p)"
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo
echo "== panelhost render of the default panel, median wall time of eleven runs (five for the flight)"
read -r render_ms start_ms < <(render_and_start_medians)
flight_ms=$(median_wall "$host" render --panel panels/default.ini --scenario "$flight" --at 42 --out "$out/flight.png")
process_ms=$(median_wall /bin/true)
echo "  render of frame 0: $render_ms ms (goal: under 20 ms), $(stat -c %s "$out/panel.png") bytes"
echo "  render at 42 s of the default flight (756 frames run first): $flight_ms ms"
echo "  of which starting panelhost at all (panelhost tokens): $start_ms ms"
echo "  starting any process on this machine (/bin/true): $process_ms ms"
read -r wall user system < <({ time "$host" render --panel panels/default.ini --out "$out/panel.png" > /dev/null 2>&1; } 2>&1)
read -r start_wall start_user start_system < <({ time "$host" tokens > /dev/null 2>&1; } 2>&1)
awk -v user="$user" -v sys="$system" -v start_user="$start_user" -v start_sys="$start_system" 'BEGIN {
    printf "  processor time of one render %.0f ms, of panelhost tokens %.0f ms\n",
           1000 * (user + sys), 1000 * (start_user + start_sys) }'
goal_line "median wall time of render (frame 0) / of panelhost tokens" "$render_ms" "$start_ms" 4

echo
echo "== panelhost play of the default flight, median processor time of three runs and file, against --effort 4 (the encoder's effort before)"
TIMEFORMAT='%U %S'
play_cpu() {
    local user system
    read -r user system < <({ time "$host" play --panel panels/default.ini --scenario "$flight" "$@" > /dev/null 2>&1; } 2>&1)
    awk -v user="$user" -v sys="$system" 'BEGIN { printf "%.0f", 1000 * (user + sys) }'
}
# Turn about, three times each, and the medians: a change in the machine's load over
# the half minute then weighs on both alike.
fast_times=()
effort_times=()
for run in 1 2 3; do
    fast_times+=($(play_cpu --out "$out/fast.webp"))
    effort_times+=($(play_cpu --effort 4 --out "$out/effort4.webp"))
done
fast_ms=$(printf '%s\n' "${fast_times[@]}" | sort -n | sed -n 2p)
effort_ms=$(printf '%s\n' "${effort_times[@]}" | sort -n | sed -n 2p)
echo "  default: $fast_ms ms, $(stat -c %s "$out/fast.webp") bytes; --effort 4: $effort_ms ms, $(stat -c %s "$out/effort4.webp") bytes"
goal_line "processor time of play / play --effort 4" "$fast_ms" "$effort_ms" 0.6
goal_line "file of play / play --effort 4" "$(stat -c %s "$out/fast.webp")" "$(stat -c %s "$out/effort4.webp")" 1.4

# 256 placements (16 x 16 of the default panel's gauges, 250 pixels each) drawn at 3:1.
echo
echo "== panelhost render of 256 placements at scale 3, the most memory it holds"
names=($(sed -nE 's/^[[:space:]]*gauge[0-9]+[[:space:]]*=[[:space:]]*([^,]+),.*/\1/Ip' panels/default.ini))
{
    printf '[Host]\nmodules=%s\nnamed=dir_gyro_offset:int32\n\n[Window00]\nsize=4000,4000\nbackground=38,40,44\n' "$PWD/dist/native"
    for i in $(seq 0 255); do
        printf 'gauge%02d=%s, %d, %d, 250\n' "$i" "${names[$((i % ${#names[@]}))]}" $(( (i % 16) * 250 )) $(( (i / 16) * 250 ))
    done
} > "$out/many.ini"
if [ -x /usr/bin/time ]; then
    peak_kb=$(/usr/bin/time -f '%M' "$host" render --panel "$out/many.ini" --scale 3 --out "$out/many.png" 2>&1 >/dev/null | tail -1)
    # Measured before identical placements shared their kept layers: 1,165,892 KB.
    goal_line "peak memory ($(( peak_kb / 1024 )) MB) / before layers were shared (1139 MB)" "$peak_kb" 1165892 0.6
else
    echo "  (no /usr/bin/time here to measure it)"
fi

# The window on a virtual display, the panel still (no scenario): its processor
# share over 10 s, after 3 s to open and settle.
echo
echo "== panelhost window with the panel still, processor share over 10 s under Xvfb"
if command -v Xvfb > /dev/null; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$out/display" 2> /dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
    DISPLAY=:$(head -1 "$out/display") "$host" window --panel panels/default.ini --quit-after 15 > /dev/null 2>&1 &
    window=$!
    sleep 3
    ticks_before=$(awk '{ print $14 + $15 }' /proc/$window/stat)
    sleep 10
    ticks_after=$(awk '{ print $14 + $15 }' /proc/$window/stat)
    wait $window || true
    kill $xvfb 2> /dev/null || true
    wait $xvfb 2> /dev/null || true
    goal_line "share of a core" "$(( ticks_after - ticks_before ))" "$(( $(getconf CLK_TCK) * 10 ))" 0.02
else
    echo "  (no Xvfb here)"
fi
