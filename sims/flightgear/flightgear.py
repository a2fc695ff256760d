"""FlightGear, started and flown for panelhost: a loopback-only network namespace, a
virtual display where there is none, the property server, and the autopilot pattern.

Used by fly.py (make fly, make fly-check). Python 3 standard library only.
"""

import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FGFS = shutil.which("fgfs") or "/usr/games/fgfs"

FEED_PORT = 5600     # FlightGear's generic output, panelhost's feed
INPUT_PORT = 5601    # FlightGear's generic input, where panelhost's key events go
PROPS_PORT = 5501    # FlightGear's property server

# 6 nm out on the KSFO 28L ILS, in the air; NAV1 on the SFO VOR, NAV2 on the ILS.
START = ["--lat=37.564135", "--lon=-122.251572", "--heading=298",
         "--altitude=1500", "--vc=90", "--nav1=280:115.80", "--nav2=284:109.55"]

# Nothing from the network and no sound.
QUIET = ["--disable-terrasync", "--disable-real-weather-fetch", "--disable-fgcom",
         "--disable-sound", "--disable-ai-traffic", "--prop:/sim/ai/enabled=false",
         "--disable-splash-screen", "--timeofday=noon"]

# As little drawing as FlightGear allows (there is no mode without it): about 30% of a
# core under Mesa's software renderer.
CUT_DRAWING = ["--max-fps=30", "--prop:/sim/rendering/draw-mask/terrain=false",
         "--prop:/sim/rendering/draw-mask/models=false",
         "--prop:/sim/rendering/draw-mask/aircraft=false",
         "--prop:/sim/rendering/draw-mask/clouds=false"]


def log(message):
    print(f"fly: {message}", file=sys.stderr, flush=True)


def in_private_network():
    """True once this process runs in a network namespace whose only interface is lo."""
    return os.environ.get("PANELHOST_FLY_NETNS") == "1"


def reexec_without_network():
    """Runs this program again in a network namespace of its own (loopback only).

    As root a plain network namespace; otherwise a user namespace maps us to root in it.
    """
    if in_private_network():
        return
    unshare = shutil.which("unshare")
    if unshare is None:
        sys.exit("fly: needs unshare (util-linux) to keep FlightGear off the network")
    args = [unshare, "-n"] if os.geteuid() == 0 else [unshare, "-r", "-n"]
    env = dict(os.environ, PANELHOST_FLY_NETNS="1")
    os.execve(unshare, args + [sys.executable] + sys.argv, env)


def bring_loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


class VirtualDisplay:
    """Xvfb on a free display number, for FlightGear (and a window) where there is no screen."""

    def __init__(self, workdir):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(workdir, "xvfb.log"), "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=self.log, stderr=self.log)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError(f"Xvfb did not start (see {self.log.name})")
        self.display = f":{number}"

    def stop(self):
        stop_process(self.process)
        self.log.close()


def stop_process(process, grace=5.0):
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class PropertyServer:
    """FlightGear's property server (telnet-style text over TCP), in its raw data mode.
    FlightGear answers between its frames, which take seconds each while it draws its
    first ones in software: a question waits up to two minutes."""

    def __init__(self, port=PROPS_PORT, host="127.0.0.1", timeout=120.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buffer = b""
        self.lock = threading.Lock()  # the pattern's thread sets while the caller reads
        self.sock.sendall(b"data\r\n")

    def _line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("FlightGear's property server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("utf-8", "replace").strip("\r")

    def get(self, path):
        with self.lock:
            self.sock.sendall(f"get {path}\r\n".encode())
            return self._line()

    def get_float(self, path):
        text = self.get(path)
        try:
            return float(text)
        except ValueError:
            return float("nan") if text == "" else float(text in ("true",))

    def set(self, path, value):
        if isinstance(value, bool):
            value = "true" if value else "false"
        with self.lock:
            self.sock.sendall(f"set {path} {value}\r\n".encode())

    def close(self):
        try:
            self.sock.sendall(b"quit\r\n")
        except OSError:
            pass
        self.sock.close()


def write_protocol(panelhost, map_file, path):
    """FlightGear's protocol file for the map, as panelhost writes it."""
    with open(path, "w") as protocol:
        subprocess.run([panelhost, "flightgear-protocol", "--map", map_file], stdout=protocol, check=True)


class FlightGear:
    """One fgfs process with panelhost's protocol, its property server and logs in workdir."""

    def __init__(self, workdir, display, panelhost, map_file, cut_drawing=True, software_gl=True):
        self.workdir = workdir
        protocol_dir = os.path.join(workdir, "fgdata", "Protocol")
        os.makedirs(protocol_dir, exist_ok=True)
        write_protocol(panelhost, map_file, os.path.join(protocol_dir, "panelhost.xml"))
        # FlightGear's own home (its navigation cache, autosaves) stays under out/, kept
        # from run to run: the first start builds the cache and takes longer.
        home = os.path.join(workdir, "fghome")
        os.makedirs(home, exist_ok=True)
        self.command = [
            FGFS, "--aircraft=c172p", f"--data={os.path.join(workdir, 'fgdata')}",
            *START, *QUIET, *(CUT_DRAWING if cut_drawing else []), "--geometry=800x600",
            f"--generic=socket,out,20,127.0.0.1,{FEED_PORT},udp,panelhost",
            f"--generic=socket,in,20,127.0.0.1,{INPUT_PORT},udp,panelhost",
            f"--props=socket,bi,5,127.0.0.1,{PROPS_PORT},tcp",
        ]
        # Under Xvfb there is no GPU: Mesa draws in software, and FlightGear aborts on
        # D-Bus's warnings without a session bus. On a desktop it keeps its GPU.
        env = dict(os.environ, DISPLAY=display, FG_HOME=home, DBUS_FATAL_WARNINGS="0")
        if software_gl:
            env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.log_path = os.path.join(workdir, "fgfs.log")
        self.log = open(self.log_path, "w")
        self.started = time.monotonic()
        self.process = subprocess.Popen(self.command, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def connect(self, timeout=1800.0, progress=None):
        """Waits for the property server, which answers once the main loop runs: 15 to
        30 s after start, 60 s the first time (FlightGear builds its navigation cache),
        minutes on a slow machine drawing in software. It waits as long as FlightGear
        runs (at most `timeout`), calling `progress` with the seconds so far every 10 s."""
        deadline = self.started + timeout
        next_report = self.started + 10.0
        while time.monotonic() < deadline:
            if progress is not None and time.monotonic() >= next_report:
                progress(time.monotonic() - self.started)
                next_report += 10.0
            if self.process.poll() is not None:
                raise RuntimeError(f"FlightGear stopped (status {self.process.returncode}); "
                                   f"see {self.log_path}")
            try:
                props = PropertyServer()
                props.get("/sim/time/elapsed-sec")
                return props
            except OSError:
                time.sleep(1.0)
        raise RuntimeError(f"FlightGear's property server did not answer within "
                           f"{timeout:.0f} s; see {self.log_path}")

    def stop(self):
        stop_process(self.process, grace=10.0)
        self.log.close()


def wait_sim_seconds(props, seconds, timeout=120.0):
    """Waits until FlightGear's simulated clock reaches `seconds`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if props.get_float("/sim/time/elapsed-sec") >= seconds:
            return
        time.sleep(0.25)
    raise RuntimeError(f"FlightGear's clock did not reach {seconds} s")


AP = "/autopilot/KAP140"


def fly_leg(props, turn_rate, climb_fpm):
    """Autopilot targets: a turn rate (1 = standard rate, > 0 right) and a climb."""
    props.set(f"{AP}/settings/target-turn-rate", f"{turn_rate:.3f}")
    props.set(f"{AP}/settings/target-pressure-rate", f"{climb_fpm / -58000.0:.6f}")


def engage_autopilot(props):
    """The 172P's start-up script resets flaps and throttle about 5 s in and the KAP140
    resets its locks when it powers up: call this after about 8 simulated seconds."""
    props.set("/controls/engines/current-engine/throttle", "0.8")
    props.set("/controls/flight/flaps", "0")
    fly_leg(props, 0.0, 0.0)
    props.set(f"{AP}/locks/roll-axis", True)
    props.set(f"{AP}/locks/pitch-axis", True)


# The pattern weaves about the ILS's localizer so both deviation bars and the glideslope
# stay alive: (seconds from its start, heading off the course, climb in fpm), repeating
# every 40 s. The course is the heading indicator's reading when the pattern starts,
# turned toward the localizer by its needle.
PATTERN = [(0, 0, 0), (5, 12, 400), (15, 0, 0), (20, -12, -400), (30, 0, 0)]
PATTERN_SECONDS = 40.0
MOST_TURN_RATE = 0.8          # of standard rate
TURN_RATE_PER_DEGREE = 0.08   # how hard the pattern turns toward its heading
DEGREES_PER_DEFLECTION = 20.0 # how far it turns toward the localizer at full deflection


def pattern_leg(seconds):
    """The (heading offset, climb) in force `seconds` into the pattern."""
    seconds %= PATTERN_SECONDS
    leg = PATTERN[0]
    for entry in PATTERN:
        if entry[0] <= seconds:
            leg = entry
    return leg[1], leg[2]


def pattern_targets(seconds, course, heading, localizer_deflection):
    """The autopilot's turn rate and climb for the pattern, from the heading shown and
    the localizer's needle (> 0: the localizer lies to the right)."""
    offset, climb = pattern_leg(seconds)
    wanted = course + offset + DEGREES_PER_DEFLECTION * max(-1.0, min(1.0, localizer_deflection))
    error = (wanted - heading + 180.0) % 360.0 - 180.0
    turn_rate = max(-MOST_TURN_RATE, min(MOST_TURN_RATE, TURN_RATE_PER_DEGREE * error))
    return round(turn_rate, 2), climb
