#!/usr/bin/env python3
"""End-to-end checks of the kivo client under Xvfb against the stand-in service.

    e2e.py --client PATH --port PORT --artifacts DIR SCENARIO

The client must be built for the origin https://localhost:PORT. Screenshots and the client's
output go to DIR; the log names each screenshot."""

import sys
import time

from harness import SPLASH_AT, SPLASH_BOX, SPLASH_PROBE, TRAY_ICON_AT, Scenarios, check, main

SCENARIOS = Scenarios()
scenario = SCENARIOS


def app_report(kind, host=None):
    def matches(report):
        return (report.get("page") == "app" and not report.get("framed")
                and report.get("kind") == kind
                and (host is None or report.get("host", "").split(":")[0] == host))
    return matches


def invoke(session, tag, command, args=None, host="localhost", timeout=15):
    """Has the main page call a command and returns the outcome it reported."""
    session.service.queue_step("app", {"action": "invoke", "tag": tag, "command": command,
                                       "args": args if args is not None else {}})
    report = session.service.wait_for(
        lambda r: app_report("invoke", host)(r) and r["data"].get("tag") == tag, timeout,
        f"for the call {tag}")
    return report["data"]


@scenario
def startup(session):
    """The splash first; about 1.5 s later it goes and the main window on /app is in front."""
    session.start_client()
    showing = {}
    first_seen, last_seen, _ = session.watch_splash(
        "splash", on_seen=lambda: showing.update(session.renderers()))
    check(first_seen is not None, "the splash never showed")
    check(last_seen - session.client_started >= 1.5, "the splash went before 1.5 s")

    loaded = session.service.wait_for(app_report("loaded"), 30, "of the main page loading")
    marks = loaded["data"]["marks"]
    check(marks == {"desktop": True, "platform": "linux", "version": "0.4.34"},
          f"desktop marks: {marks}")
    check(loaded["href"] == f"{session.origin}/app", f"main page URL: {loaded['href']}")
    check(session.main_window() is not None, "no visible 1280x800 main window")
    # The page the user waits for loads first: the hidden overlay's page is asked for only once
    # the main page has loaded (its own report comes before its frame has).
    overlay_asked = session.service.wait_request("/overlay", 15)
    check(overlay_asked > loaded["time"], "the overlay's page was asked for before the main page "
          f"had loaded ({loaded['time'] - overlay_asked:.2f} s before)")
    active = session.xdotool("getactivewindow").strip()
    check(active and int(active) == session.main_window(),
          "the main window does not have the focus after the hand-off")
    time.sleep(1.0)
    frame = session.grab()
    session.screenshot("main", frame)
    check(frame.pixel(*SPLASH_PROBE) != SPLASH_BOX, "the splash is still showing")
    check(not session.visible_windows_of_size(250, 260), "the splash window is still mapped")

    # The hidden splash costs nothing: its page is stopped and its renderer, the first one the
    # client started, has ended; the others live on.
    check(showing, "no renderer while the splash showed")
    splash_renderer = showing[min(showing)]
    session.wait_until(lambda: splash_renderer not in session.renderers().values(), 15,
                       "the splash's renderer to end")
    alive = session.renderers().values()
    check(all(pid in alive for pid in showing.values() if pid != splash_renderer),
          f"another renderer ended with the splash's: {showing} -> {sorted(alive)}")


@scenario
def bridge(session):
    """Round trips from the page, refusals by origin, and frames cut off from the bridge."""
    session.start_client()
    session.service.wait_for(app_report("loaded"), 60, "of the main page loading")

    outcome = invoke(session, "autostart", "get_autostart")
    check(outcome == {"tag": "autostart", "command": "get_autostart", "outcome": "resolved",
                      "value": False}, f"get_autostart: {outcome}")
    outcome = invoke(session, "toast", "notify_toast", {"title": "Hello", "body": "World", "target": "rooms/1"})
    check(outcome["outcome"] == "rejected" and outcome["error"] == "unsupported",
          f"notify_toast: {outcome}")
    # A text cut inside an emoji, as a page that shortens texts by UTF-16 length leaves it:
    # JSON.stringify writes each half left over as an escape, which is read as U+FFFD.
    outcome = invoke(session, "cut", "notify_toast",
                     {"title": "cut \ud83d", "body": "\udc00", "target": "\ude00\ud83d"})
    check(outcome["outcome"] == "rejected" and outcome["error"] == "unsupported",
          f"notify_toast with texts cut inside emoji: {outcome}")
    outcome = invoke(session, "unknown", "no_such_command")
    check(outcome["outcome"] == "rejected"
          and outcome["error"] == "Command no_such_command not found", f"unknown: {outcome}")
    outcome = invoke(session, "module", "plugin:shell|execute", {"program": "sh"})
    check(outcome["outcome"] == "rejected"
          and outcome["error"] == "Command plugin:shell|execute not allowed by ACL",
          f"a module command granted to nobody: {outcome}")

    # Many calls at once: each is answered exactly once, in whatever order.
    for i in range(20):
        session.service.queue_step("app", {"action": "invoke", "tag": f"burst{i}",
                                           "command": "get_autostart", "args": {}})
    for i in range(20):
        session.service.wait_for(lambda r, i=i: app_report("invoke")(r)
                                 and r["data"].get("tag") == f"burst{i}", 20, f"burst {i}")
    answers = session.service.matching(lambda r: app_report("invoke")(r)
                                       and r["data"].get("tag", "").startswith("burst"))
    check(len(answers) == 20, f"{len(answers)} answers to 20 calls")

    # Arguments above 4 MiB of JSON are refused before they go anywhere; a call far larger than
    # any command's still goes through below that.
    for tag, padding in (("large", 3 << 20), ("oversized", 4 << 20)):
        session.service.queue_step("app", {"action": "invoke", "tag": tag,
                                           "command": "get_autostart", "args": {},
                                           "padding": padding})
    large, oversized = (session.service.wait_for(
        lambda r, tag=tag: app_report("invoke")(r) and r["data"].get("tag") == tag, 30,
        f"for the call {tag}")["data"] for tag in ("large", "oversized"))
    check(large["outcome"] == "resolved", f"a 3 MiB call: {large}")
    check(oversized["outcome"] == "rejected" and oversized["error"]
          == "the arguments are larger than the limit of 4194304 bytes",
          f"a call above 4 MiB: {oversized}")

    # A frame of the www host: no bridge of its own, none through its parent, and its posts of
    # the relay's message shape are not taken.
    frame = session.service.wait_for(lambda r: r.get("kind") == "frame", 30, "from the frame")
    check(frame["data"]["own"] == "undefined", f"the frame has a bridge: {frame['data']}")
    check(frame["data"]["parent"].startswith("blocked"),
          f"the frame reached its parent: {frame['data']}")
    time.sleep(1.0)
    check(not session.service.matching(lambda r: r.get("kind") == "forged-reply"),
          "a frame's forged call was answered")

    # The call popup: built by a task off the main thread, placed, shown without focus; its page
    # gets the caller's name, avatar and channel; closing it removes the window.
    outcome = invoke(session, "call", "call_popup_show",
                     {"name": "Ada & Co", "avatar": f"{session.origin}/icon.png",
                      "channel": "general"})
    check(outcome["outcome"] == "resolved" and outcome["value"] is None, f"call popup: {outcome}")
    popup = session.service.wait_for(lambda r: r.get("page") == "call" and r["kind"] == "loaded",
                                     30, "from the call popup's page")
    check(popup["data"] == {"name": "Ada & Co", "avatar": f"{session.origin}/icon.png",
                            "channel": "general", "desktop": True}, f"call popup page: {popup}")
    session.wait_until(lambda: session.visible_windows_of_size(360, 116, None), 10,
                       "a 360x116 call popup")
    session.screenshot("call-popup")
    outcome = invoke(session, "call-close", "call_popup_close")
    check(outcome["outcome"] == "resolved", f"call popup close: {outcome}")
    session.wait_until(lambda: not session.visible_windows_of_size(360, 116, None), 10,
                       "the call popup to go")

    # A download lands in the Downloads folder under the name the server suggested, and one of
    # the same name does not replace the first.
    body = b"quarterly numbers\n"
    session.service.extra_files["/files/report"] = (
        body, "application/octet-stream",
        {"Content-Disposition": 'attachment; filename="report.txt"'})
    downloads = session.home / "Downloads"
    for attempt in range(2):
        session.service.queue_step("app", {"action": "navigate", "url": "/files/report"})
        session.wait_until(lambda: len(list(downloads.glob("report*.txt"))) == attempt + 1
                           and all(f.read_bytes() == body for f in downloads.glob("report*.txt")),
                           30, f"download {attempt + 1}")
    check((downloads / "report.txt").read_bytes() == body, "the first download is not report.txt")

    # A page of the www host in the main window is not local: the application's commands are
    # refused there.
    session.service.queue_step("app", {"action": "navigate",
                                       "url": f"{session.www_origin}/app"})
    session.service.wait_for(app_report("loaded", "www.localhost"), 30, "of the www page")
    outcome = invoke(session, "www", "get_autostart", host="www.localhost")
    check(outcome["outcome"] == "rejected"
          and outcome["error"] == "Command get_autostart not allowed by ACL",
          f"get_autostart from www: {outcome}")


@scenario.using(tray=True)
def close_and_tray(session):
    """Closing "main" hides it and tells the page; the tray's Open brings it back; Quit ends."""
    session.start_client()
    session.service.wait_for(app_report("loaded"), 60, "of the main page loading")
    window = session.main_window(timeout=30)
    check(window is not None, "no visible main window")
    # On a first start the window-state module shows "main" at once; the splash hand-off shows
    # it again after 1.5 s, so the close request must come after that.
    session.wait_until(lambda: not session.visible_windows_of_size(250, 260), 30,
                       "the splash to hand over")

    session.x.close_request(window)
    session.service.wait_for(lambda r: app_report("visible")(r) and r["data"] is False, 15,
                             "of __kivoVisible(false)")
    session.wait_until(lambda: session.main_window(timeout=0.2) is None, 10,
                       "the main window to hide")
    check(session.client_process.poll() is None, "the client ended on a close request")
    session.screenshot("hidden")

    # The tray menu opens on the right button; its first item is "Open Kivo".
    session.xdotool("mousemove", *map(str, TRAY_ICON_AT), "click", "3")
    time.sleep(0.8)
    session.screenshot("tray-menu")
    session.xdotool("key", "Down", "Return")
    session.service.wait_for(lambda r: app_report("visible")(r) and r["data"] is True, 15,
                             "of __kivoVisible(true) from the tray's Open")
    check(session.main_window() is not None, "Open Kivo did not show the main window")
    session.screenshot("reopened")

    # "Quit Kivo", the second item, ends the application with exit code 0.
    session.xdotool("mousemove", *map(str, TRAY_ICON_AT), "click", "3")
    time.sleep(0.8)
    session.xdotool("key", "Down", "Down", "Return")
    try:
        code = session.client_process.wait(20)
    except Exception:
        raise AssertionError("Quit Kivo did not end the client")
    check(code == 0, f"the client ended with {code}")


@scenario.using(compositor=True)
def transparency(session):
    """With a compositor, the splash's transparent corners show what lies beneath."""
    session.start_client()
    probe = SPLASH_PROBE
    corner_at = (SPLASH_AT[0] + 1, SPLASH_AT[1] + 1)
    beneath_at = (SPLASH_AT[0] - 4, SPLASH_AT[1] + 1)
    samples = []
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        if session.x.pixel(*probe) == SPLASH_BOX:
            if not samples:
                session.screenshot("splash-composited")
            samples.append((session.x.pixel(*corner_at), session.x.pixel(*beneath_at)))
        elif samples:
            break
        time.sleep(0.01)
    check(samples, "the splash never showed")
    # The last look before the splash went, when the page has long been drawn. Outside the box's
    # rounded corner the window is transparent: what lies beneath shows through, darkened a
    # little by the box's shadow, where an opaque window would show black.
    corner, beneath = samples[-1]
    check(all(0.6 * b - 8 <= c <= b + 8 for c, b in zip(corner, beneath)) and max(beneath) > 40,
          f"the splash's corner is not transparent: {corner}, beneath it {beneath}")




if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
