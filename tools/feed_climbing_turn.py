#!/usr/bin/env python3
"""Flies a climbing turn on a running panel through its UDP feed.

    panelhost window --panel panels/default.ini --feed udp:127.0.0.1:49001 &
    python3 tools/feed_climbing_turn.py --to 127.0.0.1:49001

Sends one scenario action (without its time) per datagram: climb power, a climb
at 1000 ft/min in a standard-rate right turn (the heading coming round at 3 degrees
a second; TURN_RATE 315, the turn coordinator's symbol with its right wing down on the
2-minute mark), then a level-off. Prints the key events the panel sends back (a course
knob turned in the window arrives here as JSON, as a simulator bridge would get it).
"""
import argparse
import json
import select
import socket
import sys
import time

RAW_RPM_PER_RPM = 4         # with the RPM scalers at 16384
VERTICAL_SPEED_UNIT = 256   # token units per m/s
FEET_PER_METRE = 3.28084
STANDARD_RATE_RIGHT = 315   # -45 on the turn circle: the right-hand 2-minute mark


def vertical_speed(feet_per_minute):
    return round(feet_per_minute / FEET_PER_METRE / 60 * VERTICAL_SPEED_UNIT)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", default="127.0.0.1:49001", help="the feed's ADDRESS:PORT (default %(default)s)")
    parser.add_argument("--seconds", type=float, default=30.0, help="length of the turn (default %(default)s)")
    args = parser.parse_args()
    host, _, port = args.to.rpartition(":")
    if not host or not port.isdigit():
        parser.error("--to takes ADDRESS:PORT, e.g. 127.0.0.1:49001")
    target = (host.strip("[]"), int(port))

    family = socket.AF_INET6 if ":" in target[0] else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_DGRAM)

    def send(line):
        sock.sendto(line.encode(), target)

    def print_key_events(wait):
        while select.select([sock], [], [], wait)[0]:
            wait = 0
            data = sock.recv(2048)
            try:
                event = json.loads(data)
                print(f"key event {event['event']} value {event['value']} from {event['gauge']} at frame {event['frame']}")
            except (ValueError, KeyError):
                print(f"unexpected reply: {data!r}", file=sys.stderr)

    send("set AVIONICS_POWER=1 PANEL_LIGHTS=1 PANEL_LIGHTS_NAV=1 ENGINE1_RPM_SCALER=16384 ENGINE2_RPM_SCALER=16384")
    send(f"ramp ENGINE1_RPM={2500 * RAW_RPM_PER_RPM} ENGINE2_RPM={2500 * RAW_RPM_PER_RPM} over 3")
    # The turn token is a circle: 1 to 45 bank the symbol left, 315 to 359 right, so
    # a right turn runs down from 359 (from 0 up it would bank left first).
    send("set TURN_RATE=359")
    send(f"ramp VERTICAL_SPEED={vertical_speed(1000)} TURN_RATE={STANDARD_RATE_RIGHT} over 4")
    send("set TURN_BALL=0")

    heading = 0.0
    started = time.monotonic()
    while time.monotonic() - started < args.seconds:
        elapsed = time.monotonic() - started
        heading = (3.0 * elapsed) % 360
        send(f"set HEADING={heading:.2f}")
        print_key_events(1 / 9)

    send("ramp VERTICAL_SPEED=0 TURN_RATE=359 over 4")
    send(f"ramp ENGINE1_RPM={2300 * RAW_RPM_PER_RPM} ENGINE2_RPM={2300 * RAW_RPM_PER_RPM} over 3")
    print_key_events(4.0)
    send("set TURN_RATE=0")
    print(f"levelled off on heading {heading:.0f}")


if __name__ == "__main__":
    main()
