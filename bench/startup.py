#!/usr/bin/python3
"""The whole program, measured from outside under Xvfb.

    bench/startup.py PROJECT1 FILM_BENCH BARE_WINDOW [--against NAME=PROGRAM ...] [--runs R]
                     [--sizes 0,1000,10000,100000,1000000] [--idle-seconds S]

For each size a copy of PROJECT1 sits in a directory of its own beside a list.txt of that
many generated entries (written by FILM_BENCH --write). Each run starts the program, waits
until its main window "Фильмы" is mapped and then until it has settled (its CPU time has
stood still for 150 ms: the first paint is done), closes it through its close box (a
WM_DELETE_WINDOW client message, as a window manager sends it) and waits for it to end; the
peak memory is the program's maximum resident set as /usr/bin/time reports it at exit. The idle
cost is the CPU time the shown window takes over S seconds, from /proc. The floor of each
size is BARE_WINDOW reading the same list.txt: a bare Qt window of the same title and size
that shows each line's head in a QStringListModel (no sorting, no marks, no descriptions
kept), started, timed and closed the same way. With --against, PROGRAM (the program of an
earlier commit, NAME; the option may be repeated) runs beside PROJECT1 on the same lists,
and a table sets the two side by side. Runs of the floors, the programs and the sizes
alternate, in the reverse order every other round, so that a busy moment of a shared
machine and the order of the runs hurt all alike; medians are printed.
"""

import argparse
import filecmp
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
from desktop import close_window, start_xvfb  # noqa: E402

TITLE = "Фильмы"


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return 0  # the process ended meanwhile
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


class Session:
    def __init__(self, name):
        self.name = name
        self.d = display.Display(name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.net_wm_name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.d.sync()

    def title(self, window):
        try:
            prop = window.get_full_property(self.net_wm_name, self.utf8)
        except Exception:  # the window went away before we asked
            return None
        if prop is None:
            return None
        value = prop.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)

    def wait_mapped(self, process, timeout=120.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type == X.MapNotify and self.title(ev.window) == TITLE:
                    return ev.window, time.perf_counter()
            if process.poll() is not None:
                raise RuntimeError(f"the program ended ({process.returncode}) before its window was mapped")
            select.select([self.d.fileno()], [], [], 0.05)
        raise RuntimeError("the main window was not mapped in time")

    @staticmethod
    def wait_settled(pid, quiet=0.15, timeout=120.0):
        """The moment the process last used the CPU before standing still for `quiet` s."""
        deadline = time.monotonic() + timeout
        last, changed = cpu_ns(pid), time.perf_counter()
        while time.monotonic() < deadline:
            time.sleep(0.002)
            if not os.path.exists(f"/proc/{pid}/task"):
                raise RuntimeError(f"process {pid} ended before it settled")
            now = cpu_ns(pid)
            if now != last:
                last, changed = now, time.perf_counter()
            elif time.perf_counter() - changed >= quiet:
                return changed
        raise RuntimeError("the window did not settle in time")

    def close(self, window):
        close_window(self.d, window)

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()


def program_pid(launcher):
    """The program's own process: the one child of /usr/bin/time."""
    path = f"/proc/{launcher.pid}/task/{launcher.pid}/children"
    for _ in range(1000):
        with open(path) as f:
            children = f.read().split()
        if children:
            return int(children[0])
        time.sleep(0.005)
    raise RuntimeError("the program did not start")


def read_through(path):
    """Reads a file once, so that the run timed next finds it in the page cache whatever
    ran before it: a list of gigabytes just written by a close may have been pushed out."""
    with open(path, "rb", buffering=0) as f:
        while f.read(1 << 20):
            pass


def run_once(session, place, program="Project1", idle_seconds=0.0):
    peak_file = os.path.join(place, "peak.txt")
    read_through(os.path.join(place, "list.txt"))
    # what the last close wrote is flushed first: its writeback would slow the start timed
    # next, and a close that meets a disk still busy with the one before waits for it
    os.sync()
    session.drain()
    env = dict(os.environ, DISPLAY=session.name, QT_QPA_PLATFORM="xcb")
    # the bare window reads the list the program reads
    command = [os.path.join(place, program)] + (["list.txt"] if program == "bare_window" else [])
    # GNU time forks the program from its own small process: a child forked from this
    # script would count the script's memory in its peak.
    started = time.perf_counter()
    launcher = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, *command],
                                cwd=place, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window, mapped = session.wait_mapped(launcher)
    pid = program_pid(launcher)
    settled = session.wait_settled(pid)
    result = {"start_ms": (mapped - started) * 1000, "settled_ms": (settled - started) * 1000}
    if idle_seconds > 0:
        time.sleep(2.0)  # the first paints and the fonts settle
        before_cpu, before = cpu_ns(pid), time.perf_counter()
        time.sleep(idle_seconds)
        after_cpu, after = cpu_ns(pid), time.perf_counter()
        result["idle_percent"] = (after_cpu - before_cpu) / 1e9 / (after - before) * 100
        result["busy_ms"] = before_cpu / 1e6  # what it took to start, to show the reading is live
    closing = time.perf_counter()
    session.close(window)
    if launcher.wait() != 0:
        raise RuntimeError(f"the program ended with {launcher.returncode}")
    result["close_ms"] = (time.perf_counter() - closing) * 1000
    with open(peak_file) as f:
        result["peak_mb"] = int(f.read().split()[-1]) * 1024 / 1e6
    if program != "bare_window":
        # compared a block at a time: a million films are 3 GB
        if not filecmp.cmp(os.path.join(place, "list.txt"), os.path.join(place, "list.orig"), shallow=False):
            raise RuntimeError("closing did not write back the list it read")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("project1")
    parser.add_argument("film_bench")
    parser.add_argument("bare_window")
    parser.add_argument("--against", metavar="NAME=PROGRAM", action="append", default=[],
                        help="another program (an earlier commit's) to measure beside PROJECT1; may be repeated")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--sizes", default="0,1000,10000,100000,1000000")
    parser.add_argument("--idle-seconds", type=float, default=10.0)
    parser.add_argument("--idle-runs", type=int, default=3)
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    programs = {"bare_window": args.bare_window, "Project1": args.project1}
    for against in args.against:
        label, _, path = against.partition("=")
        if not label or not path:
            parser.error("--against takes NAME=PROGRAM")
        programs[f"Project1-{label}"] = path

    work = tempfile.mkdtemp(prefix="films-startup-")
    server, name = start_xvfb("-noreset")
    try:
        session = Session(name)
        places = {}
        for n in sizes:
            place = os.path.join(work, str(n))
            os.mkdir(place)
            subprocess.run([args.film_bench, "--write", str(n), os.path.join(place, "list.orig")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # Each run writes back what it read, through a synced replace, so the list is
            # copied once: a fresh copy's writeback would run alongside the next start.
            shutil.copyfile(os.path.join(place, "list.orig"), os.path.join(place, "list.txt"))
            with open(os.path.join(place, "list.txt"), "rb") as f:
                os.fsync(f.fileno())
            for program, path in programs.items():
                shutil.copy2(path, os.path.join(place, program))
            places[n] = place

        def run(key, idle_seconds=0.0):
            program, n = key
            try:
                return run_once(session, places[n], program, idle_seconds)
            except RuntimeError as error:
                raise RuntimeError(f"{program} with {n} films: {error}") from error

        keys = [(program, n) for n in sizes for program in programs]
        runs = {key: [] for key in keys}
        for key in keys:  # a first run of each warms the page cache and the font cache
            run(key)
        loads = []
        for round_ in range(args.runs):
            loads.append(os.getloadavg()[0])
            for key in keys if round_ % 2 == 0 else reversed(keys):
                time.sleep(0.5)  # the last run's save settles (its old file is freed) first
                runs[key].append(run(key))

        idle = {key: [] for key in keys if key[1] in (0, 10000)}
        if args.idle_seconds > 0:
            for _ in range(args.idle_runs):
                for key in idle:
                    idle[key].append(run(key, args.idle_seconds))
    except BaseException:
        shutil.rmtree(work, ignore_errors=True)  # gigabytes of lists are not left behind
        raise
    finally:
        server.terminate()
        server.wait()

    def median(key, what):
        return statistics.median(r[what] for r in runs[key])

    with open("/proc/cpuinfo") as f:
        cpu = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "?")
    print(f"Machine: {cpu}, {os.cpu_count()} cores, load average {min(loads):.2f}–{max(loads):.2f} over the rounds; "
          f"medians of {args.runs} runs\n")
    print("| N | file | start until mapped (bare window; ÷) | shown and settled (bare window; ÷) "
          "| peak memory (bare window; ÷) | per film above the empty list | close until ended |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for name in [name for name in programs if name != "bare_window"]:
        for n in sizes:
            program, bare = (name, n), ("bare_window", n)
            size_mb = os.path.getsize(os.path.join(places[n], "list.orig")) / 1e6

            def beside(what, unit, digits=0):
                ours, floor = median(program, what), median(bare, what)
                return f"{ours:.{digits}f} {unit} ({floor:.{digits}f} {unit}; {ours / floor:.2f}×)"

            per_film = ""
            if 0 in sizes and n != 0:
                per_film = f"{(median(program, 'peak_mb') - median((name, 0), 'peak_mb')) * 1e6 / n:.0f} B"
            label = f"{n}" if name == "Project1" else f"{name.removeprefix('Project1-')}, {n}"
            print(f"| {label} | {size_mb:.1f} MB | {beside('start_ms', 'ms')} | {beside('settled_ms', 'ms')} "
                  f"| {beside('peak_mb', 'MB', 1)} | {per_film} | {median(program, 'close_ms'):.0f} ms |")
    for against in [name.removeprefix("Project1-") for name in programs if name.startswith("Project1-")]:
        print(f"\nThis program beside {against}, the same runs (÷: this program's over {against}'s)\n")
        print("| N | start until mapped | shown and settled | close until ended | peak memory |")
        print("|---:|---:|---:|---:|---:|")
        for n in sizes:
            ours, theirs = ("Project1", n), (f"Project1-{against}", n)

            def versus(what, unit, digits=0):
                a, b = median(ours, what), median(theirs, what)
                return f"{a:.{digits}f} / {b:.{digits}f} {unit} ({a / b:.2f}×)"

            print(f"| {n} | {versus('start_ms', 'ms')} | {versus('settled_ms', 'ms')} | {versus('close_ms', 'ms')} "
                  f"| {versus('peak_mb', 'MB', 1)} |")
    if any(idle.values()):
        print()
        print(f"Idle: medians of {args.idle_runs} runs\n")
        print(f"| N | window | CPU time until shown and settled | idle CPU over the next {args.idle_seconds:g} s |")
        print("|---|---|---:|---:|")
        for (program, n), values in idle.items():
            busy = statistics.median(v["busy_ms"] for v in values)
            percent = statistics.median(v["idle_percent"] for v in values)
            print(f"| {n} | {program} | {busy:.0f} ms | {percent:.3f} % of one core |")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
