#!/usr/bin/env python3
"""Starts the stand-in service and the client built for it, for a person to look at.

With a display, the client opens there and runs until it is quit (or Ctrl-C). Without one, it
runs under a private Xvfb for a few seconds; screenshots of the splash, the main window and the
popups are saved and their paths printed."""

import argparse
import os
import signal
import sys
import time
from pathlib import Path

from harness import Session

STEAM_GAMES = {"730": "Counter-Strike 2", "570": "Dota 2", "1086940": "Baldur's Gate 3",
               "228980": "Steamworks Common Redistributables"}


def seed_steam_library(home):
    """A small Steam library so that the page has installed games to show."""
    steamapps = home / ".steam" / "steam" / "steamapps"
    steamapps.mkdir(parents=True, exist_ok=True)
    (steamapps / "libraryfolders.vdf").write_text(
        '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' % steamapps.parent)
    for app_id, name in STEAM_GAMES.items():
        (steamapps / f"appmanifest_{app_id}.acf").write_text(
            '"AppState"\n{\n\t"appid"\t\t"%s"\n\t"name"\t\t"%s"\n\t"StateFlags"\t\t"4"\n}\n'
            % (app_id, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True, help="where HOME and the screenshots go")
    parser.add_argument("--headless", action="store_true", help="use a private Xvfb")
    parser.add_argument("--seconds", type=float, default=8)
    options = parser.parse_args()

    folder = Path(options.folder).resolve()
    home = folder / "home"
    shots = folder / "screenshots"
    seed_steam_library(home)
    display = None if options.headless or not os.environ.get("DISPLAY") else os.environ["DISPLAY"]
    with Session(options.client, options.port, shots, "run", compositor=True, tray=True,
                 home=home, display=display) as session:
        print(f"stand-in service: {session.origin}/app (HOME={home})", flush=True)
        client = session.start_client()
        if display:
            print("the client runs on your display; quit it from its tray menu or with Ctrl-C",
                  flush=True)
            try:
                return client.wait()
            except KeyboardInterrupt:
                os.killpg(client.pid, signal.SIGTERM)
                return 0

        session.watch_splash("splash")
        session.service.wait_for(lambda r: r.get("page") == "app" and r.get("kind") == "loaded",
                                 90, "of the main page")
        time.sleep(max(2.0, options.seconds / 2))
        session.screenshot("main")
        session.service.queue_step("app", {
            "action": "invoke", "tag": "call", "command": "call_popup_show",
            "args": {"name": "Ada Lovelace", "avatar": f"{session.origin}/icon.png",
                     "channel": "general"}})
        session.service.queue_step("app", {"action": "title",
                                           "title": "Kivo [[kivo c=1 s=1 u=3]]"})
        time.sleep(max(2.0, options.seconds / 2))
        session.screenshot("popup")
        print(f"client output: {shots / 'run-client.log'}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
