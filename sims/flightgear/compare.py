#!/usr/bin/env python3
"""Replays recorded FlightGear flights through panelhost and compares, frame by frame,
what each gauge shows with FlightGear's own instrument value in the datagram that drove
that frame.

  compare.py [--panelhost PATH] [--panel FILE] [--map FILE] RECORD...

Prints each gauge's largest difference; exit status 1 when a gauge strays beyond its
tolerance, 2 for bad arguments. fly.py uses it on the flight it has just recorded; the
tests use it on the recorded flights in sims/flightgear/flights/.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

FRAMES_PER_SECOND = 18
RECORD_HEADER = "# panelhost feed record 1"

DEFAULT_MAP = os.path.join(HERE, "c172p.map")

# FlightGear's properties by the names the comparison uses. A map lists which of them
# a datagram carries, in its order.
NAMES = {
    "/instrumentation/heading-indicator/indicated-heading-deg": "heading",
    "/instrumentation/heading-indicator/offset-deg": "heading_offset",
    "/instrumentation/turn-indicator/indicated-turn-rate": "turn_rate",
    "/instrumentation/slip-skid-ball/indicated-slip-skid": "slip_skid",
    "/instrumentation/vertical-speed-indicator/indicated-speed-fpm": "vertical_speed",
    "/engines/engine[0]/rpm": "rpm",
    "/engines/engine[1]/rpm": "rpm2",
    "/instrumentation/nav[0]/radials/selected-deg": "nav1_course",
    "/instrumentation/nav[0]/heading-needle-deflection-norm": "nav1_deflection",
    "/instrumentation/nav[0]/to-flag": "nav1_to",
    "/instrumentation/nav[0]/from-flag": "nav1_from",
    "/instrumentation/nav[0]/in-range": "nav1_in_range",
    "/instrumentation/nav[1]/radials/selected-deg": "nav2_course",
    "/instrumentation/nav[1]/heading-needle-deflection-norm": "nav2_deflection",
    "/instrumentation/nav[1]/to-flag": "nav2_to",
    "/instrumentation/nav[1]/from-flag": "nav2_from",
    "/instrumentation/nav[1]/in-range": "nav2_in_range",
    "/instrumentation/nav[1]/gs-needle-deflection-norm": "glideslope",
    "/instrumentation/nav[1]/gs-in-range": "glideslope_in_range",
    "/systems/electrical/outputs/nav[0]": "nav_volts",
    "/systems/electrical/outputs/turn-coordinator": "turn_volts",
    "/controls/lighting/instruments-norm": "lights",
}


def map_fields(path):
    """The names of the fields a map's datagrams carry, in order (a property the
    comparison does not know keeps its path)."""
    fields = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.split("#", 1)[0].split()
            if words and words[0] != "input":
                fields.append(NAMES.get(words[0], words[0]))
    return fields


FIELDS = map_fields(DEFAULT_MAP)


def unescape(text):
    """A recorded datagram's text back to its bytes' characters (\\\\, \\n, \\r, \\xHH)."""
    return re.sub(r"\\(\\|n|r|x[0-9A-Fa-f]{2})",
                  lambda m: {"\\": "\\", "n": "\n", "r": "\r"}.get(m.group(1)) or
                  chr(int(m.group(1)[1:], 16)), text)


@dataclass
class Sample:
    seconds: float
    values: dict


def read_record(path, fields=None):
    """The datagrams of a recording, in arrival order, as FlightGear's values by name."""
    fields = fields or FIELDS
    samples = []
    with open(path, encoding="utf-8") as record:
        lines = record.read().splitlines()
    if not lines or lines[0] != RECORD_HEADER:
        raise ValueError(f"{path}:1: not a panelhost feed record")
    for number, line in enumerate(lines[1:], start=2):
        if not line or line.startswith("#"):
            continue
        seconds, _, datagram = line.partition(" ")
        text = unescape(datagram).strip()
        values = text.split(",")
        if len(values) != len(fields):
            raise ValueError(f"{path}:{number}: {len(values)} fields, expected {len(fields)}")
        samples.append(Sample(float(seconds), dict(zip(fields, map(float, values)))))
    if not samples:
        raise ValueError(f"{path}: no datagrams")
    return samples


def driving_samples(samples):
    """Frame -> the datagram whose values the gauges show in that frame: the last one
    that arrived before the frame ran (datagrams apply at frame floor(seconds * 18))."""
    by_frame = {}
    for sample in samples:
        by_frame[math.floor(sample.seconds * FRAMES_PER_SECOND)] = sample
    driving = {}
    current = None
    for frame in range(max(by_frame) + 1):
        current = by_frame.get(frame, current)
        if current is not None:
            driving[frame] = current
    return driving


# Where the gauges stop, and how FlightGear's values scale to what they show.
DEVIATION_FULL_SCALE = 127.0   # a deviation bar's units at full scale (FlightGear's 1.0)
BALL_STOP = 1.62               # FlightGear's slip-skid reading where the ball stops
STANDARD_RATE_UNITS = 45.0     # the turn symbol's units at standard rate
VSI_STOP = 2000.0              # feet per minute either way
DG_CARD_CONSTANT = 359.0       # the directional gyro's card turns to 359 - heading
POWERED_VOLTS = 8.0


def clamp(value, low, high):
    return max(low, min(high, value))


def powered(s):
    return s["nav_volts"] >= POWERED_VOLTS and s["turn_volts"] >= POWERED_VOLTS


def angle_difference(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)


def plain_difference(a, b):
    return abs(a - b)


def element_value(elements, kind, nth, key):
    """The `key` of the nth element of `kind` in the chain (lit and unlit copies agree)."""
    found = [e for e in elements if e["kind"] == kind]
    return float(found[nth][key])


@dataclass
class Gauge:
    name: str
    gauge: str                 # the gauge's name in panelhost's trace
    unit: str
    tolerance: float
    shown: object              # elements -> the value the gauge shows, in `unit`
    expected: object           # FlightGear sample (and the elements) -> the value it should show
    difference: object = plain_difference
    uses_elements: bool = False  # `expected` also takes the elements


def gyro_heading(s, e):
    """What the directional gyro shows: the heading indicator's heading less FlightGear's
    offset (the gyro's own heading), less our knob's offset. Our knob sets FlightGear's
    offset to the opposite of its own, so then both show FlightGear's heading."""
    knob = element_value(e, "Needle", 0, "value")
    return (s["heading"] - s.get("heading_offset", 0.0) - knob) % 360.0


GAUGES = [
    Gauge("directional gyro", "dirgyro", "deg", 0.05,
          lambda e: (DG_CARD_CONSTANT - element_value(e, "Sprite", 0, "rotation")) % 360.0,
          gyro_heading, angle_difference, uses_elements=True),
    Gauge("vertical speed", "vsi", "fpm", 1.0,
          lambda e: element_value(e, "Needle", 0, "value"),
          lambda s: clamp(s["vertical_speed"], -VSI_STOP, VSI_STOP)),
    Gauge("tachometer, left needle", "QTAX_RPM_DUAL", "rpm", 0.5,
          lambda e: element_value(e, "Needle", 0, "value"), lambda s: max(0.0, s["rpm"])),
    Gauge("tachometer, right needle", "QTAX_RPM_DUAL", "rpm", 0.5,
          lambda e: element_value(e, "Needle", 1, "value"), lambda s: max(0.0, s.get("rpm2", s["rpm"]))),
    # > 0 is a left turn: a right turn puts the symbol's right wing down.
    Gauge("turn symbol", "turnco", "units", 1.0,
          lambda e: element_value(e, "Needle", 0, "value"),
          lambda s: -STANDARD_RATE_UNITS * clamp(s["turn_rate"], -1.0, 1.0) if powered(s) else 0.0),
    Gauge("ball", "turnco", "units", 1.0,
          lambda e: element_value(e, "Slider", 0, "x"),
          lambda s: clamp(-DEVIATION_FULL_SCALE * s["slip_skid"] / BALL_STOP,
                          -DEVIATION_FULL_SCALE, DEVIATION_FULL_SCALE)),
    Gauge("NAV1 course card", "cdiva_nb", "deg", 1.0,
          lambda e: element_value(e, "Needle", 1, "value"), lambda s: s["nav1_course"] % 360.0,
          angle_difference),
    Gauge("NAV1 deviation bar", "cdiva_nb", "units", 0.1,
          lambda e: element_value(e, "Slider", 0, "x"),
          lambda s: DEVIATION_FULL_SCALE * clamp(s["nav1_deflection"], -1.0, 1.0) if powered(s) else 0.0),
    Gauge("NAV2 course card", "cdivg_nb", "deg", 1.0,
          lambda e: element_value(e, "Needle", 1, "value"), lambda s: s["nav2_course"] % 360.0,
          angle_difference),
    Gauge("NAV2 deviation bar", "cdivg_nb", "units", 0.1,
          lambda e: element_value(e, "Slider", 0, "x"),
          lambda s: DEVIATION_FULL_SCALE * clamp(s["nav2_deflection"], -1.0, 1.0) if powered(s) else 0.0),
    # > 0 is fly up, and the bar goes up: up is a smaller y.
    Gauge("glideslope bar", "cdivg_nb", "units", 0.1,
          lambda e: element_value(e, "Slider", 1, "y"),
          lambda s: -DEVIATION_FULL_SCALE * clamp(s["glideslope"], -1.0, 1.0) if powered(s) else 0.0),
]


@dataclass
class GaugeResult:
    gauge: Gauge
    samples: int = 0
    largest: float = 0.0
    worst_frame: int = -1
    worst_shown: float = 0.0
    worst_expected: float = 0.0
    # Every compared frame, for the chart.
    frames: list = field(default_factory=list)
    shown: list = field(default_factory=list)
    expected: list = field(default_factory=list)
    differences: list = field(default_factory=list)

    @property
    def passed(self):
        return self.samples > 0 and self.largest <= self.gauge.tolerance


@dataclass
class Comparison:
    records: list
    frames: int = 0
    gauges: list = field(default_factory=lambda: [GaugeResult(g) for g in GAUGES])

    @property
    def passed(self):
        return all(result.passed for result in self.gauges)


def trace_replay(panelhost, panel, record, frames, map_file=DEFAULT_MAP):
    """panelhost's trace of the replayed record, one (frame, gauge, elements) at a time."""
    command = [panelhost, "trace", "--panel", panel, "--feed", f"flightgear:replay:{record}",
               "--map", map_file, "--frames", str(frames)]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True) as process:
        for line in process.stdout:
            entry = json.loads(line)
            yield entry["frame"], entry["gauge"], entry["elements"]
        error = process.stderr.read()
        if process.wait() != 0:
            raise RuntimeError(f"panelhost trace failed ({process.returncode}): {error.strip()}")


def compare_recording(panelhost, panel, record, comparison=None, map_file=DEFAULT_MAP):
    """Adds one recording's frames to `comparison` (a new one by default) and returns it."""
    comparison = comparison or Comparison(records=[])
    comparison.records.append(record)
    driving = driving_samples(read_record(record, map_fields(map_file)))
    frames = max(driving) + 1
    comparison.frames += frames
    by_gauge = {}
    for result in comparison.gauges:
        by_gauge.setdefault(result.gauge.gauge, []).append(result)
    for frame, gauge_name, elements in trace_replay(panelhost, panel, record, frames, map_file):
        sample = driving.get(frame)
        if sample is None:
            continue
        for result in by_gauge.get(gauge_name, []):
            gauge = result.gauge
            shown = gauge.shown(elements)
            expected = (gauge.expected(sample.values, elements) if gauge.uses_elements
                        else gauge.expected(sample.values))
            difference = gauge.difference(shown, expected)
            if math.isnan(difference):
                difference = math.inf
            result.samples += 1
            result.frames.append(comparison.frames - frames + frame)
            result.shown.append(shown)
            result.expected.append(expected)
            result.differences.append(difference)
            if difference > result.largest or result.worst_frame < 0:
                result.largest = max(difference, result.largest)
                result.worst_frame, result.worst_shown, result.worst_expected = frame, shown, expected
    return comparison


def format_report(comparison):
    lines = [f"{len(comparison.records)} flight(s), {comparison.frames} frames compared with "
             "FlightGear's own values:",
             f"  {'gauge':<26}{'samples':>8}  {'largest difference':>20}  {'tolerance':>11}"]
    for r in comparison.gauges:
        g = r.gauge
        verdict = "ok" if r.passed else (
            "NO SAMPLES" if r.samples == 0 else
            f"STRAYS: frame {r.worst_frame} shows {r.worst_shown:.4f}, FlightGear {r.worst_expected:.4f}")
        lines.append(f"  {g.name:<26}{r.samples:>8}  {r.largest:>16.4f} {g.unit:<4}"
                     f"{g.tolerance:>8g} {g.unit:<4} {verdict}")
    lines.append("every gauge on FlightGear's value" if comparison.passed else "a gauge strays")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--panelhost", default=os.path.join(ROOT, "dist", "native", "panelhost"))
    parser.add_argument("--panel", default=os.path.join(ROOT, "panels", "default.ini"))
    parser.add_argument("--map", default=DEFAULT_MAP, help="the map the records were made with")
    parser.add_argument("records", nargs="+", metavar="RECORD")
    args = parser.parse_args()
    comparison = Comparison(records=[])
    try:
        for record in args.records:
            compare_recording(args.panelhost, args.panel, record, comparison, args.map)
    except (OSError, ValueError, RuntimeError) as error:
        print(f"compare: {error}", file=sys.stderr)
        return 1
    print(format_report(comparison))
    return 0 if comparison.passed else 1


if __name__ == "__main__":
    sys.exit(main())
