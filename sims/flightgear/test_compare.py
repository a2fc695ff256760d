"""Tests of the flight comparison: reading recordings, which datagram drives which frame,
and that a gauge straying from FlightGear's value in a single frame fails the comparison.

  PANELHOST=dist/native/panelhost python3 -m unittest sims/flightgear/test_compare.py
"""

import glob
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import compare  # noqa: E402

PANELHOST = os.environ.get("PANELHOST", os.path.join(compare.ROOT, "dist", "native", "panelhost"))
PANEL = os.path.join(compare.ROOT, "panels", "default.ini")
FLIGHTS = sorted(glob.glob(os.path.join(HERE, "flights", "*.rec")))
LINE = ",".join(["298.5", "0.5", "-0.2", "350", "2100", "280", "0.25", "1", "0", "1",
                 "284", "-0.5", "1", "0", "1", "0.1", "1", "28", "28", "0.8", "-12.5"])


def write_record(text):
    record = tempfile.NamedTemporaryFile("w", suffix=".rec", delete=False)
    record.write(text)
    record.close()
    return record.name


class ReadRecord(unittest.TestCase):
    def test_datagrams_with_escapes_read_back(self):
        path = write_record(f"{compare.RECORD_HEADER}\n0.000100 {LINE}\\n\n"
                            f"0.060000 {LINE.replace('298.5', '299.5')}\\r\\n\n")
        samples = compare.read_record(path)
        self.assertEqual([s.seconds for s in samples], [0.0001, 0.06])
        self.assertEqual(samples[1].values["heading"], 299.5)
        self.assertEqual(samples[0].values["lights"], 0.8)
        self.assertEqual(samples[0].values["heading_offset"], -12.5)

    def test_bad_records_name_the_file_and_line(self):
        cases = [("# some other file\n", ":1: not a panelhost feed record"),
                 (f"{compare.RECORD_HEADER}\n0.1 {LINE}\\n\n0.2 1,2,3\\n\n", ":3: 3 fields, expected 21"),
                 (f"{compare.RECORD_HEADER}\n", ": no datagrams")]
        for text, message in cases:
            with self.subTest(message=message):
                path = write_record(text)
                with self.assertRaises(ValueError) as raised:
                    compare.read_record(path)
                self.assertIn(path + message, str(raised.exception))

    def test_unescape(self):
        for escaped, plain in [("a\\\\n", "a\\n"), ("\\x1b[0m", "\x1b[0m"), ("1,2\\n", "1,2\n")]:
            self.assertEqual(compare.unescape(escaped), plain)


class DrivingSamples(unittest.TestCase):
    def test_last_datagram_before_each_frame_drives_it(self):
        sample = lambda t: compare.Sample(t, {"t": t})  # noqa: E731
        # 18 frames a second: frame 0 is [0, 1/18), frame 1 [1/18, 2/18), ...
        driving = compare.driving_samples([sample(0.01), sample(0.05), sample(0.06), sample(0.30)])
        self.assertEqual({f: s.seconds for f, s in driving.items()},
                         {0: 0.05, 1: 0.06, 2: 0.06, 3: 0.06, 4: 0.06, 5: 0.30})

    def test_frames_before_the_first_datagram_are_not_compared(self):
        driving = compare.driving_samples([compare.Sample(0.2, {})])
        self.assertEqual(sorted(driving), [3])


class Replay(unittest.TestCase):
    def setUp(self):
        self.assertTrue(FLIGHTS, "no recorded flights in sims/flightgear/flights/")
        self.assertTrue(os.access(PANELHOST, os.X_OK), f"{PANELHOST} is not there")

    def test_recorded_flights_keep_every_gauge_on_flightgears_value(self):
        comparison = compare.Comparison(records=[])
        for flight in FLIGHTS:
            compare.compare_recording(PANELHOST, PANEL, flight, comparison)
        report = compare.format_report(comparison)
        print(report)
        self.assertTrue(comparison.passed, report)
        for result in comparison.gauges:
            self.assertGreater(result.samples, 100, result.gauge.name)

    def test_one_frame_astray_fails_and_is_named(self):
        real_trace = compare.trace_replay

        def vsi_off_in_frame_200(*args):
            for frame, gauge, elements in real_trace(*args):
                if gauge == "vsi" and frame == 200:
                    for element in elements:
                        if element["kind"] == "Needle":
                            element["value"] += 1.5
                yield frame, gauge, elements

        compare.trace_replay = vsi_off_in_frame_200
        try:
            comparison = compare.compare_recording(PANELHOST, PANEL, FLIGHTS[0])
        finally:
            compare.trace_replay = real_trace
        self.assertFalse(comparison.passed)
        strays = [r for r in comparison.gauges if not r.passed]
        self.assertEqual([r.gauge.name for r in strays], ["vertical speed"])
        self.assertEqual(strays[0].worst_frame, 200)
        self.assertAlmostEqual(strays[0].largest, 1.5, places=6)
        self.assertIn("vertical speed", compare.format_report(comparison))
        self.assertIn("STRAYS: frame 200", compare.format_report(comparison))


if __name__ == "__main__":
    unittest.main()
