#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The standard scenario, played on a virtual display with real input events.

./run starts the writer and the reader on Xvfb and hands over to this script. It
drives the writer with xdotool (mouse clicks and typed keys, as a person would),
reads both windows through their accessibility interface (AT-SPI), saves a
screenshot of both windows, each under a caption bar of its title, once the
reader has shown each step's result (and a last one just before the windows
close), and prints what the reader shows after each write. The exit status is
0 only when the reader showed every text that the writer wrote.
"""
import argparse
import os
import subprocess
import sys
import time

import pyatspi
from Xlib import X, display as xdisplay, protocol

WRITER_TITLE = "Create Memory Mapped Files"
READER_TITLE = "Read Memory-Mapped File"
SAMPLE = ("These are the times that try men's souls. You must be bitten by the bytes. "
          "Christmas is coming.")
SAMPLE_TEXT = SAMPLE + "  " + SAMPLE
SECOND_TEXT = "A second text, written at offset 8."
READER_TEXT_BOX = "Data From Other Process (Read-Only)"
STEP_TIMEOUT = 20.0


class ScenarioError(Exception):
    pass


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    """Polls probe() until it returns something true; the wait is by condition."""
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the tree changes under us while windows come and go
            last_error = error
        time.sleep(0.1)
    raise ScenarioError(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


def walk(node):
    if node is None:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child)


def application(name_part):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and name_part in (app.name or ""):
            return app
    return None


def find(app, role, name=None, description=None):
    """The first control of the role with that accessible name (or description)."""
    for node in walk(app):
        if role is not None and node.getRole() != role:
            continue
        if name is not None and (node.name or "").replace("&", "") != name:
            continue
        if description is not None and (node.description or "") != description:
            continue
        return node
    return None


def info_text(app):
    """The info label names itself by what it shows; its description says what it is."""
    node = find(app, pyatspi.ROLE_LABEL, description="Info")
    if node is None:
        raise ScenarioError("no info label")
    return node.name or ""


def text_of(node):
    """The text a control shows: its text interface, else its name."""
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except NotImplementedError:
        return node.name or ""


def control_text(app, role, name):
    node = find(app, role, name)
    if node is None:
        raise ScenarioError(f"no {pyatspi.Role(role)} named {name!r}")
    return text_of(node)


# The toolkit's scale factor, which the run gives both programs.
SCALE = float(os.environ.get("QT_SCALE_FACTOR") or 1)


def centre(node):
    """The node's centre in screen pixels: the toolkit reports its places in
    device-independent pixels, which the scale factor makes larger."""
    ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return round((ext.x + ext.width / 2) * SCALE), round((ext.y + ext.height / 2) * SCALE)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def click(app, role, name):
    node = wait_for(f"{name!r}", lambda: find(app, role, name))
    x, y = centre(node)
    xdotool("mousemove", x, y, "click", "1")


def replace_text(app, role, name, text):
    click(app, role, name)
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "5", text)


class Shots:
    """Screenshots of both windows, each window under a caption bar of its title
    (there is no window manager to draw one)."""

    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.windows = []

    def show(self, title, frame):
        self.windows.append((title, frame))

    def rectangles(self):
        """Each window's title and place in screen pixels."""
        places = []
        for title, frame in self.windows:
            ext = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            places.append((title, round(ext.x * SCALE), round(ext.y * SCALE),
                           round(ext.width * SCALE), round(ext.height * SCALE)))
        return places

    def capture(self, path, crop):
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=True)
        with open(path, "rb") as picture:
            return picture.read()

    def take(self, label):
        self.count += 1
        path = os.path.join(self.folder, f"{self.count:02d}-{label}.png")
        places = self.rectangles()
        bar = round(20 * SCALE)
        left = max(0, min(x for _, x, _, _, _ in places))
        top = max(0, min(y for _, _, y, _, _ in places) - bar)
        right = max(x + w for _, x, _, w, _ in places)
        bottom = max(y + h for _, _, y, _, h in places)
        crop = f"{right - left}x{bottom - top}+{left}+{top}"
        # What a probe reads is painted on the toolkit's next pass: the picture
        # is the first that two captures a tenth of a second apart agree on.
        previous = self.capture(path, crop)
        for _ in range(30):
            time.sleep(0.1)
            current = self.capture(path, crop)
            if current == previous:
                break
            previous = current
        drawing = ["-font", "DejaVu-Sans", "-pointsize", str(round(12 * SCALE))]
        for title, x, y, w, _ in places:
            bar_top = max(0, y - top - bar)
            drawing += ["-fill", "#35557a",
                        "-draw", f"rectangle {x - left},{bar_top} {x - left + w - 1},{bar_top + bar - 1}",
                        "-fill", "white",
                        "-annotate", f"+{x - left + round(6 * SCALE)}+{bar_top + round(14 * SCALE)}", title]
        subprocess.run(["convert", path, *drawing, path], check=True)
        print(f"  screenshot: {path}")


def close_window(title):
    """Asks a window to close as its close box would (there is no window manager)."""
    dpy = xdisplay.Display()
    wm_protocols = dpy.intern_atom("WM_PROTOCOLS")
    wm_delete = dpy.intern_atom("WM_DELETE_WINDOW")

    def search(window):
        try:
            if window.get_wm_name() == title:
                return window
            for child in window.query_tree().children:
                found = search(child)
                if found:
                    return found
        except Exception:
            return None
        return None

    window = search(dpy.screen().root)
    if window is None:
        raise ScenarioError(f"no window titled {title!r}")
    event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                         data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    # A round trip, not only a flush: on a loaded machine the message was seen
    # never to reach the window when the connection closed right after it.
    dpy.sync()
    dpy.close()


def process_gone(pid):
    """True once the process has ended; ./run, its parent, reaps it later."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        return state in ("Z", "X")
    except FileNotFoundError:
        return True


def reader_shows(reader, expected):
    shown = control_text(reader, pyatspi.ROLE_TEXT, READER_TEXT_BOX)
    return shown if shown.strip('"').rstrip() == expected else None


def play(shots, writer_pid, reader_pid):
    writer = wait_for("the writer on the accessibility bus", lambda: application("tessel_writer"))
    reader = wait_for("the reader on the accessibility bus", lambda: application("tessel_reader"))
    writer_window = wait_for("the writer's window", lambda: find(writer, None, WRITER_TITLE))
    reader_window = wait_for("the reader's window", lambda: find(reader, None, READER_TITLE))
    for window in (writer_window, reader_window):
        if window.getRole() != pyatspi.ROLE_FRAME:
            raise ScenarioError(f"{window.name!r} is exposed as a {window.getRoleName()}, not a frame")
    shots.show(READER_TITLE, reader_window)
    shots.show(WRITER_TITLE, writer_window)
    shots.take("started")

    print("Open, with the window's defaults")
    click(writer, pyatspi.ROLE_PUSH_BUTTON, "Open MM File")
    wait_for("the writer to report the open", lambda: "Successfully opened" in info_text(writer))
    wait_for("the reader to report the open", lambda: "opened" in info_text(reader))
    shots.take("opened")

    print("Write the sample text at offset 0")
    click(writer, pyatspi.ROLE_PUSH_BUTTON, "Write MM File")
    shown = wait_for("the reader to show the sample text", lambda: reader_shows(reader, SAMPLE_TEXT))
    print(f"  the reader shows: {shown}")
    shots.take("written")

    print("Read it back")
    click(writer, pyatspi.ROLE_PUSH_BUTTON, "Read MM File")
    wait_for("the writer to show what it read", lambda: "Read the following text" in info_text(writer))
    shots.take("read")

    print("Write another text at offset 8")
    replace_text(writer, pyatspi.ROLE_TEXT, "Offset into mapped bytes (on 4-byte boundery)", "8")
    replace_text(writer, pyatspi.ROLE_TEXT, "Text to Write", SECOND_TEXT)
    click(writer, pyatspi.ROLE_PUSH_BUTTON, "Write MM File")
    shown = wait_for("the reader to show the second text", lambda: reader_shows(reader, SECOND_TEXT))
    print(f"  the reader shows: {shown}")
    shots.take("written-again")

    print("Close the mapping")
    click(writer, pyatspi.ROLE_PUSH_BUTTON, "Close MM File")
    wait_for("the reader to report the close", lambda: "closed" in info_text(reader))
    shots.take("closed")

    print("Close the writer: the reader follows it")
    # The last picture is the one before the windows go: after, the screen is black.
    shots.take("before-end")
    close_window(WRITER_TITLE)
    wait_for("the writer to end", lambda: process_gone(writer_pid))
    wait_for("the reader to end", lambda: process_gone(reader_pid))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shots", required=True)
    parser.add_argument("--writer-pid", type=int, required=True)
    parser.add_argument("--reader-pid", type=int, required=True)
    args = parser.parse_args()
    try:
        play(Shots(args.shots), args.writer_pid, args.reader_pid)
    except ScenarioError as error:
        print(f"The scenario failed: {error}", file=sys.stderr)
        return 1
    print("The reader showed every text the writer wrote.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
