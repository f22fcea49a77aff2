#!/usr/bin/env python3
"""End-to-end checks of the self-update under Xvfb against the stand-in service over HTTPS.

    update_e2e.py --client PATH --port PORT --artifacts DIR --keys DIR
                  --installed-version VERSION --release DIR --release-version VERSION SCENARIO

The client is copied into a temporary installation folder and started from there. --release is
the installed program folder of a build at --release-version; the test packs it and signs it the
way scripts/release does, and the stand-in offers it at /desktop/latest.json. Both builds must be
made for https://localhost:PORT with the public key KEYS/release.pub, with KEYS/ca.pem as the
updater's extra trusted authority and with a first update attempt a few seconds after start;
the stand-in's certificate is signed by that CA (KEYS/ca.key)."""

import base64
import datetime
import hashlib
import json
import os
import platform
import shutil
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import harness
from harness import Scenarios, check

INSTALLATION = "kivo-install"  # the folder, under the session's, that holds the kivo executable
# From the archive's request to the verdict: a download over loopback, a signature check and an
# unpack of a few megabytes take well under a second; the time left covers a loaded machine.
VERDICT_WITHIN = 10
# A refusal shows as nothing happening: the verdict is taken once the attempt's download is gone,
# and not before this long after the request, within which a release would have been installed.
REFUSAL_SETTLES = 2
SCENARIOS = Scenarios()
scenario = SCENARIOS


# --- the stand-in's certificate, from the CA the client was built to trust ---

def certificates_signed_by(keys):
    """A replacement for harness.make_certificates: the server certificate is signed by the CA
    whose certificate the client carries, instead of a CA made for the session."""
    def make(folder):
        folder.mkdir(parents=True, exist_ok=True)
        key, csr, cert = folder / "server.key", folder / "server.csr", folder / "server.pem"
        harness.run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
        extensions = folder / "server.ext"
        extensions.write_text("subjectAltName=DNS:localhost,DNS:www.localhost,IP:127.0.0.1\n"
                              "basicConstraints=critical,CA:FALSE\n"
                              "keyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=serverAuth\n")
        # A serial of its own: nothing is written beside the CA, which other runs share.
        harness.run("openssl", "x509", "-req", "-in", csr, "-CA", keys / "ca.pem",
                    "-CAkey", keys / "ca.key", "-set_serial", f"0x{os.urandom(8).hex()}",
                    "-out", cert, "-days", "3", "-extfile", extensions)
        return keys / "ca.pem", cert, key
    return make


# --- releases, as scripts/release makes them ---

def update_target():
    machine = {"x86_64": "x86_64", "amd64": "x86_64", "aarch64": "aarch64",
               "arm64": "aarch64"}[platform.machine().lower()]
    return f"linux-{machine}"


def pack(folder, out, version, target=None, what="."):
    """A .tar.gz of the folder's content (or of `what` in it: a bundle), owned by root, in name
    order."""
    target = target or update_target()
    suffix = ".app.tar.gz" if target.startswith("darwin") else ".tar.gz"
    archive = out / f"kivo-{version}-{target}{suffix}"
    out.mkdir(parents=True, exist_ok=True)
    subprocess.run(["bash", "-o", "pipefail", "-c",
                    'tar -C "$1" --owner=0 --group=0 --numeric-owner --sort=name -cf - "$3" '
                    '| gzip -n -9 >"$2"', "pack", str(folder), str(archive), what], check=True)
    return archive


def make_key(folder):
    """A minisign key pair without a password: (secret key, public key)."""
    folder.mkdir(parents=True, exist_ok=True)
    secret, public = folder / "other.key", folder / "other.pub"
    harness.run("minisign", "-G", "-W", "-s", secret, "-p", public)
    return secret, public


def sign(archive, secret_key, version, target=None):
    """Signs as scripts/release does, the trusted comment saying what the archive is."""
    signature = Path(f"{archive}.minisig")
    signature.unlink(missing_ok=True)
    harness.run("minisign", "-S", "-s", secret_key, "-m", archive, "-x", signature,
                "-t", f"kivo {version} {target or update_target()} {archive.name}")
    return signature


def offer(session, archive, signature, version, body=None):
    """Has the stand-in serve the archive (or `body` in its place) and a release description that
    offers it; returns the archive's path."""
    path = f"/desktop/{archive.name}"
    description = {
        "version": version,
        "notes": "A test release.",
        "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "platforms": {update_target(): {
            "url": f"{session.origin}{path}",
            "signature": base64.b64encode(signature.read_bytes()).decode("ascii")}},
    }
    body = archive.read_bytes() if body is None else body
    session.service.extra_files[path] = (body, "application/gzip", {})
    session.service.extra_files["/desktop/latest.json"] = (
        json.dumps(description).encode(), "application/json", {})
    return path


# --- the installation and the processes that run from it ---

def install(session, client):
    """The client, alone in a folder of its own: what the update replaces."""
    folder = session.work.resolve() / INSTALLATION
    folder.mkdir()
    shutil.copy2(client, folder / "kivo")
    session.client = folder / "kivo"
    return folder


def snapshot(folder):
    """Every entry below the folder with its kind, permission bits and content."""
    entries = {".": stat.S_IMODE(folder.stat().st_mode)}
    for path in sorted(folder.rglob("*")):
        info = path.lstat()
        if stat.S_ISREG(info.st_mode):
            content = hashlib.sha256(path.read_bytes()).hexdigest()
        else:
            content = "folder" if stat.S_ISDIR(info.st_mode) else "other"
        entries[str(path.relative_to(folder))] = (stat.S_IMODE(info.st_mode), content)
    return entries


def leftovers(session):
    """What the updater made beside the installation and did not remove."""
    return sorted(p.name for p in session.work.iterdir() if p.name.startswith(f".{INSTALLATION}"))


def leave_stale_work(session):
    """What an attempt killed while unpacking leaves beside the installation: the next attempt
    removes it."""
    stale = session.work / f".{INSTALLATION}.new-Kd93xQ"
    (stale / "lib").mkdir(parents=True)
    (stale / "lib" / "half.so").write_bytes(b"\0" * 4096)
    (stale / "lib").chmod(0o555)
    (session.work / f".{INSTALLATION}.download-a8Fj2M").write_bytes(b"half an archive")


def wait_for_refusal(session, archive_path):
    """Waits until the attempt that asked for the archive is over: its download removed, and at
    least REFUSAL_SETTLES seconds after the request."""
    asked = session.service.wait_request(archive_path, 60)
    session.wait_until(
        lambda: (time.monotonic() - asked >= REFUSAL_SETTLES
                 and not any(".download-" in name for name in leftovers(session)))
        or session.client_process.poll() is not None,
        VERDICT_WITHIN, "the end of the update attempt")


def alive(pid):
    """Whether the process runs (an ended one whose parent has not collected it does not)."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


def programs_under(folder):
    """Live processes whose program lies under the folder (a replaced one included): only
    processes this test's clients started."""
    folder = Path(folder).resolve()
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            program = os.readlink(entry / "exe")
        except OSError:
            continue
        if program.startswith(f"{folder}/") and alive(int(entry.name)):
            found[int(entry.name)] = program
    return found


def stop(pid):
    """Ends a client this test's clients started; its web engine helpers go with it."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and alive(pid):
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def app_loaded(version=None):
    def matches(report):
        return (report.get("page") == "app" and not report.get("framed")
                and report.get("kind") == "loaded"
                and (version is None or report["data"]["marks"].get("version") == version))
    return matches


def request_count(session, path):
    return sum(1 for _, requested in list(session.service.requests) if requested == path)


# --- scenarios ---

@scenario
def installs_signed_release(session):
    """Offered the next release signed with the build's key, the client downloads, verifies and
    installs it in place of its own folder and restarts into it; the new client reports the new
    version to its page and does not take the same release again."""
    options = session.options
    installation = install(session, options.client)
    archive = pack(options.release, session.work / "release", options.release_version)
    signature = sign(archive, options.keys / "release.key", options.release_version)
    archive_path = offer(session, archive, signature, options.release_version)
    leave_stale_work(session)

    session.start_client()
    old = session.client_process
    session.service.wait_request("/desktop/latest.json", 60)
    asked = session.service.wait_request(archive_path, 30)
    try:
        code = old.wait(VERDICT_WITHIN + 20)
    except subprocess.TimeoutExpired:
        raise AssertionError("the client did not end to restart after downloading the release")
    print(f"the old client ended {time.monotonic() - asked:.1f} s after asking for the archive",
          flush=True)
    check(code == 0, f"the client ended with {code} to restart")

    check(snapshot(installation) == snapshot(options.release),
          "the installation does not hold exactly the release")
    check(not leftovers(session), f"folders left beside the installation: {leftovers(session)}")

    new = options.release_version
    loaded = session.service.wait_for(app_loaded(new), 90, f"of the restarted page at {new}")
    check(loaded["href"] == f"{session.origin}/app", f"restarted page URL: {loaded['href']}")
    running = programs_under(session.work)
    check(list(running.values()) == [str(installation / "kivo")],
          f"not one client running from the installation: {running}")
    earlier = session.service.matching(lambda r: app_loaded()(r) and r["time"] < loaded["time"])
    check(all(r["data"]["marks"]["version"] == options.installed_version for r in earlier),
          f"a page before the restart saw another version: {earlier}")
    session.wait_until(lambda: session.main_window(timeout=0.2), 30, "the restarted main window")
    session.wait_until(lambda: not session.visible_windows_of_size(250, 260), 30,
                       "the restarted client's splash to hand over")
    session.screenshot("restarted")

    # The restarted client makes its own first attempt, finds nothing newer and downloads nothing.
    session.wait_until(lambda: request_count(session, "/desktop/latest.json") >= 2, 30,
                       "the restarted client's update check")
    time.sleep(3)
    check(request_count(session, archive_path) == 1, "the same release was downloaded again")
    check(programs_under(session.work) == running, "the restarted client did not stay up")


def check_refused(session, installation, before, archive_path, what):
    check(session.client_process.poll() is None,
          f"{what}: the client ended ({session.client_process.returncode})")
    check(snapshot(installation) == before, f"{what}: the installation changed")
    check(not leftovers(session), f"{what}: left beside the installation: {leftovers(session)}")
    running = programs_under(session.work)
    check(list(running) == [session.client_process.pid],
          f"{what}: other clients run from the installation: {running}")
    check(request_count(session, archive_path) == 1, f"{what}: the archive was asked for twice")


@scenario
def refuses_other_key(session):
    """The same release signed with another key is downloaded and refused: the installation stays
    as it was, byte for byte, and the client goes on running. What an earlier attempt left beside
    the installation is removed."""
    options = session.options
    installation = install(session, options.client)
    archive = pack(options.release, session.work / "release", options.release_version)
    other_secret, _ = make_key(session.work / "other-key")
    signature = sign(archive, other_secret, options.release_version)
    archive_path = offer(session, archive, signature, options.release_version)
    before = snapshot(installation)
    leave_stale_work(session)

    session.start_client()
    session.service.wait_request("/desktop/latest.json", 60)
    wait_for_refusal(session, archive_path)
    check_refused(session, installation, before, archive_path, "another key")
    check(not session.service.matching(app_loaded(options.release_version)),
          "a page saw the refused release's version")


@scenario
def refuses_unbound_releases(session):
    """Archives validly signed with the build's key, offered as what they are not, are downloaded
    and refused: the running version's own archive offered as 9.9.9 (a rollback the next start
    would offer again), and a macOS bundle offered as this platform's release of the next
    version."""
    options = session.options
    installation = install(session, options.client)
    before = snapshot(installation)
    out = session.work / "release"
    replay = pack(installation, out, options.installed_version)
    bundle = session.work / "bundle" / "Kivo.app"
    (bundle / "Contents" / "MacOS").mkdir(parents=True)
    shutil.copy2(options.release / "kivo", bundle / "Contents" / "MacOS" / "kivo")
    (bundle / "Contents" / "Info.plist").write_text("<plist/>\n")
    mac_target = update_target().replace("linux", "darwin")
    mac = pack(bundle.parent, out, options.release_version, mac_target, bundle.name)
    cases = [
        ("replayed release", replay, sign(replay, options.keys / "release.key",
                                          options.installed_version), "9.9.9"),
        ("other platform's release", mac, sign(mac, options.keys / "release.key",
                                               options.release_version, mac_target),
         options.release_version),
    ]
    for what, archive, signature, offered in cases:
        if session.client_process:  # the client of the case before
            stop(session.client_process.pid)
            session.client_process.wait()
        archive_path = offer(session, archive, signature, offered)
        session.start_client()
        wait_for_refusal(session, archive_path)
        check_refused(session, installation, before, archive_path, what)


def update_arguments(parser):
    parser.add_argument("--keys", type=Path, required=True)
    parser.add_argument("--installed-version", required=True)
    parser.add_argument("--release", type=Path, required=True)
    parser.add_argument("--release-version", required=True)


def prepare(options):
    options.keys = options.keys.resolve()
    options.release = options.release.resolve()
    harness.make_certificates = certificates_signed_by(options.keys)


def stop_restarted_clients(session):
    """A restarted client is no child of the session's and in a session of its own; it goes before
    the display does."""
    for pid in programs_under(session.work):
        stop(pid)



if __name__ == "__main__":
    sys.exit(harness.main(SCENARIOS, prefix="update_", arguments=update_arguments, prepare=prepare,
                          finish=stop_restarted_clients))
