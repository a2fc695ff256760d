#!/usr/bin/python3
"""Charts what each gauge shows over a run, from panelhost's trace.

  panelhost trace --panel panels/default.ini --scenario panels/default-flight.txt |
      tools/plot_trace.py --out out/trace.png
  tools/plot_trace.py TRACE --out chart.png [--title TEXT]

One row a placed gauge: every value its elements show that changes during the run
(needle values, slider positions, sprite turns; the lit and unlit copies once), over
the run's seconds. make fly-check draws its comparison with FlightGear the same way
(draw_chart). Needs matplotlib (Debian's python3-matplotlib).
"""

import argparse
import json
import sys

FRAMES_PER_SECOND = 18.0
# The element keys that carry a value the gauge shows.
VALUE_KEYS = ("value", "x", "y", "rotation")


def draw_chart(rows, path, title):
    """One row a chart: {"name", "unit", "frames", "lines": [(label, values)]} and, where
    a row has "difference" (values), a second panel beside it with them."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    with_difference = any(row.get("difference") is not None for row in rows)
    columns = 2 if with_difference else 1
    figure, axes = plt.subplots(len(rows), columns, figsize=(6.5 * columns, 1.9 * len(rows) + 0.8),
                                squeeze=False, sharex=True)
    for number, row in enumerate(rows):
        seconds = [frame / FRAMES_PER_SECOND for frame in row["frames"]]
        left = axes[number][0]
        for label, values in row["lines"]:
            left.plot(seconds, values, label=label, linewidth=1.2)
        left.set_ylabel(row["unit"])
        left.set_title(row["name"], fontsize=9, loc="left")
        left.legend(fontsize=7, loc="upper right")
        left.grid(alpha=0.3)
        if with_difference:
            right = axes[number][1]
            if row.get("difference") is not None:
                right.plot(seconds, row["difference"], color="tab:red", linewidth=1.0)
                right.set_title(f"{row['name']}: difference", fontsize=9, loc="left")
                right.set_ylabel(row["unit"])
                right.grid(alpha=0.3)
            else:
                right.axis("off")
    for axis in axes[-1]:
        axis.set_xlabel("seconds")
    figure.suptitle(title, fontsize=11)
    figure.tight_layout(rect=(0, 0, 1, 1 - 0.5 / (1.9 * len(rows) + 0.8)))
    figure.savefig(path, dpi=90)
    plt.close(figure)


def trace_rows(lines):
    """The chart's rows from trace lines: per placement, each changing value once."""
    series = {}  # (placement, gauge) -> {(index, kind, key): {frame: value}}
    for line in lines:
        line = line.strip()
        if not line:
            continue
        entry = json.loads(line)
        placement = (entry.get("placement", ""), entry["gauge"])
        values = series.setdefault(placement, {})
        for element in entry["elements"]:
            for key in VALUE_KEYS:
                if isinstance(element.get(key), (int, float)):
                    values.setdefault((element["index"], element["kind"], key), {})[entry["frame"]] = element[key]
    rows = []
    for (placement, gauge), values in series.items():
        frames = sorted({frame for by_frame in values.values() for frame in by_frame})
        lines, seen = [], set()
        for (index, kind, key), by_frame in sorted(values.items()):
            shown = [by_frame.get(frame, float("nan")) for frame in frames]
            if len(set(shown)) <= 1 or tuple(shown) in seen:
                continue  # still, or the other lighting set's copy
            seen.add(tuple(shown))
            lines.append((f"{kind} {index} {key}", shown))
        if lines:
            rows.append({"name": f"{placement} {gauge}".strip(), "unit": "", "frames": frames, "lines": lines})
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("trace", nargs="?", default="-", help="panelhost's trace (default: standard input)")
    parser.add_argument("--out", required=True, help="the PNG to write")
    parser.add_argument("--title", default="What the gauges show")
    args = parser.parse_args()
    try:
        if args.trace == "-":
            rows = trace_rows(sys.stdin)
        else:
            with open(args.trace, encoding="utf-8") as trace:
                rows = trace_rows(trace)
    except (OSError, ValueError, KeyError) as error:
        print(f"plot_trace: {args.trace}: {error}", file=sys.stderr)
        return 1
    if not rows:
        print("plot_trace: no gauge shows anything that changes", file=sys.stderr)
        return 1
    try:
        draw_chart(rows, args.out, args.title)
    except ImportError:
        print("plot_trace: needs matplotlib (sudo apt-get install python3-matplotlib)", file=sys.stderr)
        return 1
    print(f"plot_trace: wrote {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
