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

milliseconds() { echo $(( $(date +%s%N) / 1000000 )); }

frames=1000000
gauge_count=$(( ${#gauges[@]} / 2 ))
echo
echo "== panelhost trace of the default panel's $gauge_count gauges, $frames frames, to /dev/null"
start=$(milliseconds)
"$host" trace "${gauges[@]}" --named dir_gyro_offset --frames $frames > /dev/null
elapsed=$(( $(milliseconds) - start ))
echo "  $elapsed ms: $(( frames * gauge_count * 1000 / (elapsed > 0 ? elapsed : 1) )) gauge-frames a second (goal: 1000000)"

# The median of five runs' wall times, in milliseconds, of the command given.
median_wall() {
    local times=()
    for run in 1 2 3 4 5; do
        local start
        start=$(milliseconds)
        "$@" > /dev/null
        times+=($(( $(milliseconds) - start )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo
echo "== panelhost render of the default panel (one frame), median wall time of five runs"
render_ms=$(median_wall "$host" render --panel panels/default.ini --out "$out/panel.png")
start_ms=$(median_wall "$host" tokens)
echo "  render: $render_ms ms (goal: under 20 ms), $(stat -c %s "$out/panel.png") bytes"
echo "  of which starting panelhost at all (panelhost tokens): $start_ms ms"
