#!/usr/bin/env python3
"""Measures the memory one update attempt costs the client, against the stand-in service.

    tests/e2e/update_memory.py [--build build/default] [--megabytes 500] [--port PORT]

It takes the update e2e build of the given build folder (the e2e client and its test keys; build
it first) and runs the client twice from a temporary installation, offered a validly signed
release whose archive holds a file of --megabytes random bytes (so the archive is as large), and
then one of a few bytes. Each release lacks the program, so the attempt downloads, verifies and
unpacks the whole archive and is then refused, and the client stays up to be read. For each it
prints the peak resident size (VmHWM) of the client process at the archive's request and after
the attempt, and the growth between them. Not a test: nothing is asserted.
"""

import argparse
import mmap
import os
import re
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
import update_e2e  # noqa: E402
from harness import Session  # noqa: E402


def peak_kib(pid):
    status = Path(f"/proc/{pid}/status").read_text()
    return int(re.search(r"^VmHWM:\s+(\d+) kB", status, re.M).group(1))


def make_release(folder, megabytes, keys, version):
    """A release archive without the program, signed as scripts/release signs."""
    content = folder / "content"
    content.mkdir(parents=True)
    with open(content / "data.bin", "wb") as out:
        for _ in range(megabytes):
            out.write(os.urandom(1 << 20))
    archive = update_e2e.pack(content, folder, version)
    (content / "data.bin").unlink()
    signature = update_e2e.sign(archive, keys / "release.key", version)
    return archive, signature


def measure(options, megabytes):
    name = f"update_memory_{megabytes}"
    with Session(options.client, options.port, options.build / "e2e-artifacts", name) as session:
        try:
            update_e2e.install(session, options.client)
            archive, signature = make_release(session.work / "release", megabytes, options.keys,
                                              options.version)
            # Served from a mapping: the stand-in does not hold the archive in its memory.
            with open(archive, "rb") as file:
                body = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
            path = update_e2e.offer(session, archive, signature, options.version, body)
            size = archive.stat().st_size

            session.start_client()
            pid = session.client_process.pid
            asked = session.service.wait_request(path, 120)
            at_request = peak_kib(pid)
            # The attempt is over once neither its download nor its new folder is left.
            session.wait_until(lambda: not update_e2e.leftovers(session)
                               or session.client_process.poll() is not None, 600,
                               "the end of the attempt")
            if session.client_process.poll() is not None:
                raise AssertionError("the client ended")
            after = peak_kib(pid)
            print(f"archive {size / 2**20:.1f} MiB, attempt of {time.monotonic() - asked:.1f} s: VmHWM {at_request / 1024:.1f} MiB at the "
                  f"request, {after / 1024:.1f} MiB after the attempt, growth "
                  f"{(after - at_request) / 1024:.1f} MiB", flush=True)
        finally:
            for pid in update_e2e.programs_under(session.work):
                update_e2e.stop(pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "default")
    parser.add_argument("--megabytes", type=int, default=500)
    parser.add_argument("--port", type=int, default=None)
    options = parser.parse_args()
    build = options.build.resolve()
    options.build = build
    options.client = build / "tests" / "e2e" / "client" / "kivo"
    options.keys = build / "tests" / "e2e" / "update-keys"
    cache = (build / "CMakeCache.txt").read_text()
    options.port = options.port or int(re.search(r"^KIVO_E2E_PORT:\w+=(\d+)", cache, re.M).group(1))
    version = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(\d+)\.(\d+)\.(\d+)", cache, re.M)
    options.version = f"{version.group(1)}.{version.group(2)}.{int(version.group(3)) + 1}"
    harness.make_certificates = update_e2e.certificates_signed_by(options.keys)
    for megabytes in (options.megabytes, 0):
        measure(options, megabytes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
