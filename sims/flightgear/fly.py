#!/usr/bin/env python3
"""Flies FlightGear's Cessna 172P on its autopilot and drives panelhost from it.

  fly.py            (make fly) the panel in a window on the live feed, until it is closed
  fly.py --check    (make fly-check) about 30 s without a window: records the flight,
                    replays it through panelhost, compares every gauge with FlightGear's
                    own value, checks that our OBS knob turns FlightGear's one step a key
                    event (a click, then a 5 s hold) and our gyro's knob its heading
                    indicator, and writes out/fly/compare.png (the comparison's chart)
                    and out/fly/flight.webp; exit status 1 when a gauge strays

FlightGear runs in a network namespace of its own with loopback only, so it reaches
nothing outside this machine, and under Xvfb (with most drawing cut) where there is no
display. Its logs land in out/fly/.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the scripts
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import compare  # noqa: E402
import flightgear as fg  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tools"))
import plot_trace  # noqa: E402

# The knobs' "increase" halves on the course deviation indicator's and the directional
# gyro's faces.
OBS_UP_CLICK = "click cdiva_nb 48 220"
GYRO_UP_CLICK = "click dirgyro 40 250"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="fly for --seconds without a window, then compare and check")
    parser.add_argument("--seconds", type=float, default=30.0,
                        help="how long the compared flight lasts (default 30)")
    parser.add_argument("--out", default=os.path.join(ROOT, "out", "fly"),
                        help="where the recording, logs and pictures go (default out/fly)")
    parser.add_argument("--panelhost", default=os.path.join(ROOT, "dist", "native", "panelhost"))
    parser.add_argument("--panel", default=os.path.join(ROOT, "panels", "default.ini"))
    parser.add_argument("--map", default=os.path.join(HERE, "c172p.map"),
                        help="what FlightGear's fields carry (default sims/flightgear/c172p.map)")
    parser.add_argument("--settle", type=float, default=22.0,
                        help="simulated seconds before the feed starts: an in-air start swings "
                             "FlightGear's VSI off scale for about 15 s (default 22)")
    args = parser.parse_args()
    if args.seconds <= 0 or args.seconds > 3600:
        parser.error("--seconds must lie in (0, 3600]")
    if not os.access(args.panelhost, os.X_OK):
        parser.error(f"{args.panelhost} is not there: build it first (make native)")
    return args


def local_display():
    """The display a window can use from inside the network namespace: a local X server
    (its socket is a file) or none."""
    display = os.environ.get("DISPLAY", "")
    return display if display.startswith(":") else ""


class Pattern(threading.Thread):
    """Flies the autopilot pattern through the property server until stopped."""

    def __init__(self, props):
        super().__init__(daemon=True)
        self.props = props
        self.stopping = threading.Event()
        self.error = None

    def run(self):
        start = time.monotonic()
        targets = None
        heading_path = "/instrumentation/heading-indicator/indicated-heading-deg"
        try:
            course = self.props.get_float(heading_path)
            while not self.stopping.wait(0.25):
                current = fg.pattern_targets(
                    time.monotonic() - start, course, self.props.get_float(heading_path),
                    self.props.get_float("/instrumentation/nav[1]/heading-needle-deflection-norm"))
                if current != targets:
                    fg.fly_leg(self.props, *current)
                    targets = current
        except (OSError, ValueError) as error:
            self.error = error

    def stop(self):
        self.stopping.set()
        self.join(5)
        if self.error is not None:
            fg.log(f"the pattern stopped early: {self.error}")


def start_flight(args, display, cut_drawing, software_gl):
    """FlightGear up, the autopilot flying the pattern and the in-air start settled."""
    began = time.monotonic()
    fg.log("starting FlightGear (its property server answers 15 to 60 s after start, longer "
           "on a slow machine)")
    sim = fg.FlightGear(args.out, display, args.panelhost, args.map, cut_drawing=cut_drawing,
                        software_gl=software_gl)
    try:
        props = sim.connect(progress=lambda waited: fg.log(f"FlightGear starting, {waited:.0f} s"))
        fg.log(f"FlightGear answers after {time.monotonic() - began:.1f} s")
        fg.wait_sim_seconds(props, 8.0)
        fg.engage_autopilot(props)
        props.set("/controls/lighting/instruments-norm", "0.8")
        pattern = Pattern(props)
        pattern.start()
    except BaseException:
        sim.stop()
        raise
    try:
        fg.wait_sim_seconds(props, args.settle)
        return sim, props, pattern
    except BaseException:
        pattern.stop()
        sim.stop()
        raise


def run_window(args, display):
    sim, props, pattern = start_flight(args, display, cut_drawing=False, software_gl=False)
    try:
        fg.log("the panel opens on FlightGear's feed; close its window (Q) to end")
        command = [args.panelhost, "window", "--panel", args.panel,
                   "--feed", f"flightgear:udp:127.0.0.1:{fg.FEED_PORT}", "--map", args.map,
                   "--events-to", f"udp:127.0.0.1:{fg.INPUT_PORT}"]
        env = dict(os.environ, DISPLAY=display)
        return subprocess.run(command, env=env).returncode
    finally:
        pattern.stop()
        props.close()
        sim.stop()


GYRO_OFFSET = "/instrumentation/heading-indicator/offset-deg"


def read_selected_course(props):
    return props.get_float("/instrumentation/nav[0]/radials/selected-deg")


def run_check(args, display):
    """The live flight through panelhost's window on the virtual display (so the knob
    click and its key event take the same path as a user's), recorded; then the replay
    compared, the animation written and the knob's effect on FlightGear checked."""
    record = os.path.join(args.out, "flight.rec")
    screenshot = os.path.join(args.out, "panel.png")
    click_scenario = os.path.join(args.out, "obs-click.txt")
    # One click on the OBS knob, then (in a long enough flight) a 5 s hold on it and two
    # clicks on the gyro's knob.
    with open(click_scenario, "w") as scenario:
        scenario.write(f"at {min(3.0, args.seconds / 2):g} {OBS_UP_CLICK}\n")
        if args.seconds >= 20:
            scenario.write(f"at 6 {OBS_UP_CLICK} hold 90\n")
            scenario.write(f"at 14 {GYRO_UP_CLICK}\nat 15 {GYRO_UP_CLICK}\n")
    sim, props, pattern = start_flight(args, display, cut_drawing=True, software_gl=True)
    try:
        course_before = read_selected_course(props)
        gyro_offset_before = props.get_float(GYRO_OFFSET)
        fg.log(f"recording {args.seconds:g} s of FlightGear's feed into {record}")
        live = subprocess.run(
            [args.panelhost, "window", "--panel", args.panel, "--scenario", click_scenario,
             "--feed", f"flightgear:udp:127.0.0.1:{fg.FEED_PORT}", "--map", args.map, "--record", record,
             "--events-to", f"udp:127.0.0.1:{fg.INPUT_PORT}",
             "--quit-after", f"{args.seconds:g}", "--screenshot", screenshot],
            env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, timeout=args.seconds + 60)
        if live.returncode != 0:
            fg.log(f"panelhost on the live feed failed ({live.returncode}): {live.stderr.strip()}")
            return 1
        time.sleep(0.5)  # the last course line on its way
        course_after = read_selected_course(props)
        gyro_offset_after = props.get_float(GYRO_OFFSET)
    finally:
        pattern.stop()
        props.close()
        sim.stop()

    events = [json.loads(line) for line in live.stdout.splitlines() if line.startswith("{")]
    steps = sum(1 for event in events if event["event"] == 65717)
    expected = (course_before + steps) % 360
    knob_ok = abs(course_after - expected) < 0.5
    fg.log(f"OBS knob: {steps} key events sent (one click, then a 5 s hold); FlightGear's NAV1 course "
           f"{course_before:g} -> {course_after:g}, moved {(course_after - course_before) % 360:g} "
           f"({'one step an event' if knob_ok else f'expected {expected:g}'})")
    gyro_clicks = 2 if args.seconds >= 20 else 0
    gyro_ok = abs((gyro_offset_after + gyro_clicks + 180) % 360 - 180) < 0.01
    fg.log(f"gyro knob: {gyro_clicks} clicks up; FlightGear's heading indicator offset "
           f"{gyro_offset_before:g} -> {gyro_offset_after:g} "
           f"({'as expected' if gyro_ok else f'expected {-gyro_clicks:g}'})")

    result = compare.compare_recording(args.panelhost, args.panel, record, map_file=args.map)
    print(compare.format_report(result))
    chart = os.path.join(args.out, "compare.png")
    try:
        write_comparison_chart(result, chart)
        fg.log(f"the comparison as a chart: {chart}")
    except ImportError:
        fg.log("no chart: it needs matplotlib (python3-matplotlib)")
    webp = os.path.join(args.out, "flight.webp")
    played = subprocess.run([args.panelhost, "play", "--panel", args.panel,
                             "--feed", f"flightgear:replay:{record}", "--map", args.map, "--out", webp],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if played.returncode != 0:
        fg.log(f"writing {webp} failed: {played.stderr.strip()}")
        return 1
    fg.log(f"the flight as an animation: {webp}")
    return 0 if result.passed and knob_ok and gyro_ok else 1


def write_comparison_chart(result, path):
    """Each gauge's value and FlightGear's over the flight, and their difference."""
    rows = [{"name": r.gauge.name, "unit": r.gauge.unit, "frames": r.frames,
             "lines": [("panelhost", r.shown), ("FlightGear", r.expected)], "difference": r.differences}
            for r in result.gauges]
    plot_trace.draw_chart(rows, path, f"make fly-check: {result.frames} frames, every gauge against "
                                      "FlightGear's own instruments")


def main():
    args = parse_args()
    fg.reexec_without_network()
    fg.bring_loopback_up()
    os.makedirs(args.out, exist_ok=True)
    display = "" if args.check else local_display()
    virtual = None
    try:
        if not display:
            virtual = fg.VirtualDisplay(args.out)
        if args.check:
            return run_check(args, virtual.display)
        if virtual is not None:
            fg.log("no display here: flying under Xvfb and checking instead of a window")
            return run_check(args, virtual.display)
        return run_window(args, display)
    except (RuntimeError, OSError, subprocess.TimeoutExpired) as error:
        fg.log(f"failed: {error}")
        return 1
    finally:
        if virtual is not None:
            virtual.stop()


if __name__ == "__main__":
    sys.exit(main())
