#!/usr/bin/env python3
"""End-to-end checks of what the main page may do beyond its own document: downloads that run at
the same time, and refused URLs that reach another application only on the user's action.

    main_page_e2e.py --client PATH --port PORT --artifacts DIR SCENARIO

The client must be built for the origin https://localhost:PORT."""

import os
import sys
import threading
import time

from harness import Scenarios, check, main, open_page, record_opened_urls, report_of, serve_page

SCENARIOS = Scenarios()
scenario = SCENARIOS


def held_download(name, body, release, complete=True):
    """An attachment whose second half is sent only once `release` is set, so downloads overlap;
    without `complete` the connection closes there instead, and the download fails."""
    def respond(handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        half = len(body) // 2
        handler.wfile.write(body[:half])
        handler.wfile.flush()
        release.wait(60)
        if complete:
            handler.wfile.write(body[half:])
        handler.close_connection = True
    return respond


@scenario
def concurrent_downloads(session):
    """Two downloads of the same name at once keep both files; a failed one leaves no file; a file
    the user saves at a download's name while it runs is kept, and the download takes the next
    name."""
    release = threading.Event()
    bodies = {"/files/one": b"first download\n" * 4096, "/files/two": b"second download\n" * 4096}
    for path, body in bodies.items():
        session.service.extra_files[path] = held_download("same.txt", body, release)
    session.service.extra_files["/files/broken"] = held_download(
        "broken.txt", b"never whole\n" * 4096, release, complete=False)
    notes = b"downloaded notes\n" * 4096
    session.service.extra_files["/files/notes"] = held_download("notes.txt", notes, release)
    serve_page(session, "/downloads", "downloads", """<script>
addEventListener("load", function () {
  ["/files/one", "/files/two", "/files/broken", "/files/notes"].forEach(function (path) {
    var link = document.createElement("a");
    link.href = path;
    link.download = "";
    document.body.appendChild(link);
    link.click();
  });
  standIn.report("loaded");
});
</script>""")
    downloads = session.home / "Downloads"
    users_notes = b"the user's own notes\n"
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    open_page(session, "/downloads", "downloads")
    try:
        # While all of them run, each holds a name of its own.
        session.wait_until(lambda: {"same.txt", "same (2).txt", "broken.txt", "notes.txt"}
                           <= {f.name for f in downloads.iterdir()}, 30,
                           "each download to hold its name")
        # The user saves a file of their own at one of those names, agreeing to replace what
        # looks like an empty file there, as a save dialog does it.
        saved = session.home / "notes.txt.saving"
        saved.write_bytes(users_notes)
        os.replace(saved, downloads / "notes.txt")
    finally:
        release.set()
    session.wait_until(lambda: sorted(f.read_bytes() for f in downloads.glob("same*.txt"))
                       == sorted(bodies.values()), 30, "both downloads to land whole")
    session.wait_until(lambda: (downloads / "notes (2).txt").exists()
                       and (downloads / "notes (2).txt").read_bytes() == notes, 30,
                       "the notes download to land under the next name")
    check((downloads / "notes.txt").read_bytes() == users_notes,
          "the user's own notes.txt was replaced")
    session.wait_until(lambda: not (downloads / "broken.txt").exists(), 30,
                       "the failed download to let go of its name")
    names = sorted(f.name for f in downloads.iterdir())
    check(names == ["notes (2).txt", "notes.txt", "same (2).txt", "same.txt"],
          f"the Downloads folder holds {names}")


def show_page(session, path, name):
    """Starts the client, opens a scenario's page in the main window and gives that window the
    focus (a click on a window without it may reach the page as no click at all); the window
    and the page's "loaded" report."""
    session.start_client()
    session.service.wait_for(report_of("app", "loaded"), 60, "of the main page loading")
    session.wait_until(lambda: not session.visible_windows_of_size(250, 260), 30,
                       "the splash to hand over")
    window = session.wait_until(lambda: session.main_window(timeout=0.2), 30,
                                "the main window to show")
    loaded = open_page(session, path, name)
    session.xdotool("windowactivate", "--sync", str(window))
    return window, loaded


@scenario
def refused_urls(session):
    """A frame and the page's own scripts navigating to refused URLs in a loop reach no other
    application; the user's click on a link or a button that opens a window does."""
    opened = record_opened_urls(session)

    # The www host's frame navigates itself away over and over, as a hostile frame could, and
    # the page opens windows and navigates from its scripts alike; both stop before the clicks.
    serve_page(session, "/looping-frame", "looping-frame", """<script>
var n = 0;
var loop = setInterval(function () {
  location.href = "https://example.org/frame-loop?" + n;
  if (++n == 40) { clearInterval(loop); standIn.report("done"); }
}, 50);
</script>""")
    serve_page(session, "/links", "links", f"""
<a id="link" href="https://example.org/clicked"
   style="display:block;width:600px;height:150px;background:#3ba55c">a link</a>
<button id="button" style="display:block;width:600px;height:150px"
        onclick="window.open('https://example.org/opened-by-click')">a button</button>
<iframe src="{session.www_origin}/looping-frame" style="width:600px;height:100px"></iframe>
<script>
var n = 0;
function loop() {{
  if (n++ == 40) return standIn.report("done");
  window.open("https://example.org/script-window?" + n);
  location.href = "https://example.org/page-loop?" + n;
  setTimeout(loop, 50);
}}
addEventListener("load", function () {{
  setTimeout(loop, 0);
  standIn.report("loaded", {{link: document.getElementById("link").getBoundingClientRect(),
                            button: document.getElementById("button").getBoundingClientRect()}});
}});
</script>""")
    window, loaded = show_page(session, "/links", "links")
    for framed in (True, False):
        session.service.wait_for(lambda r: r.get("kind") == "done" and r.get("framed") == framed,
                                 30, f"of the {'frame' if framed else 'page'}'s loop ending")
    time.sleep(0.5)  # the launcher's last calls, had there been any
    check(opened.read_text() == "", f"URLs reached the system without a click:\n"
          f"{opened.read_text()[:500]}")

    fields = dict(part.split("=", 1) for part in
                  session.xdotool("getwindowgeometry", "--shell", str(window)).split())
    for element, url in (("link", "https://example.org/clicked"),
                         ("button", "https://example.org/opened-by-click")):
        rect = loaded["data"][element]
        session.xdotool("mousemove", str(int(fields["X"]) + int(rect["x"]) + 100),
                        str(int(fields["Y"]) + int(rect["y"]) + 50), "click", "1")
        session.wait_until(lambda: url in opened.read_text(), 15,
                           f"the {element}'s URL to reach the default application")
    time.sleep(0.5)
    check(opened.read_text().split() == ["https://example.org/clicked",
                                         "https://example.org/opened-by-click"],
          f"the system was handed:\n{opened.read_text()[:500]}")


def click(session, window, rect, landed, what, button=1):
    """A real click a little inside an element's box, as the page reported it, until `landed`
    holds. The pointer comes to rest first; even so the engine now and then takes a click for
    none, and a person would click again."""
    for attempt in range(5):
        session.xdotool("mousemove", "--window", str(window), str(int(rect["x"]) + 20),
                        str(int(rect["y"]) + 10))
        time.sleep(0.2)
        session.xdotool("click", str(button))
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if landed():
                return
            time.sleep(0.05)
    raise AssertionError(f"the click on {what} never reached the page")


def requested(session, path):
    return lambda: any(asked == path for _, asked in list(session.service.requests))


@scenario
def input_that_is_no_press(session):
    """Typing into a field, a right-click and the wheel lend no press to the page's scripts, and a
    frame's own navigations reach no other application whatever the user does."""
    opened = record_opened_urls(session)
    serve_page(session, "/spam-frame", "spam-frame", """<script>
var n = 0;
setInterval(function () { location.href = "https://spam.example/frame?" + n++; }, 20);
standIn.report("started");
</script>""")
    # Once the user types, the page's own scripts navigate away over and over as well.
    serve_page(session, "/typing", "typing", f"""
<input id="field" style="display:block;width:600px;height:40px">
<iframe src="{session.www_origin}/spam-frame" style="width:600px;height:100px"></iframe>
<div id="blank" style="height:3000px"></div>
<script>
var field = document.getElementById("field");
var loop = null;
field.addEventListener("focus", function () {{ standIn.report("focused"); }});
document.addEventListener("contextmenu", function () {{ standIn.report("menu"); }});
field.addEventListener("keydown", function (event) {{
  if (!loop) {{
    var n = 0;
    loop = setInterval(function () {{ location.href = "https://spam.example/top?" + n++; }}, 20);
  }}
  if (event.key == "Enter") standIn.report("typed", field.value);
}});
addEventListener("load", function () {{
  standIn.report("loaded", {{field: field.getBoundingClientRect(),
                            blank: document.getElementById("blank").getBoundingClientRect()}});
}});
</script>""")
    window, loaded = show_page(session, "/typing", "typing")
    session.service.wait_for(lambda r: r.get("page") == "spam-frame" and r.get("framed"), 30,
                             "of the frame's loop starting")
    service = session.service
    click(session, window, loaded["data"]["field"], lambda: service.matching(
        report_of("typing", "focused")), "the field")
    time.sleep(1.5)
    line = "hello there this is a chat line"
    session.xdotool("type", "--delay", "40", line)
    session.xdotool("key", "Return")
    typed = service.wait_for(report_of("typing", "typed"), 15, "of the line typed")
    check(typed["data"] == line, f"the field holds {typed['data']!r}")
    blank = dict(loaded["data"]["blank"], y=loaded["data"]["blank"]["y"] + 200)
    click(session, window, blank, lambda: service.matching(report_of("typing", "menu")),
          "a blank part of the page", button=3)
    time.sleep(0.3)
    session.xdotool("key", "Escape")
    for wheel in ("5", "5", "5", "4", "4"):
        session.xdotool("click", wheel)
        time.sleep(0.1)
    time.sleep(1.5)
    check(opened.read_text() == "", f"URLs reached the system while the user typed and "
          f"scrolled:\n{opened.read_text()[:500]}")


@scenario
def one_press_one_url(session):
    """One click whose handler opens five windows and then clicks a link, all to refused URLs,
    hands exactly one URL to the system."""
    opened = record_opened_urls(session)
    serve_page(session, "/multi", "multi", """
<button id="button" style="display:block;width:600px;height:150px">open</button>
<a id="link" href="https://multi.example/aclick">a link</a>
<script>
var button = document.getElementById("button");
button.addEventListener("click", function () {
  for (var i = 0; i < 5; i++) window.open("https://multi.example/open0");
  document.getElementById("link").click();
  standIn.report("clicked");
});
addEventListener("load", function () {
  standIn.report("loaded", {button: button.getBoundingClientRect()});
});
</script>""")
    window, loaded = show_page(session, "/multi", "multi")
    click(session, window, loaded["data"]["button"],
          lambda: session.service.matching(report_of("multi", "clicked")), "the button")
    session.wait_until(lambda: opened.read_text(), 15, "a URL to reach the default application")
    time.sleep(1.5)
    handed = opened.read_text().split()
    check(len(handed) == 1, f"one press handed the system {handed}")


def redirect(location):
    def respond(handler):
        handler.send_response(302)
        handler.send_header("Location", location)
        handler.send_header("Content-Length", "0")
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
    return respond


@scenario
def redirect_after_click(session):
    """The user's click on a link that the service redirects to a refused URL hands that URL to the
    system, even when the answer comes after the press has gone stale; a script's navigation to
    such a redirect, later on a page the user's click reached, hands over nothing."""
    opened = record_opened_urls(session)
    service = session.service
    service.extra_files["/r/go"] = redirect("https://redirect.example/clicked")
    service.delays["/r/go"] = 1.5
    service.extra_files["/r/landing"] = redirect(f"{session.origin}/landing")
    service.extra_files["/r/script"] = redirect("https://redirect.example/scripted")
    serve_page(session, "/redirects", "redirects", """
<a id="go" href="/r/go" style="display:block;width:600px;height:100px">go</a>
<a id="landing" href="/r/landing" style="display:block;width:600px;height:100px">landing</a>
<script>
addEventListener("load", function () {
  standIn.report("loaded", {go: document.getElementById("go").getBoundingClientRect(),
                            landing: document.getElementById("landing").getBoundingClientRect()});
});
</script>""")
    # The landing page navigates on while it still loads (its image is held back), which the
    # engine reports as a redirect of its own.
    service.delays["/held.png"] = 6
    serve_page(session, "/landing", "landing", """<img src="/held.png"><script>
standIn.report("shown");
setTimeout(function () { location.href = "/r/script"; }, 1500);
</script>""")
    window, loaded = show_page(session, "/redirects", "redirects")
    click(session, window, loaded["data"]["go"], requested(session, "/r/go"), "the first link")
    session.wait_until(lambda: opened.read_text(), 15,
                       "the redirect's URL to reach the default application")
    click(session, window, loaded["data"]["landing"], requested(session, "/r/landing"),
          "the second link")
    service.wait_for(report_of("landing", "shown"), 15, "of the landing page showing")
    service.wait_request("/r/script", 15)
    time.sleep(1.5)
    check(opened.read_text().split() == ["https://redirect.example/clicked"],
          f"the system was handed:\n{opened.read_text()[:500]}")




if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
