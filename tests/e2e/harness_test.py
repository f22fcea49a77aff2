#!/usr/bin/env python3
"""The end-to-end harness itself: a session whose port is taken fails at once and leaves nothing
behind, neither a process (display, window manager, compositor, tray host) nor a folder."""

import os
import shutil
import signal
import socket
import sys
import tempfile
from pathlib import Path

import harness


def children():
    """The ids of this process's live children."""
    return [pid for pid, (state, parent) in harness.processes().items()
            if parent == os.getpid() and state != "Z"]


def main():
    scratch = Path(tempfile.mkdtemp(prefix="kivo-e2e-harness-"))
    tempfile.tempdir = str(scratch)  # where the session makes its folders
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    failures = []
    try:
        try:
            with harness.Session("/bin/true", port, scratch / "artifacts", "busy",
                                 compositor=True, tray=True):
                failures.append("the session started on a port that was taken")
        except OSError:
            pass
        left = children()
        if left:
            failures.append(f"processes left behind: {left}")
            for pid in left:
                os.kill(pid, signal.SIGKILL)
        folders = sorted(p.name for p in scratch.iterdir() if p.name != "artifacts")
        if folders:
            failures.append(f"folders left behind: {folders}")
    finally:
        taken.close()
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}", flush=True)
    if not failures:
        print("passed busy_port", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
