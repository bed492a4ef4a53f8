#!/usr/bin/python3
"""Desktop roads through the Windows build: the real Project1.exe under Wine, on the X
display and in the Wine prefix that scripts/windows.sh prepares (DISPLAY, WINEPREFIX).
Each road copies the program into a fresh directory with its own list.txt, works it
with the pointer and the keyboard (xdotool), reads back what Windows knows through
wintool.exe, closes the window through its close box and compares list.txt byte for
byte. A failing road prints the program's and Wine's output and leaves a screenshot.

    /usr/bin/python3 roads.py ROAD --exe Project1.exe --wintool wintool.exe --package films.zip \
        --installer films-setup.exe --web-site ADDRESS
    /usr/bin/python3 roads.py --list
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from desktop import APP_TITLE, MAIN_TITLE, Failure, XWindows, close_window, wait_for  # noqa: E402
from e2e import SAMPLE_ROWS, check, entry, expect_list, list_file, run_road, summarise  # noqa: E402

from Xlib import display as xdisplay  # noqa: E402

WINE = os.environ.get("FILMS_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
ABOUT_TITLE = "Информация"
PROGRAM_ID = "org.example.Films"
UNINSTALL_KEY = rf"Software\Microsoft\Windows\CurrentVersion\Uninstall\{PROGRAM_ID}"

# Where the main window's controls are, in its client area, as its layout places them:
# the tool bar's buttons at the left, the list's rows to their right (15 pixels each),
# the entry panel above the 21-pixel status bar.
TOOL_BUTTON = {"details": (15, 17), "add": (15, 52), "about": (15, 177)}
ROW_CHECK_X, ROW_TOP, ROW_HEIGHT = 37, 2, 15
PANEL_TOP_FROM_BOTTOM = 21 + 202
TITLE_FIELD = (156, 35)   # in the panel
OK1 = (347, 172)          # in the panel
ABOUT_GO = (320, 120)     # "перейти..." in the about box


def winpath(path):
    return subprocess.run([WINE, "winepath", "-w", path], check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


class Run(XWindows):
    """with Run(exe, wintool, list_bytes) as r: ... ; the program and its helpers end on exit."""

    def __init__(self, args, name, list_bytes=None, app_dir=None, exe=None, list_path=None):
        self.args = args
        self.name = name
        self.initial_list = list_bytes
        self.given_dir = app_dir
        self.given_exe = exe
        self.given_list = list_path
        self.program = None
        self.helpers = []
        self.window_timeout = 60.0  # Wine starts slowly
        self.pointer_timeout = 30.0

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="films-wine-road-")
        if self.given_dir:
            self.app_dir = self.given_dir
        else:
            self.app_dir = os.path.join(self.root, "app")
            os.mkdir(self.app_dir)
            shutil.copy2(self.args.exe, self.app_dir)
        self.exe = self.given_exe or os.path.join(self.app_dir, "Project1.exe")
        self.list_path = self.given_list or os.path.join(self.app_dir, "list.txt")
        if self.initial_list is not None:
            self.write_list(self.initial_list)
        self.log_path = os.path.join(self.root, "wine.log")
        self.log = open(self.log_path, "ab")
        self.env = dict(os.environ, WINEDEBUG=os.environ.get("FILMS_WINEDEBUG", "err+all,fixme-all"))
        self._x = xdisplay.Display(os.environ["DISPLAY"])
        return self

    def __exit__(self, kind, error, trace):
        if kind is not None:
            self.save_artifacts()
        for process in [self.program, *self.helpers]:
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(30)
        self.log.close()
        if kind is not None:
            print("--- the program's and Wine's output ---")
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                print(f.read()[-20000:])
        self._x.close()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def save_artifacts(self):
        if not self.args.artifacts:
            return
        os.makedirs(self.args.artifacts, exist_ok=True)
        base = os.path.join(self.args.artifacts, self.name)
        try:
            self.screenshot(base + ".png")
            print(f"screenshot of the failure: {base}.png")
        except Exception as error:  # the display itself may be what failed
            print(f"no screenshot: {error}")
        if os.path.isfile(self.list_path):
            shutil.copy2(self.list_path, base + ".list.txt")

    # --- processes ----------------------------------------------------------------------

    def start(self):
        # from a directory other than the program's own, as a desktop starts it
        self.program = subprocess.Popen([WINE, self.exe], cwd=self.root, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        return self.program

    def wait_exit(self, timeout=60.0):
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout:g} s") from None

    def running(self):
        return self.program is not None and self.program.poll() is None

    def wintool(self, *argv, timeout=90):
        done = subprocess.run([WINE, self.args.wintool, *argv], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
        if done.returncode != 0:
            raise Failure(f"wintool {' '.join(argv)}: {done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode("utf-8")

    def hold(self, path, mode):
        """Another Windows program that keeps the file open (or the named pipe, which it
        made first); it lets go when released."""
        target = path if mode == "pipe" else winpath(path)  # a pipe's name is Windows' own
        holder = subprocess.Popen([WINE, self.args.wintool, "hold", target, mode], env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.helpers.append(holder)
        line = holder.stdout.readline()  # blocks until the file is open, or the holder died
        if line.strip() != b"held":
            raise Failure(f"the holder could not open {path}")
        return holder

    @staticmethod
    def release(holder):
        holder.stdin.close()
        holder.wait(60)

    # --- windows ------------------------------------------------------------------------

    def client(self, title):
        """(left, top, width, height) of a window's client area, as Windows has it."""
        self.window(title)
        return tuple(int(v) for v in self.wintool("client", title).split())

    def close_box(self, title):
        close_window(self._x, self._x.create_resource_object("window", self.window(title)))

    def click_in(self, title, point):
        left, top, _, _ = self.client(title)
        self.click(left + point[0], top + point[1])

    def pixels(self, area):
        left, top, width, height = area
        return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                               "ppm:-"], check=True, timeout=60, capture_output=True).stdout

    def frame(self, title):
        """(left, top, width, height) of a window with its frame, as Windows has it."""
        self.window(title)
        return tuple(int(v) for v in self.wintool("frame", title).split())

    def row_box(self, row):
        left, top, _, _ = self.client(MAIN_TITLE)
        return (left + ROW_CHECK_X - 6, top + ROW_TOP + ROW_HEIGHT * row + 1, 13, 13)

    def wait_drawn_like(self, row, like, what):
        """Waits until row's check box is drawn as row like's is, the pointer away."""
        self.click_nowhere()
        wait_for(what, lambda: self.pixels(self.row_box(row)) == self.pixels(self.row_box(like)), timeout=30)

    def key(self, *keys):
        """Presses keys in the window that has the focus, as Windows' own input does."""
        self.wintool("keys", *keys)

    def tick(self, row, like):
        """Ticks a row's check box by a click and waits until it is drawn as the box of
        the row `like`, which is ticked: a message that Windows sends the program (a session
        end) would overtake input still queued."""
        left, top, _, _ = self.client(MAIN_TITLE)

        def box(r):
            return (left + ROW_CHECK_X - 6, top + ROW_TOP + ROW_HEIGHT * r + 1, 13, 13)

        self.click_nowhere()
        wait_for(f"row {row}'s box to be drawn other than row {like}'s",
                 lambda: self.pixels(box(row)) != self.pixels(box(like)), timeout=30)
        self.click(left + ROW_CHECK_X, top + ROW_TOP + ROW_HEIGHT * row + 7)
        self.click_nowhere()
        wait_for(f"row {row}'s check box to be drawn ticked",
                 lambda: self.pixels(box(row)) == self.pixels(box(like)), timeout=30)

    def click_nowhere(self):
        """The pointer off the windows, so that nothing is drawn as under it."""
        self.move(1270, 1010)

    def type(self, text):
        self.wintool("type", text)

    def box_text(self):
        """The error box's text, as it copies it; the box stays open."""
        return self.wintool("boxtext", APP_TITLE)

    def dismiss_box(self):
        self.close_box(APP_TITLE)
        self.window_gone(APP_TITLE)

    def screenshot(self, path, area=None):
        argv = ["import", "-window", "root"]
        if area is not None:
            left, top, width, height = area
            argv += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
        subprocess.run(argv + [path], check=True, timeout=60, capture_output=True)

    # --- files --------------------------------------------------------------------------

    def write_list(self, data):
        with open(self.list_path, "wb") as f:
            f.write(data)

    def read_list(self):
        with open(self.list_path, "rb") as f:
            return f.read()

    def expect_list(self, data, what):
        expect_list(self, data, what)


def close_and_wait(r):
    r.close_box(MAIN_TITLE)
    code = r.wait_exit()
    check(code == 0, f"the program ended with {code}")


# --- the roads ------------------------------------------------------------------------------

ROADS = {}


def road(fn):
    ROADS[fn.__name__.removeprefix("road_")] = fn
    return fn


def three_films():
    return [(entry("01.05.2013", "Май", "весна"), False),
            (entry("17.08.2013", "Матрица", "x"), True),
            (entry("07.09.2013", "jkjk"), False)]


@road
def road_edit(args):
    """A Windows-1251 list with CR LF: tick a film, add one with a Cyrillic title, close."""
    films = three_films()
    with Run(args, "edit", list_file(films)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.tick(2, like=1)
        r.click_in(MAIN_TITLE, TOOL_BUTTON["add"])
        _, _, _, height = r.client(MAIN_TITLE)
        panel = height - PANEL_TOP_FROM_BOTTOM
        r.click_in(MAIN_TITLE, (TITLE_FIELD[0], panel + TITLE_FIELD[1]))
        r.type("Ёжик в тумане")
        r.click_in(MAIN_TITLE, (OK1[0], panel + OK1[1]))
        close_and_wait(r)
        hedgehog = (entry("01.01.2013", "Ёжик в тумане"), False)
        r.expect_list(list_file([hedgehog, films[0], films[1], (films[2][0], True)]),
                      "a film ticked and one added")


@road
def road_nofile(args):
    """No list.txt: the error box names it by its Windows path; the sample rows are written
    with the mask 000 at close."""
    with Run(args, "nofile") as r:
        r.start()
        text = r.box_text()
        want = f'Cannot open file "{winpath(r.list_path)}".'
        check(want in text, f"the error box reads {text!r}, not {want!r}")
        r.dismiss_box()
        r.window(MAIN_TITLE)
        close_and_wait(r)
        r.expect_list(list_file([(line, False) for line in SAMPLE_ROWS]), "the sample rows")


def failed_close(r, before, session):
    """A close that cannot write the list: the box says so and where the session went, the
    window stays, the list is as it was and list-unsaved.txt holds the session."""
    r.close_box(MAIN_TITLE)
    text = r.box_text()
    beside = os.path.join(r.app_dir, "list-unsaved.txt")
    for want in (f'Cannot create file "{winpath(r.list_path)}".',
                 f'This session\'s list was saved to "{winpath(beside)}".'):
        check(want in text, f"the error box reads {text!r}, not {want!r}")
    r.dismiss_box()
    # Wine may show the window anew as the box goes: wait for it rather than look once
    r.window(MAIN_TITLE)
    check(r.running(), "the program ended although saving failed")
    r.expect_list(before, "the list after the failed save")
    with open(beside, "rb") as f:
        check(f.read() == session, "list-unsaved.txt is not the session's list")


def held_list(args, mode):
    films = three_films()
    before = list_file(films)
    with Run(args, f"held-{mode}", before) as r:
        holder = r.hold(r.list_path, mode)
        r.start()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        failed_close(r, before, list_file([(films[0][0], True), films[1], films[2]]))
        leftovers = sorted(set(os.listdir(r.app_dir)) - {"Project1.exe", "list.txt", "list-unsaved.txt"})
        check(not leftovers, f"the failed save left {leftovers} behind")
        r.release(holder)
        close_and_wait(r)
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the later close")


@road
def road_heldforwriting(args):
    """Another program has list.txt open for writing and lets others only read: closing
    shows "Cannot create file", the window stays, the file is as it was; later it saves."""
    held_list(args, "deny-write")


@road
def road_heldforreading(args):
    """Another program reads list.txt and does not let it be replaced: the old file stays
    whole, the window stays; once it lets go, closing saves."""
    held_list(args, "read")


@road
def road_attributes(args):
    """A list with attributes of its own (hidden, system) keeps them through a save, as
    ReplaceFileW keeps them; a list not there yet is made as the folder has it."""
    films = three_films()
    with Run(args, "attributes", list_file(films)) as r:
        hidden_system = 0x2 | 0x4
        given = int(r.wintool("attributes", winpath(r.list_path), f"{hidden_system:x}"), 16)
        check(given & hidden_system == hidden_system, f"the list's attributes are {given:x}")
        r.start()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        close_and_wait(r)
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the list after the close")
        kept = int(r.wintool("attributes", winpath(r.list_path)), 16)
        check(kept & hidden_system == hidden_system, f"the saved list's attributes are {kept:x}, not {given:x}")
        leftovers = sorted(set(os.listdir(r.app_dir)) - {"Project1.exe", "list.txt"})
        check(not leftovers, f"the save left {leftovers} behind")


@road
def road_readonly(args):
    """A read-only list (attrib +r): the close says it cannot create the file, writes the
    session beside it and says where, and the window stays; a second close with nothing
    changed since ends the program, the list as it was."""
    films = three_films()
    before = list_file(films)
    with Run(args, "readonly", before) as r:
        readonly = 0x1
        given = int(r.wintool("attributes", winpath(r.list_path), f"{readonly:x}"), 16)
        check(given & readonly, f"the list's attributes are {given:x}")
        r.start()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        failed_close(r, before, list_file([(films[0][0], True), films[1], films[2]]))
        r.close_box(MAIN_TITLE)
        code = r.wait_exit()
        check(code == 0, f"the second close ended the program with {code}")
        r.expect_list(before, "the read-only list")


@road
def road_killed(args):
    """A program killed outright holds the list no more: its process killed (Task Manager,
    a crash), or every process of the session with the Wine server ended, twice: a fresh
    server hands the start after it the process id that the start before the last end
    had. Each start after that shows its window at once, with no box saying that another
    window has the list, and saves at its close."""
    films = three_films()
    with Run(args, "killed", list_file(films)) as r:
        for kill in ("the process", "the Wine server", "the fresh Wine server"):
            r.start()
            r.window(MAIN_TITLE)
            check(not r.windows(APP_TITLE), f"the start before killing {kill} showed a box")
            if kill == "the process":
                r.program.kill()
            else:  # this prefix's own server: the roads run one at a time
                subprocess.run([WINESERVER, "-k"], env=r.env, timeout=60, stdout=r.log, stderr=r.log)
            r.program.wait(60)
            r.window_gone(MAIN_TITLE)
        r.start()
        r.window(MAIN_TITLE)
        check(not r.windows(APP_TITLE), "the start after the kills showed a box")
        r.tick(0, like=1)
        close_and_wait(r)
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the list after the kills")


@road
def road_sessionend(args):
    """Windows ends the session (WM_QUERYENDSESSION, WM_ENDSESSION): the list is saved,
    also while the information window is open, and the program ends with it."""
    films = three_films()
    for about in (False, True):
        with Run(args, f"sessionend-about-{about}", list_file(films)) as r:
            r.start()
            r.window(MAIN_TITLE)
            r.tick(0, like=1)
            if about:
                r.click_in(MAIN_TITLE, TOOL_BUTTON["about"])
                r.window(ABOUT_TITLE)
            answer = r.wintool("endsession", MAIN_TITLE)
            check(answer.startswith("query yes"), f"the program answered the session end with {answer!r}")
            r.wait_exit()
            r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the list at the session end")


@road
def road_logoff(args):
    """Wine's own end of the session (wineboot --end-session), as at logging off: saved."""
    films = three_films()
    with Run(args, "logoff", list_file(films)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        subprocess.run([WINE, "wineboot", "--end-session"], check=True, env=r.env, timeout=120,
                       stdout=r.log, stderr=r.log)
        r.wait_exit()
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the list at logging off")


@road
def road_onewindow(args):
    """A second start on the same list finds the first through the user's own pipe, whose
    server and client each check that the other runs as this user, and ends; the first
    window stays the only one, and its list is saved as it closes."""
    films = three_films()
    with Run(args, "onewindow", list_file(films)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        second = subprocess.Popen([WINE, r.exe], cwd=r.root, env=r.env, stdin=subprocess.DEVNULL,
                                  stdout=r.log, stderr=r.log)
        r.helpers.append(second)
        try:
            code = second.wait(90)
        except subprocess.TimeoutExpired:
            raise Failure("the second start did not end: it found no owner that answers") from None
        check(code == 0, f"the second start ended with exit code {code}")
        check(len(r.windows(MAIN_TITLE)) == 1, "the second start opened a window of its own")
        close_and_wait(r)
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the first window's list")


@road
def road_pipetaken(args):
    """Another program has taken the pipe's name first: the start says at once that a later
    start cannot bring its window to the front, and the window comes and saves."""
    films = three_films()
    with Run(args, "pipetaken", list_file(films)) as r:
        # the pipe is named after the user and the list's key, which names the lock too. A
        # program that an earlier road ended with the session may still be on its way out.
        r.window_gone(MAIN_TITLE)
        users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")

        def all_locks():
            return set(glob.glob(os.path.join(users, "**", "films-*.lock"), recursive=True))

        # a program that ended without closing (the session's end, a kill) leaves its lock
        # file for the next start of its list to open again: with those gone, the one lock
        # there is this start's
        for stale in all_locks():
            os.remove(stale)
        r.start()
        r.window(MAIN_TITLE)
        locks = sorted(wait_for("the start's lock", all_locks))
        check(len(locks) == 1, f"the start made the locks {locks}, want one")
        key = os.path.basename(locks[0]).removeprefix("films-").removesuffix(".lock")
        close_and_wait(r)
        pipe = f"\\\\.\\pipe\\films-{r.wintool('sid')}-{key}"
        taker = r.hold(pipe, "pipe")
        r.start()
        text = r.box_text()
        want = (f'A second start of the program on the list "{winpath(r.list_path)}" cannot bring this window '
                f'to the front. Another program has the name "{pipe}".')
        check(want in text, f"the error box reads {text!r}, not {want!r}")
        r.dismiss_box()
        r.window(MAIN_TITLE)
        r.tick(0, like=1)
        close_and_wait(r)
        r.release(taker)
        r.expect_list(list_file([(films[0][0], True), films[1], films[2]]), "the list of the window without a pipe")


@road
def road_address(args):
    """The about box's "перейти..." hands the web-site address to the shell
    (ShellExecuteW), which starts the handler registered for https addresses."""
    with Run(args, "address", list_file(three_films())) as r:
        opened = os.path.join(r.root, "opened.txt")
        # the test prefix's "browser" writes down what it was asked to open
        command = f'"{winpath(args.wintool)}" record "{winpath(opened)}" "%1"'.replace("\\", "\\\\").replace('"', '\\"')
        reg = os.path.join(r.root, "https.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\https\\shell\\open\\command]\r\n"
                    f'@="{command}"\r\n')
        subprocess.run([WINE, "regedit", "/S", winpath(reg)], check=True, env=r.env, timeout=120,
                       stdout=r.log, stderr=r.log)
        r.start()
        r.window(MAIN_TITLE)
        r.click_in(MAIN_TITLE, TOOL_BUTTON["about"])
        r.window(ABOUT_TITLE)
        r.click_in(ABOUT_TITLE, ABOUT_GO)
        wait_for("the shell to start the https handler", lambda: os.path.exists(opened), timeout=60)
        wait_for("the handler to write the address",
                 lambda: open(opened, encoding="utf-8").read() == args.web_site, timeout=30)
        check(r.windows(ABOUT_TITLE), "the about box closed when the address was opened")
        r.close_box(ABOUT_TITLE)
        r.window_gone(ABOUT_TITLE)
        close_and_wait(r)


@road
def road_utf8nul(args):
    """A list an editor saved as UTF-8, its mask first over lines in another order, cut by a
    NUL: the start says where, the films before it open with their marks, and the close
    leaves the file as it is and writes the session beside it in Windows-1251."""
    may, matrix, jkjk = three_films()
    text = "011\r\n" + matrix[0] + "\r\n" + may[0] + "\r\n" + jkjk[0][:16]
    at = 3 + len(text.encode("utf-8"))
    original = b"\xef\xbb\xbf" + text.encode("utf-8") + b"\0" * 64 + jkjk[0][16:].encode("utf-8") + b"\r\n"
    with Run(args, "utf8nul", original) as r:
        r.start()
        text = r.box_text()
        want = (f'The list file "{winpath(r.list_path)}" will be left as it is: it is damaged at offset {at} '
                f'(line 4): a NUL byte ends its text there')
        check(want in text, f"the error box reads {text!r}, not {want!r}")
        r.dismiss_box()
        r.window(MAIN_TITLE)
        r.close_box(MAIN_TITLE)
        text = r.box_text()
        want = f'This session\'s list was saved to "{winpath(os.path.join(r.app_dir, "list-unsaved.txt"))}".'
        check(want in text, f"the error box reads {text!r}, not {want!r}")
        r.dismiss_box()
        code = r.wait_exit()
        check(code == 0, f"the program ended with {code}")
        r.expect_list(original, "the list cut by a NUL")
        with open(os.path.join(r.app_dir, "list-unsaved.txt"), "rb") as f:
            got = f.read()
        want = list_file([(may[0], True), (matrix[0], False), (jkjk[0][:16], True)])
        check(got == want, f"list-unsaved.txt differs\n  want {summarise(want)}\n  got  {summarise(got)}")


SOURCE_ARCHIVE = "films-1.0-source.tar.gz"

# what Qt's bundled libraries leave in a program that holds them, and how Qt's list of
# third-party code begins the entry of each
BUNDLED = {b"Mark Adler": r"Data Compression Library \(zlib\)", b"libpng version": "LibPNG", b"PCRE2": "PCRE2",
           b"FreeType": "Freetype 2", b"hb-ot": "HarfBuzz-NG"}


def check_licences(folder, exe):
    """The unpacked archive carries the licences of what Project1.exe holds, the notice
    names the very Qt built into it, and the .exe's version names the licence's holder."""
    licences = os.path.join(folder, "licences")
    for text in ("Qt/LGPL-3.0-only.txt", "Qt/GPL-3.0-only.txt", "Qt/Qt-GPL-exception-1.0.txt"):
        check(os.path.isfile(os.path.join(licences, text)), f"the archive has no licences/{text}")
    with open(os.path.join(licences, "Qt", "THIRD-PARTY.txt"), encoding="utf-8") as f:
        third_party = f.read()
    texts = re.findall(r"^  Text: (.+?)\r?$", third_party, re.M)
    missing = [t for t in texts if not os.path.isfile(os.path.join(licences, "Qt", t))]
    check(texts and not missing, f"THIRD-PARTY.txt names the texts {missing or texts}, which the archive lacks")
    with open(exe, "rb") as f:
        program = f.read()
    for mark, listed_as in BUNDLED.items():
        check(mark not in program or re.search(rf"^{listed_as} ", third_party, re.M),
              f"Project1.exe holds {mark.decode()}, which THIRD-PARTY.txt does not name ({listed_as})")
    for text, says in (("gcc-runtime.txt", "GCC RUNTIME LIBRARY EXCEPTION"), ("mingw-w64-runtime.txt", "winpthreads")):
        with open(os.path.join(licences, "mingw-w64", text), encoding="utf-8") as f:
            check(says in f.read(), f"licences/mingw-w64/{text} does not say {says!r}")
    with open(os.path.join(folder, "NOTICE.txt"), "rb") as f:
        notice = f.read()
    check(b"\r\n" in notice and b"\n" not in notice.replace(b"\r\n", b""), "NOTICE.txt's lines do not end in CR LF")
    version = re.search(rb"holds Qt (\d+\.\d+\.\d+)", notice)
    # Qt's build string, which QLibraryInfo::build() gives
    check(version and b"Qt " + version.group(1) + b" (" in program,
          f"NOTICE.txt names {version and version.group(1)}, not the Qt that Project1.exe holds")
    for says in (b"licences/Qt/THIRD-PARTY.txt", b"scripts/windows.sh --build-qt",
                 b"qt6-translations source package, version", b"-DFEATURE_tabletevent=OFF", b"FILMS_WINDOWS_QT"):
        check(says in notice, f"NOTICE.txt does not say {says.decode()!r}")
    # Debian's source, or a changed Qt's (FILMS_WINDOWS_QT), whose builder gives it
    check(re.search(rb"Qt's source: this Qt was built from (Debian's qt6-base source package, version \S+ |"
                    rb"a Qt [0-9.]+ changed by)", notice), "NOTICE.txt does not say where Qt's source is")
    check(os.path.isfile(os.path.join(licences, "Qt", "qt6-translations-copyright.txt")),
          "the archive has no copyright file for Qt's Russian texts")
    # the program's source, which the notice names, is the tree's
    source = re.search(rb"(films-[0-9.]+-source\.tar\.gz), beside this notice", notice)
    check(source, "NOTICE.txt does not name the source archive beside it")
    with tarfile.open(os.path.join(folder, source.group(1).decode())) as tar:
        names = tar.getnames()
    for name in ("CMakeLists.txt", "src/Project1.cpp", "scripts/windows.sh", "LICENSE"):
        check(f"{names[0].split('/')[0]}/{name}" in names, f"the source archive has no {name}")
    # nothing of the builder's machine: the home folder, where Qt was built, and the tree
    for path in {os.path.expanduser("~"), os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))}:
        for form in (path.encode(), path.encode("utf-16-le")):
            check(form not in program, f"{os.path.basename(exe)} holds the builder's path {path}")

    # the version resource names whom the shipped licence names
    with open(os.path.join(folder, "LICENSE"), encoding="utf-8") as f:
        line = re.search(r"^Copyright \(c\) [-0-9, ]+ (.+)$", f.read(), re.M)
    check(line, "the archive's LICENSE has no copyright line")
    for key, value in (("CompanyName", line.group(1)), ("LegalCopyright", line.group(0))):
        # a version string is its UTF-16 key, padding to 32 bits, its UTF-16 value
        found = re.search(re.escape((key + "\0").encode("utf-16-le")) + rb"(?:\0\0)?((?:[^\0].|\0[^\0])*?)\0\0",
                          program, re.S)
        got = found and found.group(1).decode("utf-16-le", errors="replace")
        check(got == value, f"Project1.exe's {key} is {got!r}, want {value!r}")


@road
def road_portable(args):
    """The .zip unpacked into an empty directory holds the program with the licences of
    all it holds, runs with nothing else and writes a Windows-1251 list back byte for byte."""
    with tempfile.TemporaryDirectory(prefix="films-unpacked-") as unpacked:
        with zipfile.ZipFile(args.package) as z:
            z.extractall(unpacked)
        tops = os.listdir(unpacked)
        check(len(tops) == 1, f"the archive holds {tops}, not one folder")
        folder = os.path.join(unpacked, tops[0])
        check(sorted(os.listdir(folder)) == ["LICENSE", "NOTICE.txt", "Project1.exe", SOURCE_ARCHIVE, "licences"],
              f"the archive's folder holds {os.listdir(folder)}")
        check_licences(folder, os.path.join(folder, "Project1.exe"))
        # every letter of the code page, some ticked
        letters = bytes(range(0xC0, 0x100)).decode("cp1251") + "ЁёЂђЃѓЄєЅѕІіЇїЈјЉљЊњЋћЌќЎўЏџҐґ"
        films = [(entry(f"{day:02}.03.2014", f"Фильм {letters[day * 3:day * 3 + 3]}",
                        f"{letters} №{day} «кавычки» — тире"), day % 3 == 0) for day in range(1, 28)]
        data = list_file(films)
        with Run(args, "portable", data, app_dir=folder) as r:
            r.start()
            r.window(MAIN_TITLE)
            close_and_wait(r)
            r.expect_list(data, "the list read and written back")


@road
def road_undo(args):
    """Ctrl+Z takes back a tick and Ctrl+Shift+Z does it again; Ctrl+Z takes back a delete
    and Ctrl+Y does it again; the file is what is left."""
    films = three_films()
    with Run(args, "undo", list_file(films)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.tick(2, like=1)
        r.key("ctrl+z")
        r.wait_drawn_like(2, 0, "the tick taken back")
        r.key("ctrl+shift+z")
        r.wait_drawn_like(2, 1, "the tick done again")
        r.click_in(MAIN_TITLE, (120, ROW_TOP + 7))
        r.key("Delete", "ctrl+z", "ctrl+y", "ctrl+z", "ctrl+z")
        r.wait_drawn_like(2, 0, "the delete taken back, then the tick")
        r.key("ctrl+y")
        r.wait_drawn_like(2, 1, "the tick done again")
        close_and_wait(r)
        r.expect_list(list_file([films[0], films[1], (films[2][0], True)]), "after undoing and redoing")


@road
def road_codepage(args):
    """The title takes only what Windows-1251 holds, and Enter in the date picker and on the
    confirm button confirms."""
    with Run(args, "codepage", list_file(three_films())) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.click_in(MAIN_TITLE, TOOL_BUTTON["add"])
        _, _, _, height = r.client(MAIN_TITLE)
        panel = height - PANEL_TOP_FROM_BOTTOM
        r.click_in(MAIN_TITLE, (TITLE_FIELD[0], panel + TITLE_FIELD[1]))
        r.type("Amélie ★ Ёж")
        r.key("Tab", "Return")
        # and Enter on the confirm button, reached with Tab: the date's three parts, the
        # description, the button
        r.click_in(MAIN_TITLE, TOOL_BUTTON["add"])
        r.click_in(MAIN_TITLE, (TITLE_FIELD[0], panel + TITLE_FIELD[1]))
        r.type("Ёлка")
        r.key("Tab", "Tab", "Tab", "Tab", "Tab", "Return")
        close_and_wait(r)
        r.expect_list(list_file([(entry("01.01.2013", "Amlie  Ёж"), False), (entry("01.01.2013", "Ёлка"), False)]
                                + three_films()), "titles confirmed with Enter from the date and the button")


def inked_rows(ppm):
    """How many rows of a PPM image hold a pixel that is not white, or nearly."""
    _, size, _, data = ppm.split(b"\n", 3)  # P6, width and height, 255, the pixels
    width, height = map(int, size.split())
    return sum(any(value < 0xF0 for value in data[y * width * 3:(y + 1) * width * 3]) for y in range(height))


@road
def road_scaled(args):
    """At twice the scale on the 1280x1024 screen the main window and the information
    window keep their frames on the screen, and the list's check boxes are twice as
    large too, as the text beside them is."""
    with Run(args, "scaled", list_file(three_films())) as r:
        r.env["WINEQT_SCALE_FACTOR"] = "2"
        r.start()
        r.window(MAIN_TITLE)
        left, top, _, _ = r.client(MAIN_TITLE)
        # the first row's check strip, twice the size of the one the layout was drawn with
        strip = (left + 2 * (ROW_CHECK_X - 8), top + 2 * ROW_TOP, 2 * 16, 2 * ROW_HEIGHT)
        r.click_nowhere()
        box = wait_for("the first row's check box to be drawn", lambda: inked_rows(r.pixels(strip)), timeout=30)
        check(box >= 2 * 12, f"the check box is drawn {box} pixels high beside text twice the size of 15 pixels")
        for title in (MAIN_TITLE, ABOUT_TITLE):
            if title == ABOUT_TITLE:
                r.click_in(MAIN_TITLE, (2 * TOOL_BUTTON["about"][0], 2 * TOOL_BUTTON["about"][1]))
            # the frame is known once the window is mapped, and the window moved in then
            try:
                wait_for(f"the window {title!r} to be on the screen",
                         lambda: (lambda f: f[0] >= 0 and f[1] >= 0 and f[0] + f[2] <= 1280 and f[1] + f[3] <= 1024)(
                             r.frame(title)), timeout=30)
            except Failure as failure:
                raise Failure(f"{failure}: it is at {r.frame(title)} (left, top, width, height)") from None
        if args.artifacts:
            os.makedirs(args.artifacts, exist_ok=True)
            r.screenshot(os.path.join(args.artifacts, "scaled.png"))
        r.close_box(ABOUT_TITLE)
        r.window_gone(ABOUT_TITLE)
        close_and_wait(r)


@road
def road_keysatonce(args):
    """Keys pressed the moment a window shows, or right after Insert opens the entry
    panel, are taken: nothing waits between a window coming and its first key."""
    with Run(args, "keysatonce", list_file(three_films())) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.key("Insert")
        r.type("Ёлка")
        r.key("Return")
        r.key("F1")
        r.window(ABOUT_TITLE)
        r.key("Return")
        r.window_gone(ABOUT_TITLE)
        r.key("ctrl+f")
        r.window("Найти")
        r.key("Escape")
        r.window_gone("Найти")
        r.key("ctrl+q")
        code = r.wait_exit()
        check(code == 0, f"the program ended with {code}")
        r.expect_list(list_file([(entry("01.01.2013", "Ёлка"), False)] + three_films()),
                      "a film added by keys alone")


def windows_folder(variable):
    """The Unix path of a folder that a Windows environment variable names."""
    done = subprocess.run([WINE, "cmd", "/c", "echo", f"%{variable}%"], check=True, capture_output=True,
                          timeout=60)
    return subprocess.run([WINE, "winepath", "-u", done.stdout.decode().strip()], check=True, capture_output=True,
                          text=True, timeout=60).stdout.strip()


def uninstall_values(root="HKCU"):
    """The installed copy's values under the user's (HKCU) or the machine's (HKLM) installed
    programs, {} where it has none."""
    with tempfile.TemporaryDirectory(prefix="films-reg-") as folder:
        out = os.path.join(folder, "key.reg")
        done = subprocess.run([WINE, "reg", "export", rf"{root}\{UNINSTALL_KEY}", winpath(out)], capture_output=True,
                              timeout=60)
        if done.returncode != 0 or not os.path.exists(out):
            return {}
        with open(out, encoding="utf-16") as f:
            text = f.read()
    values = {}
    for name, value in re.findall(r'^"([^"]+)"=(.*)$', text, re.M):
        # a string is quoted, its backslashes and quotes escaped by a backslash
        values[name] = int(value[6:], 16) if value.startswith("dword:") else re.sub(r"\\(.)", r"\1", value[1:-1])
    return values


def run_installer(args, *options):
    done = subprocess.run([WINE, args.installer, *options], capture_output=True, timeout=240)
    check(done.returncode == 0, f"the installer {' '.join(options)} ended with {done.returncode}")


def unix_path(path):
    return subprocess.run([WINE, "winepath", "-u", path], check=True, capture_output=True, text=True,
                          timeout=60).stdout.strip()


def uninstall(values, folder):
    """Runs the entry's silent uninstall command and waits until the installed folder is gone."""
    uninstaller, options = re.fullmatch(r'"([^"]+)" (.*)', values["QuietUninstallString"]).groups()
    subprocess.run([WINE, uninstaller, *options.split()], check=True, capture_output=True, timeout=240)
    # the uninstaller runs on from a copy of itself, so that it can remove the original
    wait_for("the uninstaller to remove the installed folder", lambda: not os.path.exists(folder), timeout=120)


def check_installed(folder, values):
    """The installed copy is whole and the entry under installed programs tells of it."""
    want = {"films.exe", "LICENSE", "NOTICE.txt", SOURCE_ARCHIVE, "licences", "uninstall.exe"}
    check(set(os.listdir(folder)) == want, f"the installed folder holds {sorted(os.listdir(folder))}")
    check_licences(folder, os.path.join(folder, "films.exe"))
    check(values.get("DisplayName") == "Фильмы" and values.get("DisplayVersion") == "1.0",
          f"the installed programs' entry reads {values}")
    for name in ("Publisher", "DisplayIcon", "UninstallString", "QuietUninstallString"):
        check(values.get(name), f"the installed programs' entry has no {name}: {values}")
    check(values.get("EstimatedSize", 0) * 1024 >= os.path.getsize(os.path.join(folder, "films.exe")),
          f"the installed programs' entry gives a size of {values.get('EstimatedSize')} KB")


@road
def road_installer(args):
    """The installer, silent, for the current user: the Start menu's "Фильмы" starts films.exe, whose
    list goes to %APPDATA%; an install over an earlier one keeps the list; the uninstaller takes away
    all it put there and leaves the list."""
    appdata, local = windows_folder("APPDATA"), windows_folder("LOCALAPPDATA")
    shortcut = os.path.join(appdata, "Microsoft", "Windows", "Start Menu", "Programs", "Фильмы.lnk")
    list_path = os.path.join(appdata, PROGRAM_ID, "list.txt")
    run_installer(args, "/S")
    check(os.path.isfile(shortcut), f"no shortcut {shortcut}")
    values = uninstall_values()
    folder = unix_path(values.get("InstallLocation", ""))
    check(folder.startswith(local + "/") and os.path.isdir(folder),
          f"installed into {values.get('InstallLocation')}, not the user's programs folder")
    check_installed(folder, values)
    with Run(args, "installer", app_dir=folder, list_path=list_path) as r:
        target, icon = r.wintool("shortcut", winpath(shortcut)).splitlines()
        exe = unix_path(target)
        check(os.path.samefile(exe, os.path.join(folder, "films.exe")), f"the shortcut starts {target}")
        check(icon.lower() == target.lower() + ",0", f"the shortcut's icon is {icon}, not the program's")
        r.exe = exe
        r.start()
        want = f'Cannot open file "{winpath(list_path)}".'
        text = r.box_text()
        check(want in text, f"the error box reads {text!r}, not {want!r}")
        r.dismiss_box()
        r.window(MAIN_TITLE)
        r.click_nowhere()
        unticked = r.pixels(r.row_box(0))
        r.click_in(MAIN_TITLE, (ROW_CHECK_X, ROW_TOP + 7))
        r.click_nowhere()
        wait_for("the first film's box to be drawn ticked", lambda: r.pixels(r.row_box(0)) != unticked, timeout=30)
        close_and_wait(r)
        films = [(line, row == 0) for row, line in enumerate(SAMPLE_ROWS)]
        r.expect_list(list_file(films), "the sample films, the first ticked, in %APPDATA%")
        check(not os.path.exists(os.path.join(folder, "list.txt")), "a list was written into the programs folder")

        # what an earlier version left: its version, and a licence text of another name
        stale = os.path.join(folder, "licences", "Qt", "THIRD-PARTY-6.4.txt")
        with open(stale, "w") as f:
            f.write("an earlier Qt's list")
        subprocess.run([WINE, "reg", "add", rf"HKCU\{UNINSTALL_KEY}", "/v", "DisplayVersion", "/d", "0.9", "/f"],
                       check=True, capture_output=True, timeout=60)
        run_installer(args, "/S")
        check(not os.path.exists(stale), "the upgrade left an earlier version's licence text")
        check_installed(folder, uninstall_values())
        r.expect_list(list_file(films), "the list after the upgrade")

        uninstall(uninstall_values(), folder)
        check(not os.path.exists(shortcut), "the shortcut is left")
        check(uninstall_values() == {}, f"the installed programs' entry is left: {uninstall_values()}")
        r.expect_list(list_file(films), "the list after the uninstall")


@road
def road_installer_everyone(args):
    """The installer, silent, for everyone (/AllUsers, as an administrator): into Program Files,
    the shortcut in everyone's Start menu, the entry under the machine's installed programs;
    the uninstaller takes all of it away."""
    programs, everyone = windows_folder("ProgramW6432"), windows_folder("ProgramData")
    shortcut = os.path.join(everyone, "Microsoft", "Windows", "Start Menu", "Programs", "Фильмы.lnk")
    run_installer(args, "/AllUsers", "/S")
    values = uninstall_values("HKLM")
    folder = unix_path(values.get("InstallLocation", ""))
    check(os.path.dirname(folder) == programs, f"installed into {values.get('InstallLocation')}, not Program Files")
    check_installed(folder, values)
    check(os.path.isfile(shortcut), f"no shortcut {shortcut}")
    check(uninstall_values() == {}, "an install for everyone wrote the user's installed programs")
    uninstall(values, folder)
    check(not os.path.exists(shortcut), "the shortcut is left")
    check(uninstall_values("HKLM") == {}, f"the installed programs' entry is left: {uninstall_values('HKLM')}")


def shoot(args, out):
    """The main window as docs/ shows it: the second film selected, its details open."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
    from screenshots import FILMS
    with Run(args, "shoot", list_file(FILMS)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.click_in(MAIN_TITLE, (120, ROW_TOP + ROW_HEIGHT + 7))
        r.click_in(MAIN_TITLE, TOOL_BUTTON["details"])
        r.click_nowhere()  # so that no button is drawn raised under the pointer
        time.sleep(1)  # a photograph, not a test: let the window settle
        r.screenshot(out, r.client(MAIN_TITLE))
        close_and_wait(r)


# --- one list in two places -------------------------------------------------------------------

def sync_over(r, data):
    """As a sync program replaces the list: a temporary file beside it, renamed over it."""
    temporary = r.list_path + ".sync-part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, r.list_path)


@road
def road_merge(args):
    """Another program's change while the window is open comes in at once (ReadDirectoryChangesW
    under Wine) as one step: Ctrl+Z takes that merge back, not the session's tick, and the
    close writes what the window shows. Then a writer racing the close: its film is never
    lost."""
    films = three_films()
    theirs = films + [(entry("01.01.2015", "Чужой"), False)]
    with Run(args, "merge", list_file(films)) as r:
        r.start()
        r.window(MAIN_TITLE)
        r.tick(2, like=1)
        sync_over(r, list_file(theirs))
        time.sleep(3)  # the quiet moment, and the merge
        r.key("ctrl+z")
        close_and_wait(r)
        r.expect_list(list_file([films[0], films[1], (films[2][0], True)]), "Ctrl+Z after the merge")
    for round_ in range(3):
        with Run(args, f"merge-race-{round_}", list_file(films)) as r:
            r.start()
            r.window(MAIN_TITLE)
            r.tick(2, like=1)
            racer = list_file(films + [(entry("01.01.2015", f"Гонка {round_}"), False)])
            r.close_box(MAIN_TITLE)
            time.sleep(0.02 * round_)
            sync_over(r, racer)
            code = r.wait_exit()
            check(code == 0, f"round {round_}: the program ended with {code}")
            now = r.read_list()
            merged = list_file([films[0], films[1], (films[2][0], True),
                                (entry("01.01.2015", f"Гонка {round_}"), False)])
            check(now in (racer, merged), f"round {round_}: the writer's film or the session's tick was lost")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("road", nargs="?")
    parser.add_argument("--exe")
    parser.add_argument("--wintool")
    parser.add_argument("--package")
    parser.add_argument("--installer")
    parser.add_argument("--web-site", help="the address the information window opens (FILMS_HOMEPAGE)")
    parser.add_argument("--artifacts", help="where a failing road leaves its screenshot and list.txt")
    parser.add_argument("--list", action="store_true", help="print the roads and stop")
    parser.add_argument("--shoot", metavar="PNG", help="take docs/' screenshot of the main window instead")
    parser.add_argument("--timeout", type=int, default=280, help="seconds before the road gives up")
    args = parser.parse_args()
    if args.list:
        print("\n".join(ROADS))
        return 0
    if args.shoot:
        args.road = "shoot"
        ROADS["shoot"] = lambda a: shoot(a, os.path.abspath(a.shoot))
    if args.road not in ROADS or not args.exe or not args.wintool:
        parser.error(f"give a road ({', '.join(ROADS)}), --exe and --wintool")
    for name in ("exe", "wintool", "package", "installer"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    for name in ("DISPLAY", "WINEPREFIX"):
        if name not in os.environ:
            parser.error(f"{name} is not set: scripts/windows.sh runs these roads")

    return run_road(args.road, lambda: ROADS[args.road](args), args.timeout)


if __name__ == "__main__":
    sys.exit(main())
