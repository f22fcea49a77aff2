"""What the end-to-end tests run the client in: a private X display (Xvfb), optionally a compositor
and a tray host, the stand-in service over HTTPS with a certificate from a private CA that the
client's web engine trusts through the NSS database of a private HOME, and the client itself."""

import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

from stand_in import StandIn

SCREEN = (1600, 1000)
TRAY_ICON_AT = (14, 14)  # the first icon of the tray host, which sits in the top-left corner
SPLASH_BOX = (0x2b, 0x2d, 0x31)
SPLASH_AT = ((SCREEN[0] - 250) // 2, (SCREEN[1] - 260) // 2)  # centred on the screen
# A pixel of the splash's box below its text, where nothing else of the splash is drawn.
SPLASH_PROBE = (SPLASH_AT[0] + 125, SPLASH_AT[1] + 240)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def make_certificates(folder):
    """A CA and a server certificate for localhost, www.localhost and 127.0.0.1 signed by it."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_cert = folder / "ca.key", folder / "ca.pem"
    key, csr, cert = folder / "server.key", folder / "server.csr", folder / "server.pem"
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes", "-keyout", ca_key, "-out", ca_cert, "-days", "3", "-subj", "/CN=Kivo test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    extensions = folder / "server.ext"
    extensions.write_text("subjectAltName=DNS:localhost,DNS:www.localhost,IP:127.0.0.1\n"
                          "basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature\n"
                          "extendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
        "-CAcreateserial", "-out", cert, "-days", "3", "-extfile", extensions)
    return ca_cert, cert, key


def trust_in_nss(home, ca_cert):
    """The web engine reads its trusted roots from the NSS database under $HOME/.pki/nssdb."""
    database = home / ".pki" / "nssdb"
    database.mkdir(parents=True, exist_ok=True)
    run("certutil", "-d", f"sql:{database}", "-N", "--empty-password")
    run("certutil", "-d", f"sql:{database}", "-A", "-t", "C,,", "-n", "Kivo test CA",
        "-i", ca_cert)


def start_xvfb():
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
         "-nolisten", "tcp", "+extension", "Composite", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        process.kill()
        raise RuntimeError("Xvfb did not start")
    return process, f":{number.decode().strip()}"


def processes():
    """Every process as it is now: {pid: (state, parent pid)}."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        # The fields after the command name, which may hold blanks, in brackets.
        fields = stat[stat.rindex(")") + 2:].split()
        found[int(entry.name)] = (fields[0], int(fields[1]))
    return found


def process_tree(root):
    """The process and all its descendants, as they are now."""
    children = {}
    for pid, (_, parent) in processes().items():
        children.setdefault(parent, []).append(pid)
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


class Xlib:
    """The few Xlib calls the tests need that no command-line tool offers without a window
    manager: a close request as a window's close button sends it, and the root's colour."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        self.lib.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.POINTER(self.Image)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(self.Image)]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    class Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int)]

    def pixel(self, x, y):
        """(r, g, b) of one pixel of the screen, read in a few milliseconds."""
        root = self.lib.XDefaultRootWindow(self.display)
        image = self.lib.XGetImage(self.display, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        contents = image.contents
        size = max(contents.bits_per_pixel // 8, 1)
        raw = bytes(contents.data[i] for i in range(size))
        self.lib.XDestroyImage(image)
        value = int.from_bytes(raw, "little" if contents.byte_order == 0 else "big")
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def close_request(self, window):
        event = self.ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XSync(self.display, 0)

    def set_root_colour(self, rgb):
        root = self.lib.XDefaultRootWindow(self.display)
        self.lib.XSetWindowBackground(self.display, root, rgb)
        self.lib.XClearWindow(self.display, root)
        self.lib.XSync(self.display, 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)


class Frame:
    """A screen dump in XWD form, as Xvfb writes it at depth 24."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, self.width, self.height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, colours = fields[7], fields[11], fields[19]
        offset = header_size + 12 * colours
        self.step = bits_per_pixel // 8
        # The line length as the data has it: xwd's header does not always say it right.
        self.stride = (len(data) - offset) // self.height
        if self.step not in (3, 4) or self.stride < self.step * self.width:
            raise ValueError(f"unexpected screen dump: {fields}, {len(data)} bytes")
        self.little_endian = byte_order == 0
        self.pixels = data[offset:offset + self.stride * self.height]

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        at = y * self.stride + self.step * x
        value = int.from_bytes(self.pixels[at:at + self.step],
                               "little" if self.little_endian else "big")
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def save_png(self, path):
        rows = bytearray()
        if self.little_endian:
            blue, green, red = 0, 1, 2
        else:
            blue, green, red = self.step - 1, self.step - 2, self.step - 3
        for y in range(self.height):
            row = self.pixels[y * self.stride:y * self.stride + self.step * self.width]
            rgb = bytearray(3 * self.width)
            step = self.step
            rgb[0::3], rgb[1::3], rgb[2::3] = row[red::step], row[green::step], row[blue::step]
            rows += b"\0" + rgb

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
        Path(path).write_bytes(png)


# Pages of the stand-in service that a scenario serves and opens in the main window.

def report_of(page, kind):
    return lambda r: r.get("page") == page and not r.get("framed") and r.get("kind") == kind


def serve_page(session, path, name, body, early=""):
    """A page of the stand-in service for one scenario; it takes steps under `name`. `early`
    runs first, before the page waits for anything."""
    html = (f'<!DOCTYPE html><html data-page="{name}"><head><meta charset="utf-8">'
            f'<title>Kivo</title>{early}<script src="/stand-in.js"></script></head>'
            f'<body style="margin:0">{body}</body></html>')
    session.service.extra_files[path] = (html.encode(), "text/html; charset=utf-8", {})


def open_page(session, path, name):
    """Navigates the main window from /app to a page served with serve_page."""
    session.service.queue_step("app", {"action": "navigate", "url": f"{session.origin}{path}"})
    return session.service.wait_for(report_of(name, "loaded"), 30, f"of {path} loading")


def record_opened_urls(session):
    """Puts a stand-in for the desktop's launcher, the default application for every scheme, first
    on the client's PATH; each call adds a line to the file returned (empty at first)."""
    opened = session.work / "opened.txt"
    opened.touch()
    stubs = session.work / "stubs"
    stubs.mkdir()
    launcher = stubs / "xdg-open"
    launcher.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{opened}"\n')
    launcher.chmod(0o755)
    session.env["PATH"] = f"{stubs}:{session.env['PATH']}"
    return opened


class Session:
    """One start of the client, with everything it talks to."""

    def __init__(self, client, port, artifacts, name, compositor=False, tray=False, home=None,
                 display=None):
        """`home`: a HOME to keep (a fresh temporary one by default); `display`: an X display
        to use as it is (a private Xvfb by default)."""
        self.client = Path(client)
        self.port = port
        self.artifacts = Path(artifacts)
        self.name = name
        self.compositor = compositor
        self.tray = tray
        self.kept_home = Path(home) if home else None
        self.own_display = display is None
        self.display = display
        self.processes = []
        self.client_process = None
        self.x = None
        self.work = None
        self.service = None
        self.origin = f"https://localhost:{port}"
        self.www_origin = f"https://www.localhost:{port}"

    # --- set-up and tear-down ---
    def __enter__(self):
        # A set-up that fails half-way (a port in use, a display that does not start) takes down
        # what it had started: no desktop or folder outlives it.
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _set_up(self):
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.work = Path(tempfile.mkdtemp(prefix=f"kivo-e2e-{self.name}-"))
        self.home = self.kept_home or self.work / "home"
        self.home.mkdir(parents=True, exist_ok=True)
        (self.home / "Downloads").mkdir(exist_ok=True)
        ca_cert, cert, key = make_certificates(self.work / "certs")
        # The port first: when it is taken, nothing else has been started for nothing.
        self.service = StandIn(self.port, str(cert), str(key),
                               quiet=not os.environ.get("KIVO_E2E_VERBOSE"))
        shutil.rmtree(self.home / ".pki", ignore_errors=True)
        trust_in_nss(self.home, ca_cert)
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700)

        if self.own_display:
            xvfb, self.display = start_xvfb()
            self.processes.append(xvfb)
            self.x = Xlib(self.display)
            self.env = {
                "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HOME": str(self.home),
                "DISPLAY": self.display,
                "XDG_RUNTIME_DIR": str(runtime),
                "LANG": "C.UTF-8",
                # No session bus: the tray goes through the X11 tray host below.
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
            }
        else:
            # A person's own desktop: everything as it is but the private HOME.
            self.env = dict(os.environ, HOME=str(self.home))
            for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
                self.env.pop(name, None)
        if os.geteuid() == 0:
            # The web engine's sandbox refuses to run as root; only tests set this.
            self.env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        if self.own_display:
            # A window manager, as every desktop has: it keeps always-on-top windows on top,
            # frames windows with decorations and hands out focus.
            self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
        if self.own_display and self.compositor:
            self.processes.append(subprocess.Popen(["xcompmgr", "-n"], env=self.env,
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
        if self.own_display and self.tray:
            self.processes.append(subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                 "--width", "120", "--heighttype", "pixel", "--height", "28",
                 "--SetDockType", "true", "--expand", "false", "--transparent", "false"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.3)
        if self.own_display:
            time.sleep(0.5)
            # A plain desktop that repaints where a window was hidden.
            self.x.set_root_colour(0x202225)

        self.service.start()

    def start_client(self, *arguments):
        self.client_log = open(self.artifacts / f"{self.name}-client.log", "w")
        self.client_started = time.monotonic()
        self.client_process = subprocess.Popen([str(self.client), *arguments], env=self.env,
                                               stdout=self.client_log, stderr=subprocess.STDOUT,
                                               start_new_session=True)
        return self.client_process

    def __exit__(self, *exc):
        if self.client_process and self.client_process.poll() is None:
            os.killpg(self.client_process.pid, signal.SIGTERM)
            try:
                self.client_process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.client_process.pid, signal.SIGKILL)
                self.client_process.wait()
        if self.service:
            self.service.stop()
        if self.x:
            self.x.close()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    # --- looking at the client's processes ---
    def renderers(self):
        """The client's web-engine renderer processes: process id by the engine's number for
        each, which grows in the order the renderers were started."""
        found = {}
        for pid in process_tree(self.client_process.pid):
            try:
                arguments = Path(f"/proc/{pid}/cmdline").read_bytes().decode(errors="replace")
            except OSError:
                continue
            # The engine's processes rewrite their command line as one text.
            arguments = arguments.replace("\0", " ").split()
            if "--type=renderer" in arguments:
                for argument in arguments:
                    if argument.startswith("--renderer-client-id="):
                        found[int(argument.split("=", 1)[1])] = pid
        return found

    # --- looking at the screen ---
    def grab(self):
        """The whole screen as it is now."""
        for attempt in range(5):
            # xwd can lose a race with a window being mapped or unmapped; it then just fails.
            dump = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                  capture_output=True)
            if dump.returncode == 0:
                return Frame(dump.stdout)
            time.sleep(0.05)
        raise RuntimeError("xwd failed: " + dump.stderr.decode(errors="replace")[-300:])

    def screenshot(self, label, frame=None):
        path = self.artifacts / f"{self.name}-{label}.png"
        (frame or self.grab()).save_png(path)
        print(f"screenshot: {path}", flush=True)
        return path

    def watch_splash(self, label, on_seen=None):
        """Watches the splash's box until the splash has come and gone, saving the whole screen
        as soon as it shows (and calling `on_seen` then). The times it was first and last seen,
        and that screen."""
        first_seen = last_seen = frame = None
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            showing = self.x.pixel(*SPLASH_PROBE) == SPLASH_BOX
            now = time.monotonic()
            if showing and first_seen is None:
                first_seen = now
                if on_seen:
                    on_seen()
                frame = self.grab()
                self.screenshot(label, frame)
            if showing:
                last_seen = now
            elif first_seen is not None:
                break
            time.sleep(0.01)
        return first_seen, last_seen, frame

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True,
                              text=True).stdout

    def visible_windows(self, title):
        """(id, width, height) of each mapped window with exactly this title (any: None)."""
        found = []
        pattern = f"^{title}$" if title is not None else ""
        for line in self.xdotool("search", "--onlyvisible", "--name", pattern).split():
            geometry = dict(part.split("=", 1) for part in
                            self.xdotool("getwindowgeometry", "--shell", line).split())
            if "WIDTH" in geometry:
                found.append((int(line), int(geometry["WIDTH"]), int(geometry["HEIGHT"])))
        return found

    def visible_windows_of_size(self, width, height, title="Kivo"):
        return [w for w in self.visible_windows(title) if w[1:] == (width, height)]

    def main_window(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for window, width, height in self.visible_windows("Kivo"):
                if (width, height) == (1280, 800):
                    return window
            time.sleep(0.1)
        return None

    def wait_until(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")


# --- what every scenario script shares ---

class Scenarios(dict):
    """The scenarios of one script, by function name; use an instance as the decorator, or
    `using(...)` for a scenario whose session needs more than the default (a compositor, a tray
    host)."""

    def __init__(self):
        super().__init__()
        self.session_settings = {}

    def __call__(self, function):
        self[function.__name__] = function
        return function

    def using(self, **settings):
        def register(function):
            self.session_settings[function.__name__] = settings
            return self(function)
        return register


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main(scenarios, prefix="", arguments=None, prepare=None, own_home=False, finish=None):
    """The command line of every scenario script: runs the scenario it names in a session of its
    own and returns the exit code. The scenario gets the session; the parsed command line is
    `session.options`.

    `prefix`: put before the scenario's name in the session's name; `arguments(parser)`: adds a
    script's own arguments; `prepare(options)`: runs before the session is set up; `own_home`: a
    HOME in a temporary folder of its own rather than in the session's; `finish(session)`: runs
    after the scenario, whatever its outcome, before the session is taken down."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("scenario", choices=sorted(scenarios))
    if arguments:
        arguments(parser)
    options = parser.parse_args()
    if prepare:
        prepare(options)
    name = f"{prefix}{options.scenario}"
    settings = dict(scenarios.session_settings.get(options.scenario, {}))
    home = Path(tempfile.mkdtemp(prefix=f"kivo-e2e-{name}-home-")) if own_home else None
    try:
        with Session(options.client, options.port, options.artifacts, name, home=home,
                     **settings) as session:
            session.options = options
            try:
                return run_scenario(session, name, lambda: scenarios[options.scenario](session))
            finally:
                if finish:
                    finish(session)
    finally:
        if home:
            shutil.rmtree(home, ignore_errors=True)


def run_scenario(session, label, body):
    """Runs one scenario in its session. A failed check or a time-out fails it alike, with a
    screenshot and the path of the client's output; returns the exit code."""
    try:
        body()
    except Exception as failure:
        try:
            session.screenshot("failure")
        except Exception:
            pass
        print(f"FAILED {label}: {failure}", flush=True)
        print(f"client output: {session.artifacts / (session.name + '-client.log')}")
        return 1
    print(f"passed {label}", flush=True)
    return 0
