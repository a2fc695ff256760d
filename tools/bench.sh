#!/usr/bin/env bash
# What `make bench` prints: the benchmark suites, `panelhost bench` on the default
# panel (and on a six-gauge stand-in while the default panel places fewer than six
# gauges), and the wall time of a trace and of a render of the default panel.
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
for panel in "${panels[@]}"; do
    echo
    echo "== panelhost bench --panel $panel --scenario $flight"
    "$host" bench --panel "$panel" --scenario "$flight"
done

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
    printf "  %.2f s wall, %.2f s processor: %.0f gauge-frames a second by the wall clock, %.0f by processor time (goal: 1000000)\n",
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

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo
echo "== panelhost render of the default panel, median wall time of five runs"
render_ms=$(median_wall "$host" render --panel panels/default.ini --out "$out/panel.png")
flight_ms=$(median_wall "$host" render --panel panels/default.ini --scenario "$flight" --at 42 --out "$out/flight.png")
start_ms=$(median_wall "$host" tokens)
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
