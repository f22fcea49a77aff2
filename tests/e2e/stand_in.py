"""A stand-in for the Kivo service on loopback: serves the pages of site/ over HTTPS, collects what
the pages report at /report and hands them the steps a test queues at /control."""

import json
import mimetypes
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

HERE = Path(__file__).resolve().parent
SITE = HERE / "site"
ICON = HERE.parent.parent / "icons" / "128x128.png"

# Page paths without an extension, as the client asks for them.
ROUTES = {
    "/app": "app.html",
    "/frame": "frame.html",
    "/overlay": "overlay.html",
    "/overlay/call": "overlay/call.html",
    "/overlay/toast": "overlay/toast.html",
    "/stand-in.js": "stand-in.js",
}


class StandIn:
    def __init__(self, port, cert_file, key_file, quiet=True):
        self.port = port
        self.quiet = quiet
        self.reports = []
        self.requests = []
        self.steps = {}
        # path -> (bytes, content type, extra headers), or path -> a function that answers the
        # request itself, given the request handler
        self.extra_files = {}
        self.delays = {}  # path -> seconds its answer is held back
        # path -> an event: its requests get no answer until the event is set (then a 404) or the
        # service stops, as a server that stalls
        self.stalls = {}
        self._stopping = threading.Event()
        self._lock = threading.Condition()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_file, key_file)
        handler = _make_handler(self)
        self._server = ThreadingHTTPServer(("127.0.0.1", port), handler)
        self._server.daemon_threads = True
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stopping.set()
        for release in list(self.stalls.values()):
            release.set()
        if self._thread.is_alive():  # shutdown() waits for a loop that never ran otherwise
            self._server.shutdown()
        self._server.server_close()

    # --- what the pages sent ---
    def record_report(self, report):
        report["time"] = time.monotonic()
        with self._lock:
            self.reports.append(report)
            self._lock.notify_all()
        if not self.quiet:
            print("report:", json.dumps(report)[:300], flush=True)

    def record_request(self, path):
        with self._lock:
            self.requests.append((time.monotonic(), path))
            self._lock.notify_all()

    def wait_for(self, predicate, timeout, what):
        """The first report for which predicate holds, waiting up to timeout seconds."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for report in self.reports:
                    if predicate(report):
                        return report
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no report {what} within {timeout} s; got: "
                                       + json.dumps(self.reports[-12:])[:3000])
                self._lock.wait(remaining)

    def wait_request(self, path_prefix, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for when, path in self.requests:
                    if path.startswith(path_prefix):
                        return when
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError(f"no request for {path_prefix} within {timeout} s")
                self._lock.wait(remaining)

    def matching(self, predicate):
        with self._lock:
            return [r for r in self.reports if predicate(r)]

    # --- what the pages are told to do ---
    def queue_step(self, page, step):
        with self._lock:
            self.steps.setdefault(page, []).append(step)

    def next_step(self, page):
        with self._lock:
            queue = self.steps.get(page) or []
            return queue.pop(0) if queue else None


def _make_handler(stand_in):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            if not stand_in.quiet:
                super().log_message(*args)

        def _send(self, status, body=b"", content_type="text/plain", headers=None):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self):
            url = urlsplit(self.path)
            stand_in.record_request(url.path)
            if url.path in stand_in.delays:
                time.sleep(stand_in.delays[url.path])
            if url.path in stand_in.stalls:
                stand_in.stalls[url.path].wait()
                if stand_in._stopping.is_set():
                    self.close_connection = True
                    return
                self._send(404, b"not found")
                return
            if url.path == "/control":
                query = parse_qs(url.query)
                step = stand_in.next_step(query.get("page", [""])[0])
                if step is None:
                    self._send(204)
                else:
                    self._send(200, json.dumps(step).encode(), "application/json")
                return
            if url.path in stand_in.extra_files:
                served = stand_in.extra_files[url.path]
                if callable(served):
                    served(self)
                    return
                body, content_type, headers = served
                self._send(200, body, content_type, headers)
                return
            if url.path == "/icon.png":
                self._send(200, ICON.read_bytes(), "image/png")
                return
            name = ROUTES.get(url.path)
            if name is None:
                self._send(404, b"not found")
                return
            file = SITE / name
            content_type = mimetypes.guess_type(file.name)[0] or "application/octet-stream"
            if content_type.startswith("text/") or content_type.endswith("javascript"):
                content_type += "; charset=utf-8"
            self._send(200, file.read_bytes(), content_type)

        do_HEAD = do_GET

        def do_POST(self):
            url = urlsplit(self.path)
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(min(length, 1 << 20))
            if url.path != "/report":
                self._send(404, b"not found")
                return
            try:
                report = json.loads(body)
            except ValueError:
                self._send(400, b"not JSON")
                return
            if isinstance(report, dict):
                report["host"] = self.headers.get("Host", "")
                stand_in.record_report(report)
            self._send(204)

    return Handler
