#!/usr/bin/env python3
"""End-to-end checks of the shell's built-in modules under Xvfb against the stand-in service:
single instance, deep links, window state, opener, notifications and the module commands' grants.

    modules_e2e.py --client PATH --port PORT --artifacts DIR [--notifications PATH] SCENARIO

The client must be built for the origin https://localhost:PORT; --notifications names the
stand-in notification service the notification scenario runs on a private session bus."""

import json
import os
import shutil
import signal
import socket as sock
import stat
import subprocess
import sys
import threading
import time
from pathlib import Path

from harness import Scenarios, check, main, open_page, record_opened_urls, report_of, serve_page

IDENTIFIER = "example.kivoapp.desktop"
SCENARIOS = Scenarios()
scenario = SCENARIOS


def invoke(session, page, tag, command, args=None, timeout=15):
    """Has `page` call a command and returns the outcome it reported."""
    session.service.queue_step(page, {"action": "invoke", "tag": tag, "command": command,
                                      "args": args if args is not None else {}})
    report = session.service.wait_for(
        lambda r: report_of(page, "invoke")(r) and r["data"].get("tag") == tag, timeout,
        f"for the call {tag}")
    return report["data"]


def wait_main_visible(session):
    """The main page loaded, the splash handed over, and the main window on screen. (On a first
    start the window-state module shows the window as soon as it is built, so the page may never
    see it become visible.)"""
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    session.wait_until(lambda: not session.visible_windows_of_size(250, 260), 30,
                       "the splash to hand over")
    return session.wait_until(lambda: session.main_window(timeout=0.2), 30,
                              "the main window to show")


def second_launch(session, *arguments):
    """Runs the client again, as a person would; returns (exit code, seconds it took)."""
    started = time.monotonic()
    done = subprocess.run([str(session.client), *arguments], env=session.env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return done.returncode, time.monotonic() - started


def window_geometry(session, window):
    fields = dict(part.split("=", 1) for part in
                  session.xdotool("getwindowgeometry", "--shell", str(window)).split())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


@scenario
def single_instance(session):
    """A second launch hands over to the first instance, which brings "main" forward; its link
    reaches the page; a socket left by a crashed instance does not stop the next start."""
    session.start_client()
    wait_main_visible(session)
    window = session.main_window()
    check(window is not None, "no visible main window")
    socket = Path(session.env["XDG_RUNTIME_DIR"]) / f"{IDENTIFIER}.sock"
    check(socket.exists(), f"no single-instance socket at {socket}")
    mode = stat.S_IMODE(socket.stat().st_mode)
    check(mode & 0o077 == 0, f"the socket is open to others: {oct(mode)}")

    session.x.close_request(window)
    session.service.wait_for(lambda r: report_of("app", "visible")(r) and r["data"] is False, 15,
                             "of the main window hiding")
    session.wait_until(lambda: session.main_window(timeout=0.2) is None, 10, "main to hide")

    # Whatever else reaches the socket is dropped: not JSON, the wrong shape, far too much.
    for junk in (b"not json\n", b'{"args": "x", "cwd": "/"}\n', b"[" * 400_000):
        with sock.socket(sock.AF_UNIX, sock.SOCK_STREAM) as stray:
            stray.connect(str(socket))
            try:
                stray.sendall(junk)
            except OSError:
                pass  # the instance may close on us once it has seen enough
    time.sleep(0.5)
    check(session.client_process.poll() is None, "stray messages ended the first instance")
    check(session.main_window(timeout=0.5) is None, "a stray message showed the main window")

    code, seconds = second_launch(session)
    check(code == 0, f"the second launch ended with {code}")
    check(seconds < 1.0, f"the second launch took {seconds:.2f} s")
    session.service.wait_for(lambda r: report_of("app", "visible")(r) and r["data"] is True, 15,
                             "of __kivoVisible(true) after the second launch")
    check(session.main_window() is not None, "the second launch did not show the main window")
    check(session.client_process.poll() is None, "the first instance ended")

    code, seconds = second_launch(session, "kivo://rooms/42")
    check(code == 0 and seconds < 1.0, f"the second launch with a link: {code}, {seconds:.2f} s")
    opened = session.service.wait_for(report_of("app", "open"), 15, "of the kivo:open event")
    check(opened["data"] == "rooms/42", f"kivo:open detail: {opened['data']}")
    session.screenshot("after-second-launch")

    # A crash leaves the socket behind; the next start must not take it for a running instance.
    os.killpg(session.client_process.pid, signal.SIGKILL)
    session.client_process.wait(10)
    check(socket.exists(), "the crashed instance left no socket to test with")
    loads = len(session.service.matching(report_of("app", "loaded")))
    session.start_client()
    session.wait_until(lambda: len(session.service.matching(report_of("app", "loaded"))) > loads,
                       60, "the main page of the restarted client")
    check(session.client_process.poll() is None, "the restarted client ended")
    code, seconds = second_launch(session, "kivo://after/crash")
    check(code == 0, f"a second launch after the restart ended with {code}")
    session.service.wait_for(lambda r: report_of("app", "open")(r) and r["data"] == "after/crash",
                             15, "of the link handed to the restarted client")


@scenario
def single_instance_private(session):
    """Without a runtime folder the socket goes into a folder of the user's own, closed to
    others; a socket an earlier instance left at that name makes way for it. A socket another
    account placed there first is never handed a launch: the socket then lives in a folder of
    the application's data folder, and a second launch finds it there."""
    del session.env["XDG_RUNTIME_DIR"]
    temp = session.work / "tmp"
    temp.mkdir()
    temp.chmod(0o1777)  # shared by every account, as /tmp is
    session.env["TMPDIR"] = str(temp)
    place = temp / f"{IDENTIFIER}-{os.geteuid()}"
    # A data folder whose socket path fits in a socket's address; the session's own is too deep.
    data = session.work / "data"
    session.env["XDG_DATA_HOME"] = str(data)

    def hands_over_in(folder, room, within=None):
        socket = session.wait_until(lambda: next(folder.glob("*.sock"), None), 10, "the socket")
        info = folder.lstat()
        check(stat.S_ISDIR(info.st_mode) and stat.S_IMODE(info.st_mode) == 0o700
              and info.st_uid == os.geteuid(), f"the socket's folder: {oct(info.st_mode)}")
        code, seconds = second_launch(session, f"kivo://rooms/{room}")
        check(code == 0 and (within is None or seconds < within),
              f"the second launch: {code}, {seconds:.2f} s")
        session.service.wait_for(
            lambda r: report_of("app", "open")(r) and r["data"] == f"rooms/{room}", 15,
            f"of the kivo:open event for rooms/{room}")
        check(socket.exists(), "the socket went")

    if os.geteuid() == 0:  # only root can place a socket as another account
        with sock.socket(sock.AF_UNIX, sock.SOCK_STREAM) as stranger:
            stranger.bind(str(place))
            stranger.listen(4)
            stranger.setblocking(False)
            os.chown(place, 65534, 65534)
            session.start_client("kivo://rooms/secret")
            loaded = session.service.wait_for(report_of("app", "loaded"), 60,
                                              "of the main page loading")
            check(loaded["href"].endswith("/app?open=rooms/secret"),
                  f"main page: {loaded['href']}")
            check(session.client_process.poll() is None, "the client handed over and ended")
            hands_over_in(data / IDENTIFIER / "run", 7)
            try:
                stranger.accept()[0].close()
                check(False, "a launch connected to the stranger's socket")
            except BlockingIOError:
                pass
        os.killpg(session.client_process.pid, signal.SIGTERM)
        session.client_process.wait(20)
        place.unlink()

    # An instance killed while it listened at that name left its socket behind.
    with sock.socket(sock.AF_UNIX, sock.SOCK_STREAM) as left:
        left.bind(str(place))
    loads = len(session.service.matching(report_of("app", "loaded")))
    session.start_client()
    session.wait_until(lambda: len(session.service.matching(report_of("app", "loaded"))) > loads,
                       60, "the main page of the restarted client")
    hands_over_in(place, 8, within=1.0)


@scenario
def launch_link(session):
    """A first launch with a link opens the main page on it."""
    session.start_client("kivo://rooms/42")
    loaded = session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    check(loaded["href"] == f"{session.origin}/app?open=rooms/42", f"main page URL: {loaded['href']}")


def saved_states(home):
    state_file = home / ".local" / "share" / IDENTIFIER / ".window-state.json"
    try:
        return json.loads(state_file.read_text())
    except (OSError, ValueError):
        return None


@scenario
def window_state(session):
    """Size and place of "main" survive a restart; the overlay's are never saved."""
    session.start_client()
    wait_main_visible(session)
    window = session.main_window()
    check(window is not None, "no visible main window")
    session.xdotool("windowsize", str(window), "1000", "700")
    session.xdotool("windowmove", str(window), "150", "120")
    home = session.home

    def main_saved():
        states = saved_states(home)
        main = (states or {}).get("main", {})
        return states if (main.get("width"), main.get("height")) == (1000, 700) else None

    states = session.wait_until(main_saved, 10, "the resized main window to be saved")
    time.sleep(1.0)  # the move may be saved a moment after the resize
    states = saved_states(home)
    moved = window_geometry(session, window)
    check(moved[2:] == (1000, 700), f"the main window was not resized: {moved}")
    check(states["main"].get("visible") is True, f"main saved as not visible: {states['main']}")
    check("overlay" not in states, f"the overlay's state was saved: {sorted(states)}")
    check(all("decorated" not in entry for entry in states.values()),
          f"decorations were saved: {states}")

    # A restart in the same HOME: the window comes back where it was, at its size, shown.
    os.killpg(session.client_process.pid, signal.SIGTERM)
    session.client_process.wait(20)
    session.start_client()
    restored = session.wait_until(
        lambda: [w for w in session.visible_windows("Kivo") if w[1:] == (1000, 700)], 60,
        "the main window at its saved size")
    geometry = window_geometry(session, restored[0][0])
    check(geometry == moved, f"main window restored at {geometry}, left at {moved}")
    session.screenshot("restored")
    check("overlay" not in (saved_states(home) or {}), "the overlay's state was saved")

    # A corrupt file is ignored: the windows get their defaults, and the next save replaces it.
    os.killpg(session.client_process.pid, signal.SIGTERM)
    session.client_process.wait(20)
    state_file = home / ".local" / "share" / IDENTIFIER / ".window-state.json"
    state_file.write_text('{"main": {"width": 10')
    session.start_client()
    window = session.wait_until(lambda: session.main_window(timeout=0.5), 60,
                                "the main window at its default size")
    session.xdotool("windowsize", str(window), "900", "600")
    session.wait_until(lambda: (saved_states(home) or {}).get("main", {}).get("width") == 900, 10,
                       "the corrupt state file to be replaced")

    # A saved size far beyond the screen: the window opens at its default size, not at all.
    os.killpg(session.client_process.pid, signal.SIGTERM)
    session.client_process.wait(20)
    state_file.write_text(json.dumps({"main": {"x": 0, "y": 0, "width": 40000, "height": 40000,
                                               "maximized": False, "visible": True,
                                               "fullscreen": False}}))
    session.start_client()
    session.wait_until(lambda: session.main_window(timeout=0.5), 60,
                       "the main window at its default size")
    time.sleep(1.0)
    check(session.client_process.poll() is None, "the client ended with a huge saved size")


@scenario
def opener(session):
    """A qualifying link click goes to the system's default application; open_url keeps to the
    opener's scope."""
    opened = record_opened_urls(session)

    # The page's own click listener runs after the opener's and tells whether it took the click.
    serve_page(session, "/links", "links", """
<a id="blank" href="https://example.org/opened?via=click" target="_blank"
   style="display:block;width:600px;height:200px;background:#5865f2">new window</a>
<a id="plain" href="https://example.org/ctrl"
   style="display:block;width:600px;height:200px;background:#3ba55c">same window</a>
<script>
addEventListener("click", function (event) {
  var link = event.target.closest("a");
  standIn.report("click", {id: link && link.id, prevented: event.defaultPrevented});
});
addEventListener("load", function () {
  standIn.report("loaded", {blank: document.getElementById("blank").getBoundingClientRect(),
                            plain: document.getElementById("plain").getBoundingClientRect()});
});
</script>""")
    session.start_client()
    wait_main_visible(session)
    loaded = open_page(session, "/links", "links")
    window = session.main_window()
    check(window is not None, "no visible main window")
    x, y, _, _ = window_geometry(session, window)

    def click(link, *keys):
        rect = loaded["data"][link]
        session.xdotool("mousemove", str(x + int(rect["x"]) + 100), str(y + int(rect["y"]) + 100))
        for key in keys:
            session.xdotool("keydown", key)
        session.xdotool("click", "1")
        for key in keys:
            session.xdotool("keyup", key)
        return session.service.wait_for(
            lambda r: report_of("links", "click")(r) and r["data"]["id"] == link, 15,
            f"of the click on {link}")["data"]

    check(click("blank")["prevented"], "the opener did not take the target=_blank click")
    session.wait_until(lambda: opened.exists() and "https://example.org/opened?via=click"
                       in opened.read_text(), 15, "the link to reach the default application")
    check(click("plain", "ctrl")["prevented"], "the opener did not take the Ctrl click")
    session.wait_until(lambda: "https://example.org/ctrl" in opened.read_text(), 15,
                       "the Ctrl-clicked link to reach the default application")

    outcome = invoke(session, "links", "file", "plugin:opener|open_url",
                     {"url": "file:///etc/passwd"})
    check(outcome == {"tag": "file", "command": "plugin:opener|open_url", "outcome": "rejected",
                      "error": "Not allowed to open url file:///etc/passwd"},
          f"open_url with a file URL: {outcome}")
    outcome = invoke(session, "links", "mail", "plugin:opener|open_url",
                     {"url": "mailto:ada@example.org"})
    check(outcome["outcome"] == "resolved", f"open_url with a mailto URL: {outcome}")
    session.wait_until(lambda: "mailto:ada@example.org" in opened.read_text(), 15,
                       "the mail link to reach the default application")

    # Without a file manager on the bus, revealing opens the folder that holds the item, never
    # the item itself, however the path is written.
    outcome = invoke(session, "links", "reveal", "plugin:opener|reveal_item_in_dir",
                     {"path": "/etc/passwd/"})
    check(outcome["outcome"] == "resolved", f"reveal_item_in_dir: {outcome}")
    session.wait_until(lambda: "file:///etc\n" in opened.read_text(), 15,
                       "the folder of the item to reach the default application")
    check("passwd" not in opened.read_text(), f"the item itself was opened: {opened.read_text()}")


# What the page sees before the shell could answer anything.
NOTIFY_EARLY = """<script>
var readonly = 'writable';
try { Notification.permission = 'granted'; } catch (error) { readonly = error.message; }
var first = Notification.permission;
</script>"""

NOTIFY_PAGE = """<script>
(function () {
  function wait() {
    if (Notification.permission === 'default') return setTimeout(wait, 50);
    Notification.requestPermission().then(function (answer) {
      new Notification('Hi', {body: '<b>x</b>'});
      standIn.report('loaded', {first: first, readonly: readonly,
                                permission: Notification.permission, requested: answer});
    });
  }
  wait();
})();
</script>"""


@scenario
def notifications(session):
    """A page's notification reaches the desktop's notification service, its body literal."""
    log = session.work / "notifications.jsonl"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           env=session.env)
    session.processes.append(bus)
    address = bus.stdout.readline().strip()
    check(address, "the private session bus did not start")
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address
    service = subprocess.Popen([session.options.notifications, str(log)], stdout=subprocess.PIPE,
                               text=True, env=session.env)
    session.processes.append(service)
    check(service.stdout.readline().strip() == "ready", "the stand-in notification service failed")

    serve_page(session, "/notify", "notify", NOTIFY_PAGE, NOTIFY_EARLY)
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    page = open_page(session, "/notify", "notify")
    # The permission starts as "default" and follows the shell's answer once it lands; that
    # answer may already be there when the page's first script runs.
    check(page["data"]["first"] in ("default", "granted"), f"what the page saw: {page['data']}")
    check({key: page["data"][key] for key in ("readonly", "permission", "requested")} ==
          {"readonly": "Readonly property", "permission": "granted", "requested": "granted"},
          f"what the page saw: {page['data']}")
    shown = session.wait_until(lambda: log.exists() and log.read_text().splitlines(), 15,
                               "the notification to reach the service")
    notification = json.loads(shown[0])
    check(notification["summary"] == "Hi", f"summary: {notification}")
    # The service reads markup in bodies, so the body arrives escaped and shows as written.
    check(notification["body"] == "&lt;b&gt;x&lt;/b&gt;", f"body: {notification}")
    check(notification["app_name"] == "Kivo", f"app name: {notification}")
    check(notification["hints"].get("desktop-entry") == IDENTIFIER, f"hints: {notification}")


def show_popup(session, command, args, page):
    outcome = invoke(session, "app", command, command, args)
    check(outcome["outcome"] == "resolved", f"{command}: {outcome}")
    session.service.wait_for(report_of(page, "loaded"), 30, f"of the {page} popup loading")


@scenario
def popups(session):
    """The popups are placed afresh at every show and take no focus, whatever was shown before:
    a toast shown while a call popup is up sits 124 above its usual place, over the call popup."""
    session.start_client()
    main = wait_main_visible(session)
    session.wait_until(lambda: session.xdotool("getactivewindow").strip() == str(main), 10,
                       "the main window to take the focus")
    toast = {"title": "Ada", "body": "hi", "avatar": "", "target": "rooms/1"}
    show_popup(session, "toast_popup_show", toast, "toast")
    session.wait_until(lambda: session.visible_windows("Kivo message"), 10, "the toast to show")
    time.sleep(0.5)  # a focus change would have come by now
    active = session.xdotool("getactivewindow").strip()
    check(active == str(main), f"the toast took the focus from the main window: {active}")
    check(invoke(session, "app", "close", "toast_popup_close")["outcome"] == "resolved",
          "toast_popup_close failed")
    session.wait_until(lambda: not session.visible_windows("Kivo message"), 10, "the toast to go")
    show_popup(session, "call_popup_show", {"name": "Ada", "avatar": "", "channel": "general"},
               "call")
    show_popup(session, "toast_popup_show", toast, "toast")
    call = session.wait_until(lambda: session.visible_windows("Kivo call"), 10, "the call popup")
    shown = session.wait_until(lambda: session.visible_windows("Kivo message"), 10, "the toast")
    time.sleep(0.5)  # the window manager has placed them
    session.screenshot("toast-over-call")
    # A 1600 x 1000 screen at scale 1: the call popup 190 above its bottom edge, the toast 294.
    check(window_geometry(session, call[0][0]) == (1224, 810, 360, 116),
          f"call popup at {window_geometry(session, call[0][0])}")
    check(window_geometry(session, shown[0][0]) == (1224, 706, 360, 92),
          f"toast at {window_geometry(session, shown[0][0])}")
    active = session.xdotool("getactivewindow").strip()
    check(active == str(main), f"the focus went from the main window to {active}")


@scenario
def module_grants(session):
    """The module commands follow the grants: the call popup may start dragging its window but
    not read its title; the main page may do both and ask about the application."""
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    outcome = invoke(session, "app", "title", "plugin:window|title")
    check(outcome["outcome"] == "resolved" and isinstance(outcome["value"], str),
          f"title from main: {outcome}")
    outcome = invoke(session, "app", "name", "plugin:app|name")
    check(outcome.get("value") == "Kivo", f"plugin:app|name: {outcome}")
    outcome = invoke(session, "app", "menu", "plugin:menu|new")
    check(outcome["outcome"] == "rejected"
          and outcome["error"] == "Command plugin:menu|new is not implemented by this application",
          f"an unimplemented command: {outcome}")

    session.service.queue_step("app", {"action": "invoke", "tag": "popup",
                                       "command": "call_popup_show",
                                       "args": {"name": "Ada", "avatar": "/icon.png",
                                                "channel": "general"}})
    session.service.wait_for(report_of("call", "loaded"), 30, "of the call popup loading")
    outcome = invoke(session, "call", "drag", "plugin:window|start_dragging")
    check("not allowed by ACL" not in outcome.get("error", ""),
          f"start_dragging from the popup: {outcome}")
    outcome = invoke(session, "call", "title", "plugin:window|title")
    check(outcome["outcome"] == "rejected"
          and outcome["error"] == "Command plugin:window|title not allowed by ACL",
          f"title from the popup: {outcome}")


# A name in the client's table of known games, and the name it is reported under.
KNOWN_GAME = ("cs2.exe", "Counter-Strike 2")


@scenario
def scripts_during_load(session):
    """What the shell sends the main page while it still loads reaches it once it has loaded: the
    record and the activity of a game that ran before the start, and a second launch's link."""
    game = session.work / KNOWN_GAME[0]
    shutil.copy(shutil.which("sleep"), game)
    running = subprocess.Popen([str(game), "600"])
    try:
        # The game scan's first pass comes at once; the page only after this.
        session.service.delays["/app"] = 2.5
        session.start_client()
        session.service.wait_request("/app", 60)
        code, _ = second_launch(session, "kivo://rooms/7")
        check(code == 0, f"the second launch ended with {code}")
        opened = session.service.wait_for(report_of("app", "open"), 60,
                                          "of the link sent while the page loaded")
        check(opened["data"] == "rooms/7", f"kivo:open detail: {opened['data']}")
        activity = session.service.wait_for(lambda r: report_of("app", "activity")(r)
                                            and r["data"], 30, "of the game's activity")
        check(activity["data"]["name"] == KNOWN_GAME[1], f"activity: {activity['data']}")
        session.service.queue_step("app", {"action": "state"})
        state = session.service.wait_for(report_of("app", "state"), 15, "of the page's state")
        check(state["data"]["gameName"] == KNOWN_GAME[1],
              f"kivo.gameName in the page's storage: {state['data']['gameName']}")
    finally:
        running.kill()
        running.wait()


# Hooks of a page that listens to the shell's events and says what reaches it.
EVENT_HOOKS = """<script>
function tell(kind, data) { if (window.standIn) window.standIn.report(kind, data); }
window.__kivoEvent = function (handler, message) { tell('event', message); };
window.__kivoVisible = function (visible) { tell('visible', visible); };
</script>"""


@scenario
def listener_lifetime(session):
    """An event listener belongs to the page that registered it: the page the main window shows
    next, on another host, gets none of its events."""
    serve_page(session, "/events", "events", "<script>standIn.report('loaded')</script>",
               EVENT_HOOKS)
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    open_page(session, "/events", "events")
    outcome = invoke(session, "events", "listen", "plugin:event|listen",
                     {"event": "deep-link://new-url", "handler": 5})
    check(outcome["outcome"] == "resolved", f"listen: {outcome}")
    link = "kivo://rooms/1?invite=SECRET"
    second_launch(session, link)
    event = session.service.wait_for(report_of("events", "event"), 15, "of the listened event")
    check(event["data"]["payload"] == [link], f"the listener got: {event['data']}")

    session.service.queue_step("events", {"action": "navigate",
                                          "url": f"{session.www_origin}/events"})
    session.service.wait_for(lambda r: report_of("events", "loaded")(r)
                             and r["host"].startswith("www."), 30, "of the www page loading")
    second_launch(session, link)
    session.service.wait_for(lambda r: report_of("events", "visible")(r)
                             and r["host"].startswith("www."), 15,
                             "of the www page hearing of the second launch")
    time.sleep(1.0)
    leaked = session.service.matching(lambda r: report_of("events", "event")(r)
                                      and r["host"].startswith("www."))
    check(not leaked, f"the next page got the first page's events: {leaked}")


@scenario
def hooks_before_images(session):
    """The shell reaches a page once it has been parsed and its scripts have run, not when its
    last image has come: a second launch's link and a listened event reach a page whose avatar
    the server holds back within moments, as they do the page again after a reload while the
    avatar is still held back; and each only once when the avatar comes at last."""
    avatar = session.service.stalls["/avatar.png"] = threading.Event()
    serve_page(session, "/slow", "slow", """<img src="/avatar.png" width="32" height="32">
<script>
addEventListener('kivo:open', function (event) { tell('open', event.detail); });
addEventListener('load', function () { tell('complete'); });
standIn.report('loaded');
</script>""", EVENT_HOOKS)
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    open_page(session, "/slow", "slow")

    def listen_and_launch(room, avatar_asked):
        session.wait_until(lambda: [path for _, path in session.service.requests
                                    if path == "/avatar.png"][avatar_asked - 1:], 15,
                           f"the avatar to be asked for {avatar_asked} times")
        outcome = invoke(session, "slow", f"listen-{room}", "plugin:event|listen",
                         {"event": "deep-link://new-url", "handler": 3})
        check(outcome["outcome"] == "resolved", f"listen: {outcome}")
        link = f"kivo://rooms/{room}"
        launched = time.monotonic()
        code, _ = second_launch(session, link)
        check(code == 0, f"the second launch ended with {code}")
        opened = session.service.wait_for(
            lambda r: report_of("slow", "open")(r) and r["data"] == f"rooms/{room}", 30,
            f"of the kivo:open event for {room}")
        event = session.service.wait_for(
            lambda r: report_of("slow", "event")(r) and r["data"]["payload"] == [link], 30,
            f"of the listened event for {room}")
        check(event["data"]["id"] == outcome["value"], f"the listener got: {event['data']}")
        for what, report in (("kivo:open", opened), ("the listened event", event)):
            late = report["time"] - launched
            check(late <= 2.0, f"{what} for {room} reached the page {late:.1f} s after the launch")

    listen_and_launch("slow1", 1)
    # A reload while the avatar is still held back: the engine's load goes on, the page is new.
    session.service.queue_step("slow", {"action": "reload"})
    session.wait_until(lambda: len(session.service.matching(report_of("slow", "loaded"))) == 2,
                       30, "the reloaded page")
    listen_and_launch("slow2", 2)

    # The avatar comes at last and the page's load ends: what it got is not sent again, and the
    # page before the reload listened for nothing that reaches this one.
    avatar.set()
    session.service.wait_for(report_of("slow", "complete"), 30, "of the page's load ending")
    time.sleep(1.0)
    for kind in ("open", "event"):
        got = session.service.matching(report_of("slow", kind))
        check(len(got) == 2, f"the page got {len(got)} {kind} reports: {got}")


def notification_arguments(parser):
    parser.add_argument("--notifications")



if __name__ == "__main__":
    sys.exit(main(SCENARIOS, arguments=notification_arguments, own_home=True))
