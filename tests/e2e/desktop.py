"""A private desktop for one run of the program: an Xvfb display, a session bus with the
accessibility bus on it, and the program copied into a fresh directory of its own (it
keeps list.txt beside itself). The program is driven as a user drives it, with real
pointer and key events through xdotool; what it shows is read back through its
accessibility interface, the way a screen reader reads it.

Linux only: it needs Xvfb, xdotool, python3-xlib, dbus-daemon, at-spi2-core and
gir1.2-atspi-2.0, and runs under /usr/bin/python3 (Debian's, which has those modules).
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

APP_TITLE = "Список фильмов"
MAIN_TITLE = "Фильмы"
LIST_NAME = "list.txt"
ATSPI_LAUNCHERS = ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher")

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_us():
    # a test killed outright must not leave a display or a program behind
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Failure(AssertionError):
    pass


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe() until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # the window may be in the middle of changing
            last_error = error
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:g} s waiting for {what}"
                          + (f" (last error: {last_error!r})" if last_error else ""))
        time.sleep(interval)


def _descendants(root_pid):
    """Every process below root_pid, from /proc (orphans are ours too, as subreaper)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # the command name may hold spaces and parentheses; the fields after it don't
        fields = stat[stat.rfind(b")") + 2:].split()
        parents[int(entry)] = int(fields[1])
    found, frontier = set(), {root_pid}
    while frontier:
        children = {pid for pid, ppid in parents.items() if ppid in frontier and pid not in found}
        found |= children
        frontier = children
    return found


def start_xvfb(*options, **popen_options):
    """Starts Xvfb on the first free display and returns (process, ":N"). -displayfd lets
    the server pick, so parallel runs never collide."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", *options],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        **popen_options)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            xvfb.kill()
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def close_window(x_display, window):
    """Asks a window to close, as a window manager does for its close box (WM_DELETE_WINDOW)."""
    protocols = x_display.intern_atom("WM_PROTOCOLS")
    delete = x_display.intern_atom("WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(window=window, client_type=protocols,
                                           data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    x_display.flush()


class XWindows:
    """Windows found by their title with xdotool, on the display in env (None: this
    process's own), and the pointer on the display _x (Xlib's); window_timeout is how long
    a window may take to come or go, pointer_timeout how long the pointer may take to move."""

    env = None
    _x = None
    window_timeout = 10.0
    pointer_timeout = 5.0

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=check, timeout=60,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def windows(self, title):
        """Ids of the mapped windows whose title is exactly title."""
        found = self.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$", check=False)
        return [int(w) for w in found.stdout.split()]

    def window(self, title, timeout=None):
        return wait_for(f'a window titled "{title}"', lambda: (self.windows(title) or [None])[0],
                        timeout or self.window_timeout)

    def window_gone(self, title, timeout=None):
        wait_for(f'the window "{title}" to close', lambda: not self.windows(title), timeout or self.window_timeout)

    def pointer(self):
        p = self._x.screen().root.query_pointer()
        return (p.root_x, p.root_y)

    def move(self, x, y):
        # not xdotool's --sync: it waits 15 s for a move when the pointer is there already
        target = (int(x), int(y))
        if self.pointer() != target:
            self.xdotool("mousemove", *target)
            wait_for(f"the pointer to reach {target}", lambda: self.pointer() == target,
                     timeout=self.pointer_timeout)

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)


class Desktop(XWindows):
    """with Desktop(binary, list_bytes=None) as d: ... ; everything it started ends on exit."""

    def __init__(self, binary, list_bytes=None, artifacts=None, name="run", copy=True):
        # copy=False runs the program where it is (an installed or unpacked one)
        self.copy = copy
        self.binary = os.path.abspath(binary)
        self.initial_list = list_bytes
        self.artifacts = artifacts
        self.name = name
        self.program = None
        self._helpers = []
        self._xvfb = None
        self._x = None
        self._a11y = None
        self._log = None
        self._log_path = None

    # --- life cycle -------------------------------------------------------------------

    def __enter__(self):
        _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)
        self.root = tempfile.mkdtemp(prefix="films-e2e-")
        self.runtime_dir = os.path.join(self.root, "run")
        os.mkdir(self.runtime_dir, 0o700)
        if self.copy:
            self.app_dir = os.path.join(self.root, "app")
            os.mkdir(self.app_dir)
            shutil.copy2(self.binary, self.app_dir)
        else:
            self.app_dir = os.path.dirname(self.binary)
        self.exe = os.path.join(self.app_dir, os.path.basename(self.binary))
        self.list_path = os.path.join(self.app_dir, LIST_NAME)
        if self.initial_list is not None:
            self.write_list(self.initial_list)
        try:
            self._start_display()
            self._start_buses()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, error, trace):
        if kind is not None and self.artifacts:
            self._save_artifacts()
        self._stop_all()
        if self._log is not None:
            self._log.close()
        if self._x is not None:
            try:
                self._x.close()
            except Exception:
                pass
        if kind is not None and self.program_log():
            print("--- program output ---\n" + self.program_log())
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def _spawn(self, argv, in_child=None, **kwargs):
        def prepare():
            _die_with_us()
            if in_child is not None:
                in_child()
        return subprocess.Popen(argv, env=self.env, preexec_fn=prepare, stdin=subprocess.DEVNULL, **kwargs)

    def _start_display(self):
        self._xvfb, self.display = start_xvfb(preexec_fn=_die_with_us)
        self._helpers.append(self._xvfb)
        # a home of its own: a session that its list's folder does not take goes there
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "DISPLAY": self.display,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        }
        self.env.update({k: v for k, v in os.environ.items() if k.split("_")[0] in ("ASAN", "UBSAN", "LSAN")})
        on_x11_under_sanitizers(self.env)
        self._x = display.Display(self.display)

    def _start_buses(self):
        bus_socket = os.path.join(self.runtime_dir, "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus_socket
        self._helpers.append(self._spawn(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus_socket],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for("the session bus", lambda: os.path.exists(bus_socket))
        launcher = next((p for p in ATSPI_LAUNCHERS if os.access(p, os.X_OK)), None)
        if launcher is None:
            raise Failure(f"at-spi-bus-launcher not found in {ATSPI_LAUNCHERS} (Debian's at-spi2-core)")
        self._helpers.append(self._spawn(
            [launcher, "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # the accessibility library finds both buses through the environment
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        root = self._x.screen().root
        atom = self._x.intern_atom("AT_SPI_BUS")
        wait_for("the accessibility bus", lambda: root.get_full_property(atom, X.AnyPropertyType))

    def start(self, cwd=None, argv=None, in_child=None):
        """Starts the program from a directory other than its own, as a desktop would;
        argv, when given, is the command line to start it with; in_child runs in the new
        process before the program does (to set a limit)."""
        if self.program is not None and self.program.poll() is None:
            raise Failure("the program is already running")
        self.program = self.launch(argv or [self.exe], cwd, in_child)
        return self.program

    def launch(self, argv, cwd=None, in_child=None):
        """Starts one more program on this desktop (a second copy) and returns it; it ends
        with the desktop. Its output goes to the program's log."""
        if self._log is None:
            self._log_path = os.path.join(self.root, "program.log")
            self._log = open(self._log_path, "ab")
        return self._spawn(argv, in_child, cwd=cwd or self.root, stdout=self._log, stderr=self._log)

    def kill_display(self):
        """The X server dies under the program, as when a remote link drops or the
        display is torn down at log-out."""
        self._xvfb.kill()
        self._xvfb.wait(10)

    def wait_exit(self, timeout=10.0):
        try:
            return self.program.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout:g} s") from None

    def running(self):
        return self.program is not None and self.program.poll() is None

    def program_log(self):
        if self._log_path is None:
            return ""
        try:
            with open(self._log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _stop_all(self):
        # the program first, so that it does not see its display go away under it
        if self.running():
            self.program.terminate()
            try:
                self.program.wait(3)
            except subprocess.TimeoutExpired:
                pass
        me = os.getpid()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = _descendants(me)
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 3
            while _descendants(me) and time.monotonic() < deadline:
                for p in [self.program, *self._helpers]:
                    if p is not None:
                        p.poll()
                try:
                    while os.waitpid(-1, os.WNOHANG)[0] > 0:
                        pass
                except ChildProcessError:
                    pass
                time.sleep(0.05)
            if not _descendants(me):
                break

    def _save_artifacts(self):
        os.makedirs(self.artifacts, exist_ok=True)
        base = os.path.join(self.artifacts, self.name)
        try:
            self.screenshot(base + ".png")
            print(f"screenshot of the failure: {base}.png")
        except Exception as error:
            print(f"no screenshot: {error}")
        if os.path.isfile(self.list_path):
            shutil.copy2(self.list_path, base + ".list.txt")

    # --- files ------------------------------------------------------------------------

    def write_list(self, data):
        with open(self.list_path, "wb") as f:
            f.write(data)

    def read_list(self):
        with open(self.list_path, "rb") as f:
            return f.read()

    # --- X: windows, pointer, keys -----------------------------------------------------

    def geometry(self, wid):
        """(left, top, width, height) of a window's client area on the screen."""
        w = self._x.create_resource_object("window", wid)
        g = w.get_geometry()
        origin = w.translate_coords(self._x.screen().root, 0, 0)
        return (-origin.x, -origin.y, g.width, g.height)

    def popups(self):
        """Ids of the mapped windows that no window manager frames (a calendar, a menu)."""
        found = []
        for child in self._x.screen().root.query_tree().children:
            attributes = child.get_attributes()
            if attributes.override_redirect and attributes.map_state == X.IsViewable:
                found.append(child.id)
        return found

    def top_levels(self):
        """(left, top, width, height) of every mapped window at the top of the display: the
        window manager's frames, or without one the windows and popups themselves."""
        found = []
        for w in self._x.screen().root.query_tree().children:
            if w.get_attributes().map_state != X.IsViewable:
                continue
            g = w.get_geometry()
            found.append((g.x, g.y, g.width + 2 * g.border_width, g.height + 2 * g.border_width))
        return found

    def start_window_manager(self):
        """Starts twm, a window manager that frames each window with a title bar and places
        it where it asks to be; raises LookupError where twm is not installed."""
        twm = shutil.which("twm")
        if twm is None:
            raise LookupError("twm")
        config = os.path.join(self.root, "twmrc")
        with open(config, "w") as f:
            # the X server's built-in font, so that no font package is needed; the frame is
            # the title bar alone, the one part of a frame the toolkit can know without
            # _NET_FRAME_EXTENTS, which twm does not set
            f.write('UsePPosition "on"\nRandomPlacement\nNoGrabServer\nBorderWidth 0\n'
                    + "".join(f'{kind}Font "fixed"\n' for kind in ("Title", "Resize", "Menu", "Icon", "IconManager")))
        self._helpers.append(self._spawn([twm, "-f", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        root = self._x.screen().root
        # a window manager is the one client that redirects the root's children
        wait_for("the window manager", lambda: root.get_attributes().all_event_masks & X.SubstructureRedirectMask)

    def wm_class(self, wid):
        """(instance, class) of a window's WM_CLASS, which docks match to desktop entries."""
        return self._x.create_resource_object("window", wid).get_wm_class()

    def cover(self, wid, focus_after=0.0):
        """Maps a window of another client over the given one and gives it the focus, as
        when the user went on in another program; returns its id. focus_after: seconds
        between the map, the last event the covered program sees, and the focus."""
        left, top, width, height = self.geometry(wid)
        screen = self._x.screen()
        other = screen.root.create_window(left, top, width, height, 0, screen.root_depth,
                                          background_pixel=screen.white_pixel)
        other.map()
        self._x.sync()
        wait_for("the covering window to be mapped",
                 lambda: other.get_attributes().map_state == X.IsViewable)
        time.sleep(focus_after)
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        self._x.sync()
        return other.id

    def in_front(self, wid, other):
        """Whether wid is stacked above other and has the keyboard focus."""
        order = [w.id for w in self._x.screen().root.query_tree().children]
        focus = self._x.get_input_focus().focus
        focus_id = focus.id if hasattr(focus, "id") else focus
        return order.index(wid) > order.index(other) and focus_id == wid

    def focus(self, wid):
        """Gives a window the keyboard focus, as a window manager does for the window it
        activates (there is none on this display)."""
        self.xdotool("windowfocus", "--sync", wid)

    def close_box(self, wid):
        """What the title bar's close box does: ask the window to close (WM_DELETE_WINDOW)."""
        close_window(self._x, self._x.create_resource_object("window", wid))

    def click_at(self, accessible, dx=None, dy=None, repeat=1):
        """Clicks a control found through accessibility: at its centre, or dx, dy in it."""
        x, y, w, h = self.a11y.extents(accessible)
        if w <= 0 or h <= 0:
            raise Failure(f"{self.a11y.describe(accessible)} is not on the screen")
        self.click(x + (w // 2 if dx is None else dx), y + (h // 2 if dy is None else dy), repeat=repeat)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def type(self, text):
        # xdotool maps each character to a spare key code, so Cyrillic types as it is
        self.xdotool("type", "--delay", 30, "--", text)

    def fill(self, field, text, tries=3):
        """Clicks into an edit and types text, replacing what it holds (see retype)."""
        self.click_at(field)
        self.retype(field, text, tries)

    def retype(self, field, text, tries=3):
        """Types text into the focused edit, replacing what it holds, until the edit reads
        text. xdotool lends a spare key code to each character that the keyboard map lacks,
        and under load the program may read that code after it was lent to the next one, so
        a character can go missing: then the whole text is typed again, as a user would."""
        for _ in range(tries):
            self.key("ctrl+a")
            self.type(text)
            try:
                wait_for(f"the field to read {text!r}", lambda: self.a11y.text(field) == text, timeout=3)
                return
            except Failure:
                pass
        raise Failure(f"typing {text!r} gave {self.a11y.text(field)!r}")

    def screenshot(self, path, wid=None, area=None):
        """The screen, one window, or the screen's area (left, top, width, height)."""
        argv = ["import", "-window", "root" if wid is None else str(wid)]
        if area is not None:
            left, top, width, height = area
            argv += ["-crop", f"{width}x{height}+{left}+{top}", "+repage"]
        subprocess.run(argv + [path], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # --- accessibility ------------------------------------------------------------------

    def listen(self, *kinds):
        """Records the accessibility events of the given kinds ("object:state-changed:checked",
        "object:children-changed"...) from now on; start it before the program, which asks
        at its start what is listened to."""
        log = EventLog(self, kinds)
        wait_for("the event listener to start", log.ready)
        return log

    @property
    def a11y(self):
        if self._a11y is None:
            self._a11y = Accessibility()
        return self._a11y


class Accessibility:
    """The program's windows and controls as its accessibility interface shows them."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        self.Atspi = Atspi
        Atspi.init()

    def app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            candidate = desktop.get_child_at_index(i)
            if candidate is not None and candidate.get_name() == APP_TITLE:
                # nothing here runs an event loop, so cached answers would go stale
                candidate.set_cache_mask(self.Atspi.Cache.NONE)
                candidate.clear_cache()
                return candidate
        return None

    def walk(self, node):
        yield node
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from self.walk(child)

    def find_all(self, role=None, name=None, within=None, showing=True, match=None):
        """Controls by role ("push button", "list item"...) and exact name or a match function."""
        top = within if within is not None else self.app()
        if top is None:
            return []
        found = []
        for node in self.walk(top):
            if role is not None and role_of(node) != role:
                continue
            if name is not None and node.get_name() != name:
                continue
            if match is not None and not match(node):
                continue
            if showing and not self.has(node, "showing"):
                continue
            found.append(node)
        return found

    def find(self, role=None, name=None, within=None, showing=True, match=None, timeout=10.0):
        what = f"{role or 'control'} {name!r}" if name is not None else (role or "control")
        return wait_for(what, lambda: (self.find_all(role, name, within, showing, match) or [None])[0], timeout)

    def window(self, title, timeout=10.0):
        """A top-level window of the program (role frame, dialog or alert) by its caption."""
        def probe():
            app = self.app()
            if app is None:
                return None
            for i in range(app.get_child_count()):
                w = app.get_child_at_index(i)
                if w is not None and w.get_name() == title and self.has(w, "showing"):
                    return w
            return None
        return wait_for(f'the window "{title}" in the accessibility tree', probe, timeout)

    def has(self, node, state):
        states = node.get_state_set()
        return states.contains(getattr(self.Atspi.StateType, state.upper().replace("-", "_")))

    def states(self, node):
        return sorted(s.value_nick for s in node.get_state_set().get_states())

    def extents(self, node):
        r = node.get_extents(self.Atspi.CoordType.SCREEN)
        return (r.x, r.y, r.width, r.height)

    def text(self, node):
        """The whole text of an edit or a text view."""
        count = self.Atspi.Text.get_character_count(node)
        return self.Atspi.Text.get_text(node, 0, count)

    def focused(self):
        hits = self.find_all(showing=True, match=lambda n: self.has(n, "focused"))
        return hits[-1] if hits else None

    def describe(self, node):
        try:
            return f"{role_of(node)} {node.get_name()!r}"
        except Exception:
            return "a control that is gone"


def on_x11_under_sanitizers(env):
    """A sanitizer build's options (env's ASAN_OPTIONS, if any) as Qt's X11 platform needs
    them: they stay as given, but for one, since libxkbcommon-x11 hands strndup a counted
    buffer without a terminating NUL, which strict string checks take for an overflow, so
    that the platform could not even start; and the leak checker passes over the system's
    libraries' own leaks (lsan.supp)."""
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={suppressions}"]))


_ROLE_NAMES = {}


def role_of(node):
    """A control's role, by its value in AT-SPI's Atspi.Role, spelt as the roads spell it:
    the member's name in lower case with spaces ("push button", "list item"), the same on
    every version whatever English name, or name of its member, the version gives it
    (at-spi2-core 2.56 calls a push button "button", and its member BUTTON as well as
    PUSH_BUTTON: of several, the longest)."""
    role = node.get_role()
    if not _ROLE_NAMES:
        members = type(role)
        for name in sorted(dir(members), key=len):
            value = getattr(members, name)
            if name.isupper() and isinstance(value, members):
                _ROLE_NAMES[int(value)] = name.lower().replace("_", " ")
    return _ROLE_NAMES.get(int(role), role.value_nick)


class EventLog:
    """Accessibility events as a screen reader receives them, recorded by a listener of its
    own (this file run with --listen), since the roads themselves run no event loop."""

    def __init__(self, desktop, kinds):
        self.path = os.path.join(desktop.root, f"events-{len(desktop._helpers)}.jsonl")
        open(self.path, "w").close()
        desktop._helpers.append(desktop._spawn(
            ["/usr/bin/python3", os.path.abspath(__file__), "--listen", self.path, *kinds],
            stdout=subprocess.DEVNULL))

    def _records(self):
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def ready(self):
        return any(r["type"] == "ready" for r in self._records())

    def mark(self):
        """Where the log stands now: events() after it gives only what came later."""
        return len(self._records())

    def events(self, kind="", since=0, match=None):
        """The events since a mark whose type begins with kind (and that match)."""
        return [r for r in self._records()[since:]
                if r["type"].startswith(kind) and r["type"] != "ready" and (match is None or match(r))]

    def wait(self, what, kind, since=0, match=None, timeout=10.0):
        got = wait_for(what, lambda: self.events(kind, since, match), timeout)
        return got[0]


def _listen(path, kinds):
    """Writes each event as one JSON line: its type, details, and the source's role and
    name (and the child's, for a child added or removed)."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    out = open(path, "a", encoding="utf-8")

    def described(node):
        try:
            return {"role": role_of(node), "name": node.get_name()}
        except Exception:
            return {"role": None, "name": None}

    def heard(event):
        record = {"type": event.type, "detail1": event.detail1, "detail2": event.detail2,
                  **described(event.source)}
        if event.type.startswith("object:children-changed") and isinstance(event.any_data, Atspi.Accessible):
            record["child"] = described(event.any_data)
        try:
            parent = event.source.get_parent()
            record["parent"] = described(parent) if parent is not None else None
        except Exception:
            record["parent"] = None
        out.write(json.dumps(record, ensure_ascii=False) + "\n")
        out.flush()

    Atspi.init()
    listener = Atspi.EventListener.new(heard)
    for kind in kinds:
        listener.register(kind)
    out.write(json.dumps({"type": "ready"}) + "\n")
    out.flush()
    Atspi.event_main()


if __name__ == "__main__" and sys.argv[1:2] == ["--listen"]:
    _listen(sys.argv[2], sys.argv[3:])
