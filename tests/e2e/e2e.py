#!/usr/bin/python3
"""End-to-end roads through the film-list editor: each starts the real program on a
private display in a fresh directory with its own list.txt, works it with the pointer
and the keyboard, closes it with the window's close box and compares list.txt byte for
byte with the file the road must leave.

    /usr/bin/python3 e2e.py ROAD PATH/TO/Project1 [--artifacts DIR]
    /usr/bin/python3 e2e.py --list
"""

import argparse
import warnings
import configparser
import datetime
import glob
import hashlib
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
# the AT-SPI bindings on Debian 12 call some of their own functions deprecated
warnings.filterwarnings("ignore", category=DeprecationWarning)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import debianroot  # noqa: E402
from desktop import APP_TITLE, MAIN_TITLE, Desktop, Failure, role_of, wait_for  # noqa: E402
from orcalog import Orca  # noqa: E402

SPACER = " " * 3001
SAMPLE_ROWS = ["2013.08.17 |   jaksj     opis: asd", "2013.09.07 |   jkjk", "2013.09.13 |   aaa"]


# --- the file as the program must write it ------------------------------------------------

def entry(date, title, description=""):
    """The entry line for a film: date "DD.MM.YYYY", the title with its first letter raised."""
    day, month, year = date.split(".")
    return f"{year}.{month}.{day} |  {title[:1].upper()}{title[1:]}{SPACER}opis: {description}"


def list_file(rows):
    """rows: (line, checked) in the order of the file. Windows-1251, CR LF after every line."""
    mask = "".join("1" if checked else "0" for _, checked in rows)
    return "".join(line + "\r\n" for line in [mask] + [line for line, _ in rows]).encode("cp1251")


def expect_file(d, rows, what):
    expect_list(d, list_file(rows), what)


def expect_list(d, want, what):
    """Fails, with both shown, where list.txt does not hold the bytes want."""
    got = d.read_list()
    if got != want:
        raise Failure(f"{what}: list.txt differs\n  want {summarise(want)}\n  got  {summarise(got)}")


def summarise(data):
    """A file's lines with the spacer shortened, so that a difference can be read."""
    text = data.decode("cp1251", errors="replace").replace(SPACER, "<3001 spaces>")
    return repr(text)


class Skip(Exception):
    """The road cannot run here (it needs what this machine does not give)."""


SKIPPED = 77  # the exit code CTest reads as a skipped road


class GiveUp(BaseException):
    """The road's own time is up; a BaseException, so that no polling loop swallows it."""


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- the main window ------------------------------------------------------------------------

# The list is a table of one column, whose rows are check boxes: a screen reader asks a
# table its size at once, and speaks a check box's tick.
LIST_ROLE = "table"
ROW_ROLE = "check box"


class Main:
    """The main window as its user sees it: tool buttons, the list, the status bar."""

    BUTTONS = {  # accessible name = the button's long hint (the information button has none)
        "details": "Показать описание к фильму",
        "add": "Добавить новый фильм",
        "delete": "Удалить выбранный фильм",
        "edit": "Изменить выбранный фильм",
        "search": "Поиск фильма",
        "about": "Информация",
    }

    def __init__(self, d):
        self.d = d
        self.a11y = d.a11y
        self.wid = d.window(MAIN_TITLE)
        self.frame = self.a11y.window(MAIN_TITLE)

    def button(self, which):
        name = self.BUTTONS.get(which, which)
        return self.a11y.find(name=name, within=self.frame,
                              match=lambda n: role_of(n) in ("push button", "check box", "toggle button"))

    def press(self, which):
        self.d.click_at(self.button(which))

    def list(self):
        return self.a11y.find(role=LIST_ROLE, within=self.frame)

    def items(self):
        return self.a11y.find_all(role=ROW_ROLE, within=self.list(), showing=False)

    def rows(self):
        """[(text, checked)] in the order of the list on the screen."""
        return [(i.get_name(), self.a11y.has(i, "checked")) for i in self.items()]

    def selected(self):
        return [n for n, i in enumerate(self.items()) if self.a11y.has(i, "selected")]

    def wait_rows(self, rows, what):
        """rows: (entry line, checked); a row shows its line up to the spacer."""
        want = [(shown(line), checked) for line, checked in rows]
        try:
            wait_for(f"{what}: the list to read {want}", lambda: self.rows() == want)
        except Failure as failure:
            raise Failure(f"{failure}; it reads {self.rows()}") from None

    def item(self, row):
        return self.items()[row]

    def click_check(self, row):
        """A click inside the row's check box."""
        x, y, w, h = self.a11y.extents(self.item(row))
        self.d.click(x + 7, y + h // 2)

    def click_text(self, row):
        """A click on the row's text, well to the right of its check box."""
        x, y, w, h = self.a11y.extents(self.item(row))
        self.d.click(x + 120, y + h // 2)

    def status(self):
        bar = self.a11y.find(role="status bar", within=self.frame)
        # the hints' panel is an alert: a notice there is told as it comes
        labels = self.a11y.find_all(within=bar, match=lambda n: role_of(n) in ("label", *NOTICE_ROLES))
        return [label.get_name() for label in labels]

    def wait_count(self, checked, total):
        want = f" Отмечено: {checked} из {total}"
        wait_for(f"the status bar to read {want!r}", lambda: self.status()[:1] == [want])

    def close(self):
        self.d.close_box(self.wid)

    # the entry panel
    def title_field(self):
        return self.a11y.find(role="text", within=self.frame,
                              match=lambda n: self.a11y.has(n, "editable") and not self.a11y.has(n, "multi-line"))

    def date_field(self):
        return self.a11y.find(role="spin button", within=self.frame)

    def memo(self):
        return self.a11y.find(role="text", within=self.frame,
                              match=lambda n: self.a11y.has(n, "editable") and self.a11y.has(n, "multi-line"))

    def ok1(self, caption):
        return self.a11y.find(role="push button", name=caption, within=self.frame)

    def panel_fields(self):
        return (self.a11y.text(self.title_field()), self.a11y.text(self.date_field()),
                self.a11y.text(self.memo()))

    def wait_panel_closed(self, what):
        wait_for(f"{what}: the entry panel to close",
                 lambda: not self.a11y.find_all(role="spin button", within=self.frame))

    def set_date(self, day_ups=0, month_ups=0, year_ups=0):
        """Steps the date picker's day, month and year with the arrow keys, as a user would."""
        x, y, w, h = self.a11y.extents(self.date_field())
        self.d.click(x + 6, y + h // 2)  # on the day
        for ups in (day_ups, month_ups, year_ups):
            if ups:
                self.d.key(*(["Up"] * ups))
            self.d.key("Tab")  # the next part of the date


def shown(line):
    """What a list row shows of an entry line: the date and the title."""
    return line.split(SPACER)[0].rstrip(" ")


def error_box(d, pattern, what):
    """Waits for the application's error box, checks its caption and text, answers OK."""
    wid = d.window(APP_TITLE)
    box = d.a11y.window(APP_TITLE)
    check(role_of(box) == "alert", f"{what}: the error box is a {role_of(box)}, not an alert")
    texts = [label.get_name() for label in d.a11y.find_all(role="label", within=box)]
    check(any(re.fullmatch(pattern, t) for t in texts), f"{what}: the error box says {texts}, want /{pattern}/")
    d.click_at(d.a11y.find(role="push button", name="OK", within=box))
    wait_for(f"{what}: the error box to close", lambda: wid not in d.windows(APP_TITLE))
    return texts


def close_and_wait(d, main):
    main.close()
    code = d.wait_exit()
    check(code == 0, f"the program ended with exit code {code}")


def start(d):
    d.start()
    return Main(d)


def ended(program, what, timeout=15.0):
    """The exit code of a program that must end by itself."""
    try:
        return program.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end within {timeout:g} s") from None


# --- the roads --------------------------------------------------------------------------------

ROADS = {}


def road(fn):
    ROADS[fn.__name__.removeprefix("road_")] = fn
    return fn


def taking(seconds):
    """A road that needs more than --timeout seconds (its CTest TIMEOUT must allow them too)."""
    def mark(fn):
        fn.seconds = seconds
        return fn
    return mark


@road
def road_nofile(binary, artifacts):
    """No list.txt: the error box, the sample rows; closing writes them with the mask 000."""
    with Desktop(binary, None, artifacts, "nofile") as d:
        d.start()
        path = re.escape(d.list_path)
        error_box(d, rf'Cannot open file "{path}"\. \S.*\.', "start without a list")
        main = Main(d)
        main.wait_rows([(line, False) for line in SAMPLE_ROWS], "start without a list")
        main.wait_count(0, 3)
        close_and_wait(d, main)
        expect_file(d, [(line, False) for line in SAMPLE_ROWS], "the sample rows")


@road
def road_fifo(binary, artifacts):
    """A FIFO as list.txt: the start says it cannot open it instead of hanging on it; the
    close leaves the FIFO as it is, writes the session's list beside it and says where."""
    with Desktop(binary, None, artifacts, "fifo") as d:
        os.mkfifo(d.list_path)
        d.start()
        path = re.escape(d.list_path)
        error_box(d, rf'Cannot open file "{path}"\. Not a regular file\.', "start with a FIFO as the list")
        main = Main(d)
        rows = [(line, False) for line in SAMPLE_ROWS]
        main.wait_rows(rows, "start with a FIFO as the list")
        main.click_check(2)
        main.wait_count(1, 3)
        main.close()
        beside = os.path.join(d.app_dir, "list-unsaved.txt")
        error_box(d, rf'The list file "{path}" was left as it is: it could not be read at start\. '
                     rf'This session\'s list was saved to "{re.escape(beside)}"\.', "the close")
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code}")
        check(stat.S_ISFIFO(os.lstat(d.list_path).st_mode), "list.txt is no longer the FIFO")
        with open(beside, "rb") as f:
            got = f.read()
        want = list_file(rows[:2] + [(rows[2][0], True)])
        check(got == want, f"list-unsaved.txt differs\n  want {summarise(want)}\n  got  {summarise(got)}")


def left_as_it_is(binary, artifacts, name, original, why, rows):
    """A list.txt that the session must not replace: the start's box gives why (a regular
    expression), the list shows rows, and the close leaves the file as it is, writes the
    session's list beside it and says so."""
    with Desktop(binary, original, artifacts, name) as d:
        path, beside = re.escape(d.list_path), os.path.join(d.app_dir, "list-unsaved.txt")
        d.start()
        error_box(d, rf'The list file "{path}" will be left as it is: {why}\. '
                     r"This session's list will be saved beside it\.", "the start")
        main = Main(d)
        main.wait_rows(rows, "the list as loaded")
        main.close()
        error_box(d, rf'The list file "{path}" was left as it is: {why}\. '
                     rf'This session\'s list was saved to "{re.escape(beside)}"\.', "the close")
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code}")
        check(d.read_list() == original, "list.txt was changed")
        with open(beside, "rb") as f:
            got = f.read()
        want = list_file(rows)
        check(got == want, f"list-unsaved.txt differs\n  want {summarise(want)}\n  got  {summarise(got)}")


@road
def road_utf8(binary, artifacts):
    """A list an editor saved as UTF-8, with a byte-order mark: it opens with its Russian
    titles and every mark on its film, and closing writes it back in Windows-1251."""
    rows = [(entry("01.04.2013", "Апрель", "весна"), False), (entry("01.05.2013", "Ёлки"), True)]
    with Desktop(binary, b"\xef\xbb\xbf" + list_file(rows).decode("cp1251").encode("utf-8"), artifacts, "utf8") as d:
        main = start(d)
        main.wait_rows(rows, "the UTF-8 list as loaded")
        main.wait_count(1, 2)
        close_and_wait(d, main)
        expect_file(d, rows, "the UTF-8 list, closed")


@road
def road_utf8outside(binary, artifacts):
    """UTF-8 with characters that Windows-1251 lacks: the start says so, they show as "?",
    and the close keeps the file as it is and writes the session beside it."""
    text = "1\r\n" + entry("01.04.2013", "Токио 東京") + "\r\n"
    left_as_it_is(binary, artifacts, "utf8outside", b"\xef\xbb\xbf" + text.encode("utf-8"),
                  r'it is UTF-8 text with characters that Windows-1251 cannot hold, shown as "\?"',
                  [(entry("01.04.2013", "Токио ??"), True)])


@road
def road_nul(binary, artifacts):
    """A NUL in the middle of list.txt (a crash's block of zeros): the start says where the
    text ends; the films before it open, and the close keeps the file and writes beside it."""
    whole = list_file(THREE)
    second = whole.index(b"\r\n", whole.index(b"\r\n") + 2) + 2  # where the second film's line starts
    at = second + 16  # within its title
    left_as_it_is(binary, artifacts, "nul", whole[:at] + b"\0" * 512 + whole[at:],
                  rf"it is damaged at offset {at} \(line 3\): a NUL byte ends its text there, "
                  r"and nothing after it was read",
                  [THREE[0], (whole[second:at].decode("cp1251"), False)])


THREE = [(entry("01.04.2013", "Апрель", "весна"), True),
         (entry("01.05.2013", "Май"), False),
         (entry("01.06.2014", "Июнь", "лето, жара"), False)]


@road
def road_nomask(binary, artifacts):
    """A list typed in an editor without a mask line: every film opens, unchecked, the
    earliest too, and the close writes them all behind a mask."""
    typed = "".join(line + "\r\n" for line, _ in [THREE[2], THREE[0], THREE[1]]).encode("cp1251")
    rows = [(line, False) for line, _ in THREE]
    with Desktop(binary, typed, artifacts, "nomask") as d:
        main = start(d)
        main.wait_rows(rows, "the list without a mask as loaded")
        main.wait_count(0, 3)
        close_and_wait(d, main)
        expect_file(d, rows, "the list without a mask, closed")


def start_and_tick_second(d):
    """Starts the program on THREE and ticks its second film, as a session's work."""
    main = start(d)
    main.wait_count(1, 3)
    main.click_check(1)
    main.wait_count(2, 3)
    return main


# THREE with its second film ticked
TICKED = [THREE[0], (THREE[1][0], True), THREE[2]]


@road
def road_tick(binary, artifacts):
    """Marks flip with a click in the check box and with Space; a click on the text flips none."""
    with Desktop(binary, list_file(THREE), artifacts, "tick") as d:
        main = start(d)
        main.wait_rows([(line, c) for line, c in THREE], "the list as loaded")
        main.wait_count(1, 3)
        main.click_check(2)
        main.wait_count(2, 3)
        main.click_check(0)
        main.wait_count(1, 3)
        main.click_text(1)
        wait_for("the second row to be selected", lambda: main.selected() == [1])
        check(main.rows()[1][1] is False, "a click on a row's text flipped its mark")
        main.d.key("space")
        main.wait_count(2, 3)
        want = [(THREE[0][0], False), (THREE[1][0], True), (THREE[2][0], True)]
        main.wait_rows(want, "after ticking")
        close_and_wait(d, main)
        expect_file(d, want, "after ticking")


@road
def road_delete(binary, artifacts):
    """The delete button removes the selected film with its mark, and nothing without a selection."""
    with Desktop(binary, list_file([(THREE[0][0], False), (THREE[1][0], True), (THREE[2][0], False)]),
                 artifacts, "delete") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.press("delete")
        main.click_text(1)
        wait_for("the checked row to be selected", lambda: main.selected() == [1])
        # the click came after the press, so the press has been handled: it deleted nothing
        check(len(main.items()) == 3, "the delete button deleted a film with none selected")
        main.press("delete")
        main.wait_count(0, 2)
        check(main.selected() == [], "a row is still selected after its neighbour was deleted")
        main.click_text(0)
        main.press("delete")
        main.wait_rows([(THREE[2][0], False)], "after deleting two films")
        main.wait_count(0, 1)
        close_and_wait(d, main)
        expect_file(d, [(THREE[2][0], False)], "after deleting two films")


@road
def road_savefail(binary, artifacts):
    """A close that cannot write keeps the window and its list, writes the session beside
    the list and says where; the next close saves."""
    rows = [(THREE[0][0], False), (THREE[2][0], False)]
    with Desktop(binary, list_file(rows), artifacts, "savefail") as d:
        main = start(d)
        main.wait_count(0, 2)
        main.click_check(1)
        main.wait_count(1, 2)
        # a directory where the file should be: nothing can be written there, even as root
        os.remove(d.list_path)
        os.mkdir(d.list_path)
        main.close()
        beside = os.path.join(d.app_dir, "list-unsaved.txt")
        error_box(d, rf'Cannot create file "{re.escape(d.list_path)}"\. \S.*\. '
                     rf'This session\'s list was saved to "{re.escape(beside)}"\.', "a close that cannot write")
        check(d.running(), "the program ended although its list was not saved")
        check(d.windows(MAIN_TITLE) == [main.wid], "the main window did not stay open")
        want = [(rows[0][0], False), (rows[1][0], True)]
        main.wait_rows(want, "after the failed save")
        check(read_file(beside) == list_file(want), "list-unsaved.txt is not the session's list")
        os.rmdir(d.list_path)
        close_and_wait(d, main)
        expect_file(d, want, "the second close")
        leftovers = sorted(set(os.listdir(d.app_dir)) - {os.path.basename(d.exe), "list.txt", "list-unsaved.txt"})
        check(not leftovers, f"saving left files behind: {leftovers}")


def make_read_only(path, how):
    """Makes the list read-only: without a write bit, which the program keeps to even as
    root, or immutable (chattr +i), which not even root may replace. False where the file
    system cannot make it so."""
    if how == "no write bit":
        os.chmod(path, 0o444)
        return True
    return subprocess.run(["chattr", how, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


@road
def road_readonlyclose(binary, artifacts):
    """A read-only list: each close says it cannot create the file, writes the session
    beside it under a name of its own and says where, and the window stays; a close that
    fails again with nothing changed since ends the program, the list as it was."""
    with Desktop(binary, None, artifacts, "readonlyclose") as d:
        for how, why in (("no write bit", "Permission denied"), ("+i", "Operation not permitted")):
            for name in os.listdir(d.app_dir):
                if name.startswith("list-unsaved"):
                    os.remove(os.path.join(d.app_dir, name))
            if os.path.exists(d.list_path):
                make_read_only(d.list_path, "-i")
                os.remove(d.list_path)
            d.write_list(list_file(THREE))
            main = start_and_tick_second(d)
            if not make_read_only(d.list_path, how):
                print(f"the file system here cannot make a file {how}: that case is left out")
                close_and_wait(d, main)
                continue
            cannot = rf'Cannot create file "{re.escape(d.list_path)}"\. {why}\. '
            rows = TICKED
            for n, name in enumerate(("list-unsaved.txt", "list-unsaved-2.txt")):
                what = f"{how}, close {n + 1}"
                if n:  # a change since the session went beside: it goes there once more
                    main.click_check(0)
                    rows = [(rows[0][0], not rows[0][1])] + rows[1:]
                    main.wait_rows(rows, f"{what}: the first film unticked")
                main.close()
                beside = os.path.join(d.app_dir, name)
                error_box(d, cannot + rf'This session\'s list was saved to "{re.escape(beside)}"\.', what)
                check(d.running() and d.windows(MAIN_TITLE) == [main.wid], f"{what}: the window did not stay")
                check(read_file(beside) == list_file(rows), f"{what}: {name} is not the session's list")
            main.close()
            code = d.wait_exit()
            check(code == 0, f"{how}: the last close ended the program with exit code {code}")
            check(not d.windows(APP_TITLE), f"{how}: the last close showed a box")
            check(d.read_list() == list_file(THREE), f"{how}: the read-only list was replaced")
            written = sorted(n for n in os.listdir(d.app_dir) if n.startswith("list-unsaved"))
            check(written == ["list-unsaved-2.txt", "list-unsaved.txt"], f"{how}: the session went to {written}")
        make_read_only(d.list_path, "-i")  # so that the desktop's folder can go


WARNING = "Необходимо заполнить это поле"


@road
def road_add(binary, artifacts):
    """Two films typed into the entry panel go in by date, unchecked; one is ticked."""
    may = entry("01.05.2013", "Май")
    with Desktop(binary, list_file([(may, True)]), artifacts, "add") as d:
        main = start(d)
        main.wait_count(1, 1)
        main.press("add")
        check(main.panel_fields() == ("", "1 января 2013 г.", ""),
              f"the entry panel opens with {main.panel_fields()}")
        # no title: the warning, and nothing added
        d.click_at(main.ok1("Добавить"))
        d.a11y.find(name=WARNING, within=main.frame, match=is_notice)
        d.fill(main.title_field(), "матрица")
        wait_for("the warning to go once a title is typed",
                 lambda: not d.a11y.find_all(name=WARNING, within=main.frame, match=is_notice))
        main.set_date(day_ups=16, month_ups=7)
        wait_for("the date to read 17 August 2013",
                 lambda: d.a11y.text(main.date_field()) == "17 августа 2013 г.")
        d.fill(main.memo(), "x")
        d.click_at(main.ok1("Добавить"))
        main.wait_panel_closed("the first film")
        matrix = entry("17.08.2013", "матрица", "x")
        main.wait_rows([(may, True), (matrix, False)], "the first film")
        main.wait_count(1, 2)

        # the panel was reset: a second film on the designed date
        main.press("add")
        check(main.panel_fields() == ("", "1 января 2013 г.", ""),
              f"the entry panel opens again with {main.panel_fields()}")
        d.fill(main.title_field(), "ёлки")
        d.fill(main.memo(), "Про Новый год, 2-я часть")
        d.click_at(main.ok1("Добавить"))
        main.wait_panel_closed("the second film")
        trees = entry("01.01.2013", "ёлки", "Про Новый год, 2-я часть")
        main.wait_rows([(trees, False), (may, True), (matrix, False)], "the second film")

        main.click_check(2)
        main.wait_count(2, 3)
        close_and_wait(d, main)
        expect_file(d, [(trees, False), (may, True), (matrix, True)], "two films added, one ticked")


@road
def road_edit(binary, artifacts):
    """An edit that moves a film's date out of order keeps its mark on it, in the file too."""
    april = (entry("01.04.2013", "Апрель", "весна"), True)
    may = (entry("01.05.2013", "Май"), False)
    june = (entry("01.06.2014", "Июнь", "лето, жара"), False)
    with Desktop(binary, list_file([april, may, june]), artifacts, "edit") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_text(0)
        main.press("edit")
        wait_for("the panel to show the selected film",
                 lambda: main.panel_fields() == ("Апрель", "1 апреля 2013 г.", "весна"))
        main.set_date(year_ups=2)
        wait_for("the date to read 1 April 2015", lambda: d.a11y.text(main.date_field()) == "1 апреля 2015 г.")
        d.click_at(main.ok1("Изменить"))
        main.wait_panel_closed("the edit")
        april_2015 = entry("01.04.2015", "Апрель", "весна")
        # in place until the next start, with its mark
        main.wait_rows([(april_2015, True), may, june], "after the edit")
        main.click_check(1)
        main.wait_count(2, 3)
        close_and_wait(d, main)
        want = [(may[0], True), june, (april_2015, True)]
        expect_file(d, want, "after the edit")

        d.start()
        main = Main(d)
        main.wait_rows(want, "the next start")
        main.wait_count(2, 3)
        close_and_wait(d, main)
        expect_file(d, want, "after the next start")


def built_tool(name):
    """The build directory and CMake's tools, which CTest hands over in the environment."""
    value = os.environ.get(name)
    if not value:
        raise Failure(f"{name} is not set: run this road through CTest")
    return value


def cache_value(build, name):
    """A variable of the build's CMake cache."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        found = re.search(rf"^{re.escape(name)}:[A-Z]+=(.*)$", f.read(), re.M)
    check(found, f"the build's CMake cache has no {name}")
    return found.group(1)


def run_tool(argv, what, timeout=60, env=None):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                          env=env)
    if done.returncode != 0:
        raise Failure(f"{what} failed ({done.returncode}):\n{done.stdout}")


DESKTOP_ID = "org.example.Films"


def desktop_exec(value):
    """The command line of a desktop entry's Exec value, by the entry's rules: the value's
    own escapes undone, then split at blanks outside double quotes, where a backslash
    escapes ", `, $ and itself; %% is a per cent sign."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), value)
    argv, word, quoted, i = [], None, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
            word, i = (word or "") + value[i + 1], i + 2
            continue
        if c == '"':
            quoted, word = not quoted, word or ""
        elif c == " " and not quoted:
            if word is not None:
                argv.append(word)
            word = None
        elif c == "%" and value[i + 1:i + 2] == "%":
            word, i = (word or "") + "%", i + 1
        else:
            word = (word or "") + c
        i += 1
    if word is not None:
        argv.append(word)
    return argv


def readme_commands(after):
    """The first shell block of the README after the words given."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md"),
              encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape(after) + r".*?```sh\n(.*?)```", text, re.S)
    check(found, f"the README has no commands after {after!r}")
    return found.group(1)


def menu_entry(path, exe):
    """The desktop entry's fields and the command line it starts, which must be exe's."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    fields = parser["Desktop Entry"]
    check(fields.get("Name") == "Films" and fields.get("Name[ru]") == MAIN_TITLE
          and fields.get("Icon") == DESKTOP_ID and fields.get("StartupWMClass") == DESKTOP_ID,
          f"the desktop entry is {dict(fields)}")
    argv = desktop_exec(fields.get("Exec", ""))
    check(argv == [exe], f"the desktop entry starts {argv}, want [{exe!r}]")
    return fields, argv


@road
def road_install(binary, artifacts):
    """Installed as the README says into a fresh home: the menu entry starts the installed
    program by its path, with no ~/.local/bin on PATH; the list goes to the data folder; a
    second start brings the first window to the front; both validators pass."""
    build = built_tool("E2E_BUILD_DIR")
    for tool in ("desktop-file-validate", "appstreamcli"):
        check(shutil.which(tool), f"{tool} is missing: scripts/install-deps.sh installs it")
    # characters in the home that the entry must quote and escape
    with tempfile.TemporaryDirectory(prefix='films home "$`%') as home:
        prefix = os.path.join(home, ".local")
        run_tool([built_tool("E2E_CMAKE"), "--install", build, "--prefix", prefix], "cmake --install")
        # the list of what this install wrote, before another install from the tree replaces it
        readme_build = os.path.join(home, "tree", "build")
        os.makedirs(readme_build)
        shutil.copy(os.path.join(build, "install_manifest.txt"), readme_build)
        exe = os.path.join(prefix, "bin", "films")
        entry_path = os.path.join(prefix, "share", "applications", DESKTOP_ID + ".desktop")
        metainfo = os.path.join(prefix, "share", "metainfo", DESKTOP_ID + ".metainfo.xml")
        icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", DESKTOP_ID + ".svg")
        for path in (exe, entry_path, metainfo, icon, os.path.join(prefix, "share", "doc", "films", "LICENSE"),
                     os.path.join(prefix, "share", "man", "man1", "films.1.gz")):
            check(os.path.isfile(path), f"{os.path.relpath(path, home)} was not installed")
        check(sorted(os.listdir(os.path.dirname(exe))) == ["films"],
              f"the prefix's bin holds {os.listdir(os.path.dirname(exe))}, want the installed program alone")
        with open(icon, "rb") as f:
            check(b"<svg" in f.read(), "the installed icon is not an SVG picture")
        run_tool(["desktop-file-validate", entry_path], "desktop-file-validate")
        run_tool(["appstreamcli", "validate", "--no-net", metainfo], "appstreamcli validate")
        published = re.escape(cache_value(build, "FILMS_SCREENSHOTS").rstrip("/"))
        with open(metainfo, encoding="utf-8") as f:
            images = re.findall(rf"<image>{published}/([^<]+)</image>", f.read())
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        check(images and all(os.path.isfile(os.path.join(source, image)) for image in images),
              f"the metainfo's screenshots {images} are not the README's pictures")

        fields, argv = menu_entry(entry_path, exe)

        with Desktop(exe, None, artifacts, "install", copy=False) as d:
            # a menu's environment: the fresh home, a PATH without the prefix's bin
            d.env.update(HOME=home, PATH="/usr/bin:/bin")
            d.env.pop("XDG_DATA_HOME", None)
            d.list_path = os.path.join(home, ".local", "share", DESKTOP_ID, "list.txt")
            d.start(argv=argv, cwd=home)
            d.window(APP_TITLE)
            # a second start while the first one's error box is open shows that box
            code = ended(d.launch(argv, cwd=home), "a start during the error box")
            check(code == 0, f"a start during the error box ended with exit code {code}")
            check(len(d.windows(APP_TITLE)) == 1 and not d.windows(MAIN_TITLE),
                  "a start during the error box opened a window of its own")
            error_box(d, rf'Cannot open file "{re.escape(d.list_path)}"\. \S.*\.', "the first start")
            main = Main(d)
            instance, wm_class = d.wm_class(main.wid)
            check(wm_class == fields.get("StartupWMClass") and instance == "films",
                  f"the main window's WM_CLASS is {(instance, wm_class)}")
            main.wait_count(0, 3)
            main.click_check(0)
            main.wait_count(1, 3)

            cover = d.cover(main.wid)
            second = d.launch(argv, cwd=home)
            code = ended(second, "the second start")
            check(code == 0, f"the second start ended with exit code {code}")
            wait_for("the first window to come to the front", lambda: d.in_front(main.wid, cover))
            check(d.windows(MAIN_TITLE) == [main.wid], "the second start opened a window of its own")

            close_and_wait(d, main)
            expect_file(d, [(SAMPLE_ROWS[0], True)] + [(line, False) for line in SAMPLE_ROWS[1:]],
                        "the installed program's list")
            check(sorted(os.listdir(os.path.dirname(exe))) == ["films"], "the installed program wrote beside itself")

        # the README's uninstall, word for word, from a tree whose build/ made this install;
        # the user's list stays, and so do the prefix and a folder of the user's own in it
        os.makedirs(os.path.join(prefix, "share", "fonts"))
        uninstall = readme_commands("To uninstall")
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", uninstall], cwd=os.path.dirname(readme_build),
                              env=dict(os.environ, HOME=home), capture_output=True, text=True)
        check(done.returncode == 0, f"the README's uninstall failed ({done.returncode}):\n{done.stderr}")
        left = sorted(os.path.relpath(os.path.join(top, name), prefix)
                      for top, folders, names in os.walk(prefix) for name in folders + names)
        want = ["share", "share/fonts", f"share/{DESKTOP_ID}", f"share/{DESKTOP_ID}/list.txt"]
        check(left == want, f"the README's uninstall left {left} in the prefix, want {want}")


@road
def road_latefocus(binary, artifacts):
    """A second start brings the first window to the front and gives it the keyboard even
    when another window took the focus well after the first window's last event, and the
    second start sends nothing to the display: under load the handover reaches the first
    program before any event of the second start's own does, so only the handover may
    decide it. Each start hands over in turn, so one that happens to win the race with
    the covering window's focus does not hide the ones that lose it."""
    with Desktop(binary, list_file(THREE), artifacts, "latefocus") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_check(1)
        main.wait_count(2, 3)
        for attempt in range(3):
            cover = d.cover(main.wid, focus_after=0.05)
            display = d.env["QT_QPA_PLATFORM"]
            d.env["QT_QPA_PLATFORM"] = "offscreen"
            try:
                second = d.launch([d.exe])
            finally:
                d.env["QT_QPA_PLATFORM"] = display
            code = ended(second, "the second start")
            check(code == 0, f"the second start ended with exit code {code}")
            wait_for(f"the first window to come to the front (start {attempt + 2})",
                     lambda: d.in_front(main.wid, cover))
            check(d.windows(MAIN_TITLE) == [main.wid], "the second start opened a window of its own")
        close_and_wait(d, main)
        expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the list after the second starts")


@road
def road_onewindow(binary, artifacts):
    """A second start on the same list raises the first window and leaves the file alone;
    a start on another list gets its own window; a killed copy does not stop the next."""
    with Desktop(binary, list_file(THREE), artifacts, "onewindow") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_check(1)
        main.wait_count(2, 3)
        cover = d.cover(main.wid)
        before = os.stat(d.list_path)
        second = d.launch([d.exe])
        code = ended(second, "the second start")
        check(code == 0, f"the second start ended with exit code {code}")
        wait_for("the first window to come to the front", lambda: d.in_front(main.wid, cover))
        check(d.windows(MAIN_TITLE) == [main.wid], "the second start opened a window of its own")
        after = os.stat(d.list_path)
        check((after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns),
              "the second start touched list.txt")

        # the same program beside another list is another list's window
        other_dir = os.path.join(d.root, "other")
        os.mkdir(other_dir)
        shutil.copy2(d.exe, other_dir)
        with open(os.path.join(other_dir, "list.txt"), "wb") as f:
            f.write(list_file(THREE[:1]))
        other = d.launch([os.path.join(other_dir, os.path.basename(d.exe))])
        wait_for("a window for the other list", lambda: len(d.windows(MAIN_TITLE)) == 2)
        other_wid = next(w for w in d.windows(MAIN_TITLE) if w != main.wid)
        d.close_box(other_wid)
        check(ended(other, "the other list's program") == 0, "the other list's program did not end well")

        close_and_wait(d, main)
        saved = [THREE[0], (THREE[1][0], True), THREE[2]]
        expect_file(d, saved, "the first copy's changes")

        # a copy that dies holding the list (SIGKILL: no clean-up at all)
        d.start()
        Main(d).wait_count(2, 3)
        d.program.kill()
        d.wait_exit()
        main = start(d)
        main.wait_rows(saved, "the start after a killed copy")
        main.click_check(0)
        main.wait_count(1, 3)
        close_and_wait(d, main)
        expect_file(d, [(THREE[0][0], False), (THREE[1][0], True), THREE[2]], "the start after a killed copy")


@road
def road_nolock(binary, artifacts):
    """Where no lock can be had, a box says so before the list is opened, and the window
    comes: a pipe or a link to /dev/zero where the lock goes is neither waited on nor
    followed, and a cache folder that cannot be made is named."""
    with Desktop(binary, list_file(THREE), artifacts, "nolock") as d:
        # a first start leaves its lock file behind, free, in the runtime folder
        main = start(d)
        main.wait_count(1, 3)
        close_and_wait(d, main)
        locks = glob.glob(os.path.join(d.runtime_dir, "films-*.lock"))
        check(len(locks) == 1, f"the runtime folder holds the locks {locks}, want one")
        lock = locks[0]
        listed = rf'No lock keeps a second window of the program from opening the list "{re.escape(d.list_path)}"\. '
        home = os.path.join(d.root, "home-file")
        with open(home, "wb"):
            pass
        cache = os.path.join(home, "cache")
        for what, plant, reason in [
                ("a pipe", os.mkfifo, rf'"{re.escape(lock)}" is not a file of the user\'s own\.'),
                ("a link to /dev/zero", lambda path: os.symlink("/dev/zero", path),
                 rf'Cannot open file "{re.escape(lock)}"\. \S.*\.'),
                ("no runtime folder and no cache folder", None,
                 rf'Cannot create folder "{re.escape(cache)}/org\.example\.Films/locks"\. \S.*\.')]:
            if plant is None:
                d.env.pop("XDG_RUNTIME_DIR")
                d.env["XDG_CACHE_HOME"] = cache
            else:
                os.unlink(lock)
                plant(lock)
            d.start()
            error_box(d, listed + reason, what)
            main = Main(d)
            main.wait_count(1, 3)
            close_and_wait(d, main)
        expect_file(d, THREE, "the list after the starts without a lock")


@road
def road_nonutf8dir(binary, artifacts):
    """A program directory named in Windows-1251 (not valid UTF-8) still finds its list."""
    with Desktop(binary, None, artifacts, "nonutf8dir") as d:
        folder = os.path.join(d.root, os.fsdecode("Мои фильмы".encode("cp1251")))
        os.mkdir(folder)
        exe = os.path.join(folder, os.path.basename(binary))
        shutil.copy2(binary, exe)
        d.list_path = os.path.join(folder, "list.txt")
        d.write_list(list_file(THREE))
        d.start(argv=[exe])
        main = Main(d)
        main.wait_rows(THREE, "the list in the Windows-1251 folder")
        main.click_check(2)
        main.wait_count(2, 3)
        close_and_wait(d, main)
        expect_file(d, [THREE[0], THREE[1], (THREE[2][0], True)], "the list in the Windows-1251 folder")
        check(sorted(os.listdir(folder)) == sorted([os.path.basename(exe), "list.txt"]),
              f"the folder holds {os.listdir(folder)}")


@road
def road_nodir(binary, artifacts):
    """A program that cannot learn its own directory (a path longer than the system gives
    out) says so and ends, writing no list anywhere."""
    with Desktop(binary, None, artifacts, "nodir") as d:
        # each step is short, the whole path far beyond PATH_MAX
        step = "d" * 200
        fd = os.open(d.root, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(25):
            os.mkdir(step, dir_fd=fd)
            inner = os.open(step, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        name = os.path.basename(binary)
        with open(binary, "rb") as source:
            target = os.open(name, os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=fd)
            with os.fdopen(target, "wb") as f:
                shutil.copyfileobj(source, f)
        os.close(fd)
        walk = f"import os\nfor _ in range(25): os.chdir({step!r})\nos.execv({'./' + name!r}, [{name!r}])"
        d.start(argv=[sys.executable, "-c", walk])
        error_box(d, r"Cannot find the directory of the program, where list\.txt is kept\. \S.*\.",
                  "a program without its directory")
        code = d.wait_exit()
        check(code == 1, f"the program ended with exit code {code}, want 1")
        check(not os.path.exists(os.path.join(d.root, "list.txt")), "a list was written in the start directory")


@road
def road_package(binary, artifacts):
    """The CPack archive runs where it is unpacked and keeps its list beside the program."""
    build = built_tool("E2E_BUILD_DIR")
    with tempfile.TemporaryDirectory(prefix="films-package-") as work:
        run_tool([built_tool("E2E_CPACK"), "-G", "TGZ", "--config", os.path.join(build, "CPackConfig.cmake"),
                  "-B", work], "cpack")
        archives = glob.glob(os.path.join(work, "*.tar.gz"))
        check(len(archives) == 1, f"cpack made {archives}, want one .tar.gz")
        unpacked = os.path.join(work, "unpacked")
        with tarfile.open(archives[0]) as archive:
            # the archive is our own; newer Pythons want to be told that its modes are fine
            options = {"filter": "tar"} if hasattr(tarfile, "tar_filter") else {}
            archive.extractall(unpacked, **options)
        found = glob.glob(os.path.join(unpacked, "*", "bin", os.path.basename(binary)))
        check(len(found) == 1, f"the archive holds {found}, want one program under <dir>/bin")
        with Desktop(found[0], list_file(THREE), artifacts, "package", copy=False) as d:
            close_and_wait(d, start_and_tick_second(d))
            expect_file(d, TICKED, "the unpacked program")


PACKAGE = "films"
PACKAGE_FILES = ["/usr/bin/films", f"/usr/share/applications/{DESKTOP_ID}.desktop",
                 f"/usr/share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
                 f"/usr/share/metainfo/{DESKTOP_ID}.metainfo.xml",
                 "/usr/share/man/man1/films.1.gz",
                 "/usr/share/doc/films/copyright", "/usr/share/doc/films/changelog.gz",
                 "/usr/share/lintian/overrides/films"]
# the name of a Qt translation catalogue in a program's resources (rcc keeps the names in
# UTF-16, big-endian, whether or not it compresses the files)
QM_NAME = re.compile(rb"((?:\x00[A-Za-z0-9_@-])+)\x00\.\x00q\x00m")


def built_package():
    """The .deb that scripts/deb.sh made for these roads (the debian_package fixture)."""
    debs = glob.glob(os.path.join(built_tool("E2E_DEB_DIR"), "*.deb"))
    check(len(debs) == 1, f"scripts/deb.sh made {debs}, want one .deb")
    return debs[0]


def deb822(text):
    """The paragraphs of a Debian control-style file: [{field: value}], a continued
    value's lines joined with newlines, without their leading blank."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t") and name is not None:
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


@road
def road_debpackage(binary, artifacts):
    """The Debian package as a packager checks it: its control fields, what it holds, a
    copyright file that names every work in it with its licence's text, and the program
    built hardened, stripped and without a path of its own to search for libraries;
    lintian finds no error, no warning and no hardening fault."""
    deb = built_package()
    check(shutil.which("lintian"), "lintian is missing: scripts/install-deps.sh installs it")
    control = subprocess.run(["dpkg-deb", "--field", deb], check=True, capture_output=True, text=True).stdout
    fields = deb822(control)[0]
    depends = {d.split()[0] for d in fields.get("Depends", "").split(", ")}
    # Qt's packages as this release names them (libqt6core6t64 on Debian 13)
    qt = {line.split(":")[0] for line in subprocess.run(
        ["dpkg-query", "-S", "*/libQt6Core.so.6", "*/libQt6Widgets.so.6"],
        check=True, capture_output=True, text=True).stdout.splitlines()}
    check(fields.get("Package") == PACKAGE and fields.get("Section") == "utils"
          and fields.get("Maintainer") == cache_value(built_tool("E2E_BUILD_DIR"), "FILMS_MAINTAINER")
          and qt | {"libc6", "fonts-liberation", "fonts-dejavu-core"} <= depends and len(qt) == 2,
          f"the package's control fields are {fields}")

    with tempfile.TemporaryDirectory(prefix="films-debpackage-") as work:
        run_tool(["dpkg-deb", "--extract", deb, work], "dpkg-deb --extract")
        files = sorted("/" + os.path.relpath(os.path.join(top, name), work)
                       for top, _, names in os.walk(work) for name in names)
        check(files == sorted(PACKAGE_FILES), f"the package holds {files}, want {sorted(PACKAGE_FILES)}")

        program = os.path.join(work, PACKAGE_FILES[0].lstrip("/"))
        with open(os.path.join(work, "usr/share/doc/films/copyright"), encoding="utf-8") as f:
            header, *paragraphs = deb822(f.read())
        check(header.get("Format", "").startswith("https://www.debian.org/doc/packaging-manuals/copyright-format/"),
              f"the copyright file's header is {header}")
        licensed = {p["Files"]: p.get("License", "").split("\n")[0] for p in paragraphs if "Files" in p}
        texts = {p["License"].split("\n")[0] for p in paragraphs if "\n" in p.get("License", "")}
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE"),
                  encoding="utf-8") as f:
            licence = f.read()
        own = next((p["License"] for p in paragraphs if p.get("Files") == "*"), "")
        check(own.split("\n")[0] == "Expat"
              and own.split("\n", 1)[-1].replace("\n.\n", "\n\n") == licence.strip("\n"),
              f"the copyright file's paragraph for the program's own files is {own!r}, not LICENSE")
        with open(program, "rb") as f:
            catalogues = {name.decode("utf-16-be") + ".qm" for name in QM_NAME.findall(f.read())}
        check("qtbase_ru.qm" in catalogues, f"{PACKAGE_FILES[0]} holds the catalogues {catalogues}, not Qt's Russian")
        unnamed = catalogues - set(licensed)
        check(not unnamed, f"{PACKAGE_FILES[0]} holds the catalogues {unnamed}, which the copyright file does not name")
        check(licensed["qtbase_ru.qm"] == "GPL-3 with Qt-1.0 exception",
              f"the copyright file gives Qt's Russian catalogue the licence {licensed['qtbase_ru.qm']}")
        check(set(licensed.values()) <= texts, f"the copyright file names the licences {set(licensed.values())}"
                                               f" but gives the text of {texts} only")

        headers = subprocess.run(["readelf", "--wide", "--file-header", "--program-headers", "--dynamic",
                                  "--section-headers", "--dyn-syms", program],
                                 check=True, capture_output=True, text=True).stdout
        for what, present in [("built as a position-independent executable",
                               re.search(r"Type:\s+DYN", headers) and re.search(r"FLAGS_1.*\bPIE\b", headers)),
                              ("its relocations read-only after start (RELRO)", "GNU_RELRO" in headers),
                              ("bound at start (BIND_NOW)", re.search(r"\(FLAGS\).*\bBIND_NOW\b", headers)
                               or re.search(r"FLAGS_1.*\bNOW\b", headers)),
                              ("built with the stack protector", "__stack_chk_fail" in headers),
                              ("stripped", not re.search(r"\]\s+\.symtab\s", headers)),
                              ("free of a library path of its own",
                               "(RPATH)" not in headers and "(RUNPATH)" not in headers)]:
            check(present, f"{PACKAGE_FILES[0]} is not {what} (readelf)")

    # the README's staging for a distribution's package, word for word, stages what the
    # package holds
    with tempfile.TemporaryDirectory(prefix="films-stage-") as tree:
        os.symlink(built_tool("E2E_BUILD_DIR"), os.path.join(tree, "build"))
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", readme_commands("A distribution's package stages")],
                              cwd=tree, capture_output=True, text=True)
        check(done.returncode == 0, f"the README's staging failed ({done.returncode}):\n{done.stdout}{done.stderr}")
        stage = os.path.join(tree, "stage")
        staged = sorted("/" + os.path.relpath(os.path.join(top, name), stage)
                        for top, _, names in os.walk(stage) for name in names)
        check(staged == sorted(PACKAGE_FILES), f"the README's staging made {staged}, want {sorted(PACKAGE_FILES)}")

    linted = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", deb],
                            capture_output=True, text=True)
    print(linted.stdout, end="")  # the pedantic and informational tags, for the record
    check(linted.returncode == 0, f"lintian finds errors or warnings:\n{linted.stdout}{linted.stderr}")
    hardening = [line for line in linted.stdout.splitlines() if ": hardening-" in line]
    check(not hardening, "lintian finds the program not hardened:\n" + "\n".join(hardening))


@road
@taking(1700)
def road_debian(binary, artifacts):
    """The Debian package as its user meets it, on a fresh minimal Debian of the machine's
    own release that the road throws away after (the machine's own packages stay as they
    are): apt installs it with what it depends on, its menu entry starts the installed
    program, whose boxes and windows are in a proportional font with only the package's
    fonts there, and which keeps its list in the user's data folder; apt's removal leaves
    nothing of it behind.
    Making the root and mounting it need root."""
    if os.geteuid() != 0:
        raise Skip("making a Debian root and mounting it needs root")
    deb = built_package()
    suite = debianroot.this_release()
    if suite not in debianroot.RELEASES:
        raise Skip(f"no Debian root is made for this release ({suite or 'unknown'})")
    mirror = debianroot.debian_mirror()
    debianroot.private_mounts()
    lower = debianroot.debian_root(suite, mirror)
    with tempfile.TemporaryDirectory(prefix="films-debian-") as work, debianroot.ThrowawayRoot(lower, work) as root:
        before = root.packages()
        check(PACKAGE not in before, f"the cached root {lower} has {PACKAGE} installed")
        inside_deb = "/tmp/" + os.path.basename(deb)
        shutil.copyfile(deb, root.inside(inside_deb))
        # roots of other runs download into the same kept packages: one at a time
        with root.apt_lock():
            root.run(["apt-get", "-q", "update"], "apt-get update")
            root.run(["apt-get", "-y", "-q", "install", "--no-install-recommends", inside_deb], "apt-get install")
        check(PACKAGE in root.packages(), f"apt did not install {PACKAGE}")
        listed = root.run(["dpkg-query", "-L", PACKAGE], "dpkg-query -L").split("\n")
        files = sorted(p for p in listed if os.path.isfile(root.inside(p)))
        check(files == sorted(PACKAGE_FILES), f"the package installed {files}, want {sorted(PACKAGE_FILES)}")

        # the font the boxes ask for, as the root's own fontconfig answers (the host's
        # fc-match, run there)
        shutil.copy2(shutil.which("fc-match"), root.inside("/tmp/fc-match"))
        for family in ("sans-serif", "Arial"):
            found = root.run(["/tmp/fc-match", "--format", "%{family[0]}|%{spacing:-0}", family], "fc-match")
            name, spacing = found.rsplit("|", 1)
            check(spacing == "0", f'"{family}" is {name}, a font of fixed width ({spacing}), on the fresh root')

        _, argv = menu_entry(root.inside(PACKAGE_FILES[1]), PACKAGE_FILES[0])
        home = "/home/films"
        os.makedirs(root.inside(home))
        list_path = f"{home}/.local/share/{DESKTOP_ID}/list.txt"

        def in_root():
            root.enter()
            os.chdir(home)

        with Desktop(root.inside(PACKAGE_FILES[0]), None, artifacts, "debian", copy=False) as d:
            root.bind(d.root)  # the buses' sockets; X is reached through its abstract socket
            d.env.update(HOME=home, PATH="/usr/bin:/bin")
            d.list_path = root.inside(list_path)
            d.start(argv=argv, in_child=in_root)
            error_box(d, rf'Cannot open file "{re.escape(list_path)}"\. \S.*\.', "the first start")
            main = Main(d)
            main.wait_count(0, 3)
            main.click_check(2)
            main.wait_count(1, 3)
            close_and_wait(d, main)
            expect_file(d, [(line, i == 2) for i, line in enumerate(SAMPLE_ROWS)], "the packaged program's list")

        root.run(["apt-get", "-y", "-q", "remove", PACKAGE], "apt-get remove")
        left = [p for p in PACKAGE_FILES + ["/usr/share/doc/films"] if os.path.lexists(root.inside(p))]
        check(not left, f"the removed package left {left}")
        known = subprocess.run(["dpkg-query", "-W", PACKAGE], preexec_fn=root.enter, env=root.ENV,
                               capture_output=True).returncode == 0
        check(not known, f"dpkg still knows {PACKAGE} after its removal")
        # what the package brought goes, also where the root recommends it (Debian 13's
        # libc6 recommends libidn2-0, which its minbase leaves out and Qt brings)
        root.run(["apt-get", "-y", "-q", "-o", "APT::AutoRemove::RecommendsImportant=false",
                  "-o", "APT::AutoRemove::SuggestsImportant=false", "autoremove"], "apt-get autoremove")
        check(root.packages() == before, f"the removals left the packages {sorted(root.packages() - before)}"
                                         f" and took {sorted(before - root.packages())}")


NOT_FOUND = "Поиск не дал никакого результата."


@road
def road_search(binary, artifacts):
    """The search window selects, press by press, each film whose title begins with the text."""
    april = (entry("01.04.2013", "Апрель"), False)
    matrix = (entry("17.08.2013", "Матрица", "x"), True)
    master = (entry("01.09.2013", "Мастер"), False)
    june = (entry("01.06.2014", "Июнь"), False)
    with Desktop(binary, list_file([april, matrix, master, june]), artifacts, "search") as d:
        a11y = d.a11y
        main = start(d)
        main.wait_count(1, 4)
        main.press("search")
        d.window("Найти")
        search = a11y.window("Найти")

        def find_button():
            return a11y.find(role="push button", name="Найти дальше", within=search)

        def find_enabled():
            return a11y.has(find_button(), "enabled")

        def not_found_shown():
            return bool(a11y.find_all(name=NOT_FOUND, within=search, match=is_notice))

        check(not find_enabled(), "the find button is enabled before anything was typed")
        # the text field is first in the tab order: typing goes there at once
        d.type("x")  # a key of the keyboard map: no spare key code, nothing to lose
        edit = a11y.find(role="text", within=search)
        wait_for("the typed text to go into the search field", lambda: a11y.text(edit) != "")
        d.fill(edit, "ма")
        wait_for("the find button to be enabled", find_enabled)
        d.click_at(find_button())
        wait_for("the first match to be selected", lambda: main.selected() == [1])
        d.click_at(find_button())
        wait_for("the second match to be selected", lambda: main.selected() == [2])
        d.click_at(find_button())
        wait_for("the find button to turn grey after the last match", lambda: not find_enabled())
        check(main.selected() == [2] and not not_found_shown(),
              "after the last match the selection moved or the message showed")

        # what the search selected is the list's selection: the delete button takes it
        main.press("delete")
        main.wait_rows([april, matrix, june], "after deleting the film found")

        d.fill(edit, "маш")
        wait_for("the find button to be enabled again", find_enabled)
        d.click_at(find_button())
        wait_for("the message that nothing was found", not_found_shown)
        check(not find_enabled(), "the find button stays enabled after a search that found nothing")
        selections = [a11y.Atspi.Text.get_selection(edit, i) for i in range(a11y.Atspi.Text.get_n_selections(edit))]
        check([(r.start_offset, r.end_offset) for r in selections] == [(0, 3)],
              "the search text is not selected after a search that found nothing")

        main.press("search")
        # a click after the press: once it has selected, the press has been handled
        main.click_text(0)
        wait_for("the click after the second press to select", lambda: main.selected() == [0])
        check(len(d.windows("Найти")) == 1, "a second press opened a second search window")
        d.close_box(d.window("Найти"))
        d.window_gone("Найти")
        main.press("search")
        search = a11y.window("Найти")
        edit = a11y.find(role="text", within=search)
        check(a11y.text(edit) == "" and not find_enabled() and not not_found_shown(),
              "the search window does not open afresh after its close box")
        d.click_at(a11y.find(role="push button", name="Отмена", within=search))
        d.window_gone("Найти")

        close_and_wait(d, main)
        expect_file(d, [april, matrix, june], "after searching")


def pane_text(d, main):
    """The details pane's text, or None while the pane is hidden."""
    panes = d.a11y.find_all(role="text", within=main.frame,
                            match=lambda n: d.a11y.has(n, "read-only") and d.a11y.has(n, "multi-line"))
    return d.a11y.text(panes[0]).replace("\u2029", "\n") if panes else None


@road
def road_details(binary, artifacts):
    """The details pane opens and closes from its button and shows the film clicked."""
    matrix = (entry("17.08.2013", "Матрица", "Нео выбирает красную таблетку"), False)
    june = (entry("01.06.2014", "Июнь"), True)
    with Desktop(binary, list_file([matrix, june]), artifacts, "details") as d:
        main = start(d)
        main.wait_count(1, 2)
        main.press("details")
        wait_for("the pane to ask for a film", lambda: pane_text(d, main) == "Выберите фильм из списка...")
        hide = main.button("Скрыть описание к фильму")  # the button now says what it will do
        main.click_text(0)
        want = "Матрица\nДата релиза на DVD: 17.08.2013\nНео выбирает красную таблетку"
        wait_for("the pane to show the film", lambda: pane_text(d, main) == want)
        main.click_text(1)
        wait_for("the pane to show the second film",
                 lambda: pane_text(d, main) == "Июнь\nДата релиза на DVD: 01.06.2014\n")
        d.click_at(hide)
        wait_for("the pane to close", lambda: pane_text(d, main) is None)
        main.button("details")
        close_and_wait(d, main)
        expect_file(d, [matrix, june], "after looking at the details")


@road
def road_about(binary, artifacts):
    """The information window is modal and its OK answers Enter."""
    films = [(entry("17.08.2013", "Матрица", "x"), False), (entry("01.06.2014", "Июнь"), True)]
    with Desktop(binary, list_file(films), artifacts, "about") as d:
        main = start(d)
        main.wait_count(1, 2)
        main.click_text(0)
        wait_for("the first film to be selected", lambda: main.selected() == [0])
        main.press("about")
        d.window("Информация")
        about = d.a11y.window("Информация")
        d.a11y.find(role="push button", name="OK", within=about)
        d.a11y.find(role="label", name="Зорвель", within=about)
        # while it is open the main window takes no input
        main.press("delete")
        d.key("Return")
        d.window_gone("Информация")
        # Return came after the press and has been handled: so has the press, which deleted nothing
        check(len(main.items()) == 2, "the main window took a press while the information window was open")
        main.wait_count(1, 2)
        # and the main window takes input again
        main.press("about")
        d.window("Информация")
        d.click_at(d.a11y.find(role="push button", name="OK", within=d.a11y.window("Информация")))
        d.window_gone("Информация")
        main.press("delete")
        main.wait_count(1, 1)
        close_and_wait(d, main)
        expect_file(d, films[1:], "after the information window")


@road
def road_qttexts(binary, artifacts):
    """Qt's own texts speak Russian, as the program hands them to assistive technology:
    the descriptions of its buttons' actions. (Qt's menus, the other such texts, are
    popups, which its accessibility tree leaves out; tst_unit3 reads one.)"""
    with Desktop(binary, list_file(THREE), artifacts, "qttexts") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.press("about")
        about = d.a11y.window("Информация")
        ok = d.a11y.find(role="push button", name="OK", within=about)
        action = d.a11y.Atspi.Action
        actions = {action.get_action_name(ok, i): action.get_action_description(ok, i)
                   for i in range(action.get_n_actions(ok))}
        check(actions.get("Press") == "Выполнить действие" and actions.get("SetFocus") == "Установить фокус",
              f"the OK button's actions are {actions}")
        d.click_at(ok)
        d.window_gone("Информация")
        close_and_wait(d, main)
        expect_file(d, THREE, "after the information window")


def focus_name(d):
    """Which control has the keyboard focus (a tuple of names if several claim it). A list
    keeps its current row marked focused when it has lost the focus."""
    a11y = d.a11y
    names = []
    for node in a11y.find_all(showing=True, match=lambda n: a11y.has(n, "focused")):
        role = role_of(node)
        if role == ROW_ROLE:
            continue
        if role == LIST_ROLE:
            names.append("list")
        elif role == "text":
            names.append("details pane" if a11y.has(node, "read-only") else
                         "description" if a11y.has(node, "multi-line") else "title")
        elif role == "spin button":
            names.append("date")
        else:
            names.append(f"{role} {node.get_name()!r}")
    names = sorted(set(names))
    return names[0] if len(names) == 1 else (tuple(names) or None)


def tab_chain(d, window, first, steps=12):
    """The controls Tab visits in a window, from the focused one until it comes back."""
    a11y = d.a11y

    def focused():
        hits = a11y.find_all(within=window, match=lambda n: a11y.has(n, "focused"))
        return tuple(a11y.describe(n) for n in hits) if len(hits) != 1 else a11y.describe(hits[0])

    try:
        wait_for(f"the {first} to have the focus", lambda: focused() == first)
    except Failure as failure:
        raise Failure(f"{failure}; it is on {focused()}") from None
    seen = [first]
    for _ in range(steps):
        d.key("Tab")
        previous = seen[-1]
        seen.append(wait_for(f"Tab to move the focus on from the {previous}",
                             lambda: (lambda now: now if now not in ((), previous) else None)(focused())))
        if seen[-1] == first:
            break
    return seen


@road
def road_taborder(binary, artifacts):
    """Tab walks the list, the details pane beside it, the entry panel's fields and the
    tool bar, and comes back to the list naming its film; in the search and the information
    windows it reaches every button."""
    with Desktop(binary, list_file(THREE), artifacts, "taborder") as d:
        log = d.listen("focus:")
        main = start(d)
        main.press("details")
        main.press("add")
        main.title_field()
        main.click_text(0)
        wait_for("the list to have the focus", lambda: focus_name(d) == "list")
        seen = ["list"]
        for _ in range(20):
            if seen[-1] == "date":
                d.key("Tab", "Tab")  # from the day to the month and the year, within the date
            since = log.mark()
            d.key("Tab")
            previous = seen[-1]
            # every Tab moves the focus on, to one control or the next
            name = wait_for(f"Tab to move the focus on from the {previous}",
                            lambda: (lambda now: now if now not in (None, previous) else None)(focus_name(d)))
            if name != seen[-1]:
                seen.append(name)
            if name == "list":
                break
        buttons = [f"push button {Main.BUTTONS[which]!r}" for which in Main.BUTTONS]
        # the details button, pressed, names what it will do next
        buttons[0] = "push button 'Скрыть описание к фильму'"
        want = ["list", "details pane", "title", "date", "description", "push button 'Добавить'", *buttons, "list"]
        check(seen == want, f"Tab visits {seen}, want {want}")
        # Tab into the list names the film the keys act on: after the list's own focus, so
        # that the film is what a screen reader is left with
        row = from_row(shown(THREE[0][0]))
        wait_for("Tab into the list to tell its focus and its film's",
                 lambda: log.events("focus:", since, row) and log.events("focus:", since, from_list))
        told = [e["role"] for e in log.events("focus:", since)]
        check(told == [LIST_ROLE, ROW_ROLE], f"Tab into the list told the focus of {told}, want the list, then its film")

        d.key("ctrl+f")
        search = d.a11y.window("Найти")
        d.type("x")  # the find button takes the focus only while it can find
        chain = tab_chain(d, search, "text 'Введите название фильма'")
        want = ["text 'Введите название фильма'", "push button 'Найти дальше'", "push button 'Отмена'",
                "text 'Введите название фильма'"]
        check(chain == want, f"Tab in the search window visits {chain}, want {want}")
        d.key("Escape")
        d.window_gone("Найти")
        d.focus(main.wid)
        wait_focus(d, "list", "back from the search window")
        d.key("F1")
        about = d.a11y.window("Информация")
        chain = tab_chain(d, about, "text 'Web-сайт'")
        want = ["text 'Web-сайт'", "push button 'перейти...'", "push button 'OK'", "text 'Web-сайт'"]
        check(chain == want, f"Tab in the information window visits {chain}, want {want}")
        d.key("Return")
        d.window_gone("Информация")
        close_and_wait(d, main)
        expect_file(d, THREE, "after walking with Tab")


@road
def road_sessionend(binary, artifacts):
    """The end of the session (SIGTERM, as at log-out) saves the list before the program goes."""
    with Desktop(binary, list_file(THREE), artifacts, "sessionend") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_check(1)
        main.wait_count(2, 3)
        d.program.send_signal(signal.SIGTERM)
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code} on SIGTERM")
        expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the session's end")


def signal_mask(pid, *keys, tasks=False):
    """The union of the signal masks keys ("SigCgt", "ShdPnd"...) of /proc/PID/status,
    and of each thread's with tasks."""
    paths = [f"/proc/{pid}/status"] + (glob.glob(f"/proc/{pid}/task/*/status") if tasks else [])
    union = 0
    for path in paths:
        try:
            with open(path) as f:
                for line in f:
                    key, _, mask = line.partition(":")
                    if key in keys:
                        union |= int(mask, 16)
        except OSError:
            pass
    return union


def signal_pending(pid, signum):
    """Whether a signal sent to the process has not reached a handler of it yet."""
    return bool(signal_mask(pid, "ShdPnd", "SigPnd", tasks=True) >> (signum - 1) & 1)


def no_leak_check(d):
    """Qt's X11 platform ends the program with exit() from inside the event loop, past
    every destructor: what a sanitizer build would find left over then is no leak."""
    if "ASAN_OPTIONS" in d.env:
        d.env["ASAN_OPTIONS"] += ":detect_leaks=0"


@road
def road_displaylost(binary, artifacts):
    """The X server dies under the program: it writes the list before it goes, also while
    a failed save's box is open; a list it cannot replace then is written beside it, and
    with no box to show, standard error says where."""
    with Desktop(binary, list_file(THREE), artifacts, "displaylost") as d:
        no_leak_check(d)
        main = start(d)
        main.wait_count(1, 3)
        # a failed close first, so that the exit writes with all that saving had set up
        os.remove(d.list_path)
        os.mkdir(d.list_path)
        main.close()
        error_box(d, rf'Cannot create file "{re.escape(d.list_path)}"\. \S.*\.', "a close that cannot write")
        os.rmdir(d.list_path)
        main.click_check(1)
        main.wait_count(2, 3)
        d.kill_display()
        code = d.wait_exit(30)
        check(code >= 0, f"the program was killed by signal {-code} when its display went")
        expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the display's loss")

    # A second desktop in this process has no accessibility: the X window and the
    # handler for SIGTERM, which is set once the window is up, tell that it started.
    # The display goes with nothing open, or while a failed close's box is open; once the
    # disk takes the list again (the directory in its place gone) it is written there,
    # else beside it, and standard error says where.
    for box, freed in ((False, False), (True, True), (True, False)):
        with Desktop(binary, list_file(THREE), artifacts, f"displaylost-box-{box}-freed-{freed}") as d:
            no_leak_check(d)
            d.start()
            d.window(MAIN_TITLE)
            wait_for("the program to catch SIGTERM",
                     lambda: signal_mask(d.program.pid, "SigCgt") >> (signal.SIGTERM - 1) & 1)
            os.remove(d.list_path)
            os.mkdir(d.list_path)  # nothing can be written there, even as root
            if box:
                d.close_box(d.window(MAIN_TITLE))
                d.window(APP_TITLE)  # the failed close's box
            if freed:
                os.rmdir(d.list_path)
            d.kill_display()
            code = d.wait_exit(30)
            what = f"the display's loss ({'during the box' if box else 'no box'}, {'freed' if freed else 'not freed'})"
            check(code >= 0, f"{what}: the program was killed by signal {-code}")
            if freed:
                expect_file(d, THREE, what)
                continue
            beside = os.path.join(d.app_dir, "list-unsaved.txt")
            message = f"This session's list was saved to \"{beside}\"."
            check(message in d.program_log(), f"{what}: standard error did not say {message!r}")
            check(read_file(beside) == list_file(THREE), f"{what}: list-unsaved.txt is not the session's list")


@road
def road_filesizelimit(binary, artifacts):
    """A file size limit below the list's size: the close says "Stream write error", and
    names each file it tried and why, the window and the old file stay, and once the limit
    is lifted the next close saves. Under the limit, SIGTERM says the same on standard error."""
    with Desktop(binary, list_file(THREE), artifacts, "filesizelimit") as d:
        limit = len(list_file(THREE)) // 2
        soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
        check(soft == resource.RLIM_INFINITY or soft > 2 * limit, f"this test runs under a file size limit of {soft}")
        # the list beside it, and the one in the home folder, are past the limit too
        failed = (f'Stream write error in file "{d.list_path}". File too large. This session\'s list could not be '
                  f'saved beside it either: Stream write error in file "{os.path.join(d.app_dir, "list-unsaved.txt")}". '
                  f'File too large. Nor in the home folder: Stream write error in file '
                  f'"{os.path.join(d.home, "list-unsaved.txt")}". File too large.')
        for end in ("close", "SIGTERM"):
            d.start(in_child=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard)))
            main = Main(d)
            main.wait_count(1, 3)
            main.click_check(1)
            main.wait_count(2, 3)
            if end == "SIGTERM":
                d.program.send_signal(signal.SIGTERM)
                code = d.wait_exit()
                # the session could go nowhere: the exit code says so
                check(code == 1, f"SIGTERM: the program ended with exit code {code}, not 1")
                check(failed in d.program_log(), f"standard error did not say {failed!r}")
                break
            main.close()
            error_box(d, re.escape(failed), "a close past the file size limit")
            check(d.running(), "the program ended on a write past the file size limit")
            check(d.windows(MAIN_TITLE) == [main.wid], "the main window did not stay open")
            expect_file(d, THREE, "the old file after the failed save")
            resource.prlimit(d.program.pid, resource.RLIMIT_FSIZE, (soft, hard))
            close_and_wait(d, main)
            expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the close without a limit")
            d.write_list(list_file(THREE))
        expect_file(d, THREE, "the old file after SIGTERM")


def open_box(d, main, box):
    """Opens one of the program's boxes and waits for it: the failed close's error box,
    the information window, the date picker's calendar or the search window."""
    if box == "failed close":
        main.close()
        d.window(APP_TITLE)
    elif box == "information window":
        main.press("about")
        d.window("Информация")
    elif box == "calendar":
        main.press("add")
        x, y, w, h = d.a11y.extents(main.date_field())
        d.click(x + w - 8, y + h // 2)  # the picker's drop-down arrow
        wait_for("the calendar to open", d.popups)
    elif box == "search window":
        main.press("search")
        d.window("Найти")


@road
def road_signalduringbox(binary, artifacts):
    """Whatever box is open (the start's, a failed close's, the information window, the
    date picker's calendar, the search window), SIGTERM, SIGHUP or SIGINT writes the
    session's list (beside the list, which cannot be replaced: a directory stands in its
    place), says where on standard error, not in a box, and ends the program. The session
    that a failed close's box says it wrote beside is not written a second time."""
    beside_name = "list-unsaved.txt"
    boxes = ("start", "failed close", "information window", "calendar", "search window")
    with Desktop(binary, None, artifacts, "signalduringbox") as d:
        beside = os.path.join(d.app_dir, beside_name)
        for box, sig in [(box, sig) for box in boxes for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)]:
            what = f"{sig.name} with the {box}'s box open"
            for name in os.listdir(d.app_dir):
                if name.startswith("list-unsaved"):
                    os.remove(os.path.join(d.app_dir, name))
            if os.path.isdir(d.list_path):
                os.rmdir(d.list_path)
            d.write_list(list_file(THREE))
            said_before = len(d.program_log())
            if box == "start":
                os.remove(d.list_path)
                os.mkdir(d.list_path)  # the start cannot read it, and nothing can be written there
                d.start()
                d.window(APP_TITLE)
                rows = [(line, False) for line in SAMPLE_ROWS]
            else:
                main = start_and_tick_second(d)
                rows = TICKED
                os.remove(d.list_path)
                os.mkdir(d.list_path)  # nothing can be written there, even as root
                open_box(d, main, box)
            wait_for(f"{what}: the program to catch {sig.name}",
                     lambda: signal_mask(d.program.pid, "SigCgt") >> (sig - 1) & 1)
            d.program.send_signal(sig)
            # a box that waits for an answer keeps it alive far beyond this
            code = ended(d.program, what, timeout=10)
            check(code == 0, f"{what}: the program ended with exit code {code}")
            check(read_file(beside) == list_file(rows), f"{what}: {beside_name} is not the session's list")
            written = sorted(n for n in os.listdir(d.app_dir) if n.startswith("list-unsaved"))
            check(written == [beside_name], f"{what}: the session was written to {written}")
            told = f'This session\'s list was saved to "{beside}".'
            said = d.program_log()[said_before:]
            check(told in said, f"{what}: standard error did not say {told!r}, but {said!r}")


@road
def road_hints(binary, artifacts):
    """The status bar's second panel shows the long hint of what the pointer is over."""
    with Desktop(binary, list_file(THREE), artifacts, "hints") as d:
        main = start(d)
        main.press("add")
        title = main.title_field()

        def hover(node, want, what):
            x, y, w, h = d.a11y.extents(node)
            d.move(x + w // 2, y + h // 2)
            wait_for(f"the hint over {what} to read {want!r}", lambda: main.status()[1:] == [want])

        hover(main.list(), " Фильмы", "the list")
        hover(title, "Записать название фильма", "the title field")
        hover(main.button("delete"), " Удалить выбранный фильм", "the delete button")
        hover(main.button("about"), "", "the information button")
        hover(main.date_field(), " Указать дату релиза", "the date picker")
        close_and_wait(d, main)
        expect_file(d, THREE, "after hovering")


@road
def road_layout(binary, artifacts):
    """The main window where it is designed, each tool button named by its long hint."""
    with Desktop(binary, list_file(THREE), artifacts, "layout") as d:
        main = start(d)
        left, top, width, height = d.geometry(main.wid)
        check((left, top, width, height) == (192, 124, 446, 484),
              f"the main window's client area is {width}x{height} at {left},{top}, want 446x484 at 192,124")
        tops = {"details": 2, "add": 37, "delete": 67, "edit": 97, "search": 127, "about": 162}
        for which, design_top in tops.items():
            x, y, w, h = d.a11y.extents(main.button(which))
            check((x - left, y - top, w, h) == (2, design_top, 26, 30),
                  f"the {which} button is {w}x{h} at {x - left},{y - top}, want 26x30 at 2,{design_top}")
        # every button, whatever its name, is one of ours and has a name
        bar = d.a11y.find(role="tool bar", name="Панель инструментов", within=main.frame)
        buttons = d.a11y.find_all(within=bar, match=lambda n: role_of(n) in ("push button", "check box"))
        names = sorted(b.get_name() for b in buttons)
        check(names == sorted(Main.BUTTONS.values()), f"the tool bar's buttons are named {names}")
        close_and_wait(d, main)
        expect_file(d, THREE, "a start and a close")


def wait_focus(d, name, what):
    try:
        wait_for(f"{what}: the focus to be in the {name}", lambda: focus_name(d) == name)
    except Failure as failure:
        raise Failure(f"{failure}; it is in {focus_name(d)!r}") from None


def type_title(d, main, key, title):
    """Opens the entry panel with key and types the title; the focus goes on to the date."""
    d.key(key)
    field = d.a11y.find(role="text", name="Название фильма", within=main.frame)
    wait_focus(d, "title", f"the panel opened by {key}")
    d.retype(field, title)
    d.key("Tab")
    wait_focus(d, "date", "Tab from the title")


@road
def road_keyboard(binary, artifacts):
    """Everything from the keyboard, the pointer never moved: add a film, edit it, tick it,
    find it, look at its details and the information window, delete it, close."""
    with Desktop(binary, list_file(THREE), artifacts, "keyboard") as d:
        a11y = d.a11y
        main = start(d)
        main.wait_count(1, 3)
        start_pointer = d.pointer()
        d.focus(main.wid)  # what a window manager does for a new window
        wait_focus(d, "list", "at the start")

        # Insert opens the entry panel with the cursor in the title; Escape closes it
        d.key("Insert")
        title = a11y.find(role="text", name="Название фильма", within=main.frame)
        wait_focus(d, "title", "the panel opened")
        check(a11y.has(main.button("add"), "checked"), "the add button is not down with its panel open")
        d.key("Escape")
        main.wait_panel_closed("Escape")
        check(not a11y.has(main.button("add"), "checked"), "Escape left the add button down")
        wait_focus(d, "list", "the panel closed")

        # add: Ctrl+N, the title, the date stepped with the arrows, the description, Ok1 by Tab
        type_title(d, main, "ctrl+n", "матрица")
        d.key(*(["Up"] * 16), "Tab", *(["Up"] * 7), "Tab", "Tab")
        wait_for("the date to read 17 August 2013",
                 lambda: a11y.text(main.date_field()) == "17 августа 2013 г.")
        wait_focus(d, "description", "Tab from the date")
        d.retype(main.memo(), "x")
        d.key("Tab")
        wait_focus(d, "push button 'Добавить'", "Tab from the description")
        d.key("space")
        main.wait_panel_closed("the film added")
        matrix = entry("17.08.2013", "матрица", "x")
        main.wait_rows([THREE[0], THREE[1], (matrix, False), THREE[2]], "the film added")
        wait_focus(d, "list", "the film added")

        # select it by typing its date, edit it with F2 and confirm with Enter in the title
        # keys typed further apart than the list's pause start afresh, as they would for a
        # user on a busy machine: then the date is typed again
        for _ in range(3):
            d.type("2013.08")
            try:
                wait_for("the typed date to select the film", lambda: main.selected() == [2], timeout=3)
                break
            except Failure:
                pass
        check(main.selected() == [2], f"typing the date selected {main.selected()}, not the film")
        d.key("F2")
        wait_for("the panel to show the film", lambda: main.panel_fields() == ("Матрица", "17 августа 2013 г.", "x"))
        title = a11y.find(role="text", name="Название фильма", within=main.frame)
        wait_focus(d, "title", "the edit opened")
        d.key("Home", "Delete")  # Delete in a field deletes a letter, not the film
        wait_for("Delete to take the first letter", lambda: a11y.text(title) == "атрица")
        check(len(main.rows()) == 4, "Delete in the title deleted a film")
        d.retype(title, "Матрица 2")
        d.key("Return")
        main.wait_panel_closed("the edit")
        matrix2 = entry("17.08.2013", "Матрица 2", "x")
        main.wait_rows([THREE[0], THREE[1], (matrix2, False), THREE[2]], "the edit")

        # tick it
        wait_focus(d, "list", "the edit confirmed")
        d.key("space")
        main.wait_count(2, 4)

        # find it: Ctrl+F, Enter for "Найти дальше", Escape for "Отмена"
        d.key("Home")
        wait_for("Home to select the first film", lambda: main.selected() == [0])
        d.key("ctrl+f")
        search = a11y.window("Найти")
        field = a11y.find(role="text", name="Введите название фильма", within=search)
        wait_for("the search field to have the focus", lambda: a11y.has(field, "focused"))
        d.retype(field, "мат")
        d.key("Return")
        wait_for("Enter to find the film", lambda: main.selected() == [2])
        d.key("Escape")
        d.window_gone("Найти")
        d.focus(main.wid)
        wait_focus(d, "list", "back from the search")

        # the details pane with F9, the information window with F1 (Escape leaves it open)
        d.key("F9")
        want = "Матрица 2\nДата релиза на DVD: 17.08.2013\nx"
        wait_for("F9 to show the film's details", lambda: pane_text(d, main) == want)
        check(a11y.has(main.button("Скрыть описание к фильму"), "checked"), "F9 left the details button up")
        d.key("F1")
        about = a11y.window("Информация")
        before = focus_name(d)
        d.key("Escape", "Tab")
        # Tab comes after Escape: once the focus moved, Escape has been handled
        wait_for("Tab to move the focus in the information window", lambda: focus_name(d) != before)
        check(a11y.has(about, "showing"), "Escape closed the information window")
        d.key("Return")
        d.window_gone("Информация")
        d.focus(main.wid)

        # delete it: the selection is the film found
        wait_focus(d, "list", "back from the information window")
        d.key("Delete")
        main.wait_rows(THREE, "the film deleted")
        d.key("Home", "Down", "space")
        main.wait_count(2, 3)

        check(d.pointer() == start_pointer, "the pointer moved")
        d.key("ctrl+q")
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code}")
        expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the keyboard road")


KEYS = {  # what each tool button's accessible description tells of its keys
    "details": "F9", "add": "Ins, Ctrl+N", "delete": "Del", "edit": "F2", "search": "Ctrl+F", "about": "F1",
}


def press_through_accessibility(d, node):
    """A screen reader's press: the control's first action through AT-SPI, no pointer."""
    action = d.a11y.Atspi.Action
    names = [action.get_action_name(node, i) for i in range(action.get_n_actions(node))]
    check(names, f"{d.a11y.describe(node)} offers no action")
    try:
        done = action.do_action(node, 0)
    except Exception as error:  # no answer: the press waits for something inside the program
        raise Failure(f"{d.a11y.describe(node)} did not answer its action {names[0]!r}: {error}") from None
    check(done, f"{d.a11y.describe(node)} refused its action {names[0]!r}")


@road
def road_assistive(binary, artifacts):
    """What a screen reader finds: named controls, keys in the descriptions, and presses
    through the accessibility interface that do what clicks do."""
    with Desktop(binary, list_file(THREE), artifacts, "assistive") as d:
        a11y = d.a11y
        main = start(d)
        main.wait_count(1, 3)
        d.focus(main.wid)
        a11y.find(role="tool bar", name="Панель инструментов", within=main.frame)
        a11y.find(role=LIST_ROLE, name=MAIN_TITLE, within=main.frame)
        for which, keys in KEYS.items():
            got = main.button(which).get_description()
            check(got == keys, f"the {which} button's description is {got!r}, want {keys!r}")
        # the buttons that stay down are toggle buttons: push buttons that toggle, and are
        # pressed and checked while down (Qt 6.4 has no toggle-button role of its own)
        for which in ("details", "add", "edit"):
            button = main.button(which)
            action = a11y.Atspi.Action
            actions = [action.get_action_name(button, i) for i in range(action.get_n_actions(button))]
            check(role_of(button) == "push button" and "Toggle" in actions,
                  f"the {which} button is a {role_of(button)} with the actions {actions}")

        # check-style buttons: the press opens the panel and the pane, a second one closes them
        press_through_accessibility(d, main.button("add"))
        title = a11y.find(role="text", name="Название фильма", within=main.frame)
        a11y.find(role="spin button", name="Дата релиза на DVD", within=main.frame)
        a11y.find(role="text", name="Описание к фильму", within=main.frame)
        check(a11y.has(main.button("add"), "checked"), "the add button is not down with its panel open")
        check(a11y.has(main.button("add"), "pressed"), "the add button does not say it is pressed while down")
        wait_for("the cursor to be in the title", lambda: focus_name(d) == "title")
        press_through_accessibility(d, main.button("add"))
        main.wait_panel_closed("a second press through accessibility")
        press_through_accessibility(d, main.button("details"))
        wait_for("the pane to ask for a film", lambda: pane_text(d, main) == "Выберите фильм из списка...")
        press_through_accessibility(d, main.button("Скрыть описание к фильму"))
        wait_for("the pane to close", lambda: pane_text(d, main) is None)

        press_through_accessibility(d, main.button("search"))
        search = a11y.window("Найти")
        check(role_of(search) == "dialog", f"the search window is a {role_of(search)}, not a dialog")
        a11y.find(role="text", name="Введите название фильма", within=search)
        for name, key in (("Найти дальше", "Return"), ("Отмена", "Esc")):
            got = a11y.find(role="push button", name=name, within=search).get_description()
            check(got == key, f"the {name!r} button's description is {got!r}, want {key!r}")
        press_through_accessibility(d, a11y.find(role="push button", name="Отмена", within=search))
        d.window_gone("Найти")

        # the press on the information button returns while the box is open: a press that
        # waited for the box to close would time out here, since nothing closes it meanwhile
        press_through_accessibility(d, main.button("about"))
        about = a11y.window("Информация")
        site = a11y.find(role="text", name="Web-сайт", within=about)
        check(a11y.has(site, "read-only") and not a11y.has(site, "editable"),
              f"the web-site field is {a11y.states(site)}, want read-only and not editable")
        check(a11y.text(site) == "https://example.org/films", f"the web-site field reads {a11y.text(site)!r}")
        go = a11y.find(role="push button", name="перейти...", within=about)
        check(go.get_description() == "Пробел", f"the go button's description is {go.get_description()!r}")
        a11y.find(name="Кинохлопушка", within=about)
        press_through_accessibility(d, a11y.find(role="push button", name="OK", within=about))
        d.window_gone("Информация")

        # a list item's Toggle ticks it as Space does, and selects nothing
        a11y.find(role="status bar", name="Строка состояния", within=main.frame)
        press_through_accessibility(d, main.item(1))
        main.wait_count(2, 3)
        check(main.selected() == [], "Toggle selected the row")
        press_through_accessibility(d, main.button("details"))
        a11y.find(role="text", name="Информация о фильме", within=main.frame)

        close_and_wait(d, main)
        expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "after pressing through accessibility")


# what a screen reader listens to
HEARD = ("object:state-changed", "object:children-changed", "focus:")


def from_row(name):
    """An event's filter: it comes from the list's row of that name."""
    return lambda e: e["role"] == ROW_ROLE and e["name"] == name and (e["parent"] or {}).get("name") == MAIN_TITLE


def from_list(e):
    return e["role"] == LIST_ROLE and e["name"] == MAIN_TITLE


def focused_rows(d, main):
    return [i.get_name() for i in main.items() if d.a11y.has(i, "focused")]


@road
def road_heard(binary, artifacts):
    """A screen reader hears each change of the list where it happens: a tick from its row
    however it was made, a film added or deleted from the list with the row it stands in;
    after a delete no row claims the focus the keys would not act on."""
    with Desktop(binary, list_file(THREE), artifacts, "heard") as d:
        log = d.listen(*HEARD)
        main = start(d)
        main.wait_count(1, 3)
        d.focus(main.wid)
        wait_focus(d, "list", "at the start")
        names = [shown(line) for line, _ in THREE]
        marks = [checked for _, checked in THREE]
        main.click_text(1)
        wait_for("the click to select the second film", lambda: main.selected() == [1])

        for how, row, tick in (("Space", 1, lambda: d.key("space")),
                               ("a click in the check box", 2, lambda: main.click_check(2)),
                               ("the row's Toggle action", 0, lambda: press_through_accessibility(d, main.item(0)))):
            since = log.mark()
            tick()
            marks[row] = not marks[row]
            told = log.wait(f"{how}: the row to tell its mark", "object:state-changed:checked", since, from_row(names[row]))
            check(told["detail1"] == int(marks[row]), f"{how}: the row tells checked={told['detail1']}, want {marks[row]}")
            main.wait_count(sum(marks), 3)
            others = log.events("object:state-changed:checked", since, lambda e: e["role"] == ROW_ROLE)
            check(len(others) == 1, f"{how}: rows told marks {others}, want one")

        # an add: the list tells the new row and where it stands; the selection stays on its film
        check(main.selected() == [2], f"the click in the third row's box selected {main.selected()}")
        since = log.mark()
        type_title(d, main, "Insert", "бабочка")
        d.key("Return")
        main.wait_panel_closed("the film added")
        butterfly = entry("01.01.2013", "бабочка")
        added = log.wait("the list to tell the film added", "object:children-changed:add", since, from_list)
        check(added["child"]["name"] == shown(butterfly),
              f"the list tells {added['child']} added, want {shown(butterfly)!r}")
        rows = [(butterfly, False)] + [(line, mark) for (line, _), mark in zip(THREE, marks)]
        main.wait_rows(rows, "the film added")
        # where it stands: the row told is the first (the event's own number is the count of
        # rows in Qt 6.4, so the listener asks the row)
        place = main.item(0).get_index_in_parent()
        check(place == 0, f"the film added says it stands at {place}, want 0")
        check(main.selected() == [3], f"after the add the selection is {main.selected()}, want the same film")

        # a delete: the list tells the row gone; no row is selected and none has the focus
        wait_focus(d, "list", "the film added")
        since = log.mark()
        d.key("Delete")
        gone = log.wait("the list to tell the film deleted", "object:children-changed:remove", since, from_list)
        check(gone["child"]["name"] == names[2], f"the list tells {gone['child']} deleted, want {names[2]!r}")
        main.wait_rows(rows[:3], "the film deleted")
        check(main.selected() == [], f"after the delete {main.selected()} is selected")
        check(focused_rows(d, main) == [], f"after the delete {focused_rows(d, main)} claims the focus")
        # Space acts on nothing then; Down goes on from where the film was, to the film that
        # is last now, and that is what is told
        d.key("space", "Down")
        wait_for("Down to select the film before the one deleted", lambda: main.selected() == [2])
        told = log.wait("the focus to name that film", "focus:", since, from_row(shown(rows[2][0])))
        lies = [e["name"] for e in log.events("focus:", since) if e["role"] == ROW_ROLE]
        check(lies == [told["name"]], f"after the delete the focus named {lies}")
        check(main.rows() == [(shown(line), mark) for line, mark in rows[:3]], "Space after the delete ticked a film")
        close_and_wait(d, main)
        expect_file(d, rows[:3], "after the ticks, the add and the delete")


@road
def road_firstkeys(binary, artifacts):
    """At the start nothing is selected: the first Down or Home selects the first film, End
    the last, and the focus names the film selected."""
    with Desktop(binary, list_file(THREE), artifacts, "firstkeys") as d:
        log = d.listen("focus:")
        for key, row in (("Down", 0), ("Home", 0), ("End", 2)):
            since = log.mark()
            main = start(d)
            main.wait_count(1, 3)
            d.focus(main.wid)
            wait_focus(d, "list", "at the start")
            check(main.selected() == [], f"at the start {main.selected()} is selected")
            # the row Qt makes current as the list takes the focus is no film the keys act on
            stray = [e["name"] for e in log.events("focus:", since) if e["role"] == ROW_ROLE]
            check(stray == [], f"the list taking the focus told the focus of {stray}")
            since = log.mark()
            d.key(key)
            wait_for(f"{key} to select film {row}", lambda: main.selected() == [row])
            log.wait(f"{key}: the focus to name the film", "focus:", since, from_row(shown(THREE[row][0])))
            close_and_wait(d, main)
            expect_file(d, THREE, f"after {key}")


# A notice is an alert where Qt announces it; before Qt 6.8, a notification, which Orca 43
# speaks as it shows.
NOTICE_ROLES = ("alert", "notification")


def is_notice(node):
    return role_of(node) in NOTICE_ROLES


def alerts(log, text, since):
    return log.events("object:state-changed:showing", since,
                      lambda e: e["role"] in NOTICE_ROLES and e["name"] == text and e["detail1"] == 1)


@road
def road_notices(binary, artifacts):
    """Each notice reaches a screen reader once, as it appears: the title's warning, the
    characters the code page lacks, nothing found; the search keeps the focus in its window."""
    with Desktop(binary, list_file(THREE), artifacts, "notices") as d:
        a11y = d.a11y
        log = d.listen(*HEARD)
        main = start(d)
        main.wait_count(1, 3)
        d.focus(main.wid)
        wait_focus(d, "list", "at the start")

        since = log.mark()
        d.key("Insert")
        title = a11y.find(role="text", name="Название фильма", within=main.frame)
        wait_focus(d, "title", "the panel opened")
        d.key("Return", "Return", "x")
        # the x typed after both Enter keys: once it is in, both have been handled
        wait_for("the title to take the x", lambda: a11y.text(title) == "x")
        told = alerts(log, WARNING, since)
        check(len(told) == 1, f"the warning was told {len(told)} times, want once")

        since = log.mark()
        d.type("★")
        left_out = " Пропущены (нет в Windows-1251): ★"
        wait_for("the status bar to name what was left out", lambda: main.status()[1:] == [left_out])
        wait_for("the notice to be told", lambda: alerts(log, left_out, since))
        d.key("Escape")
        main.wait_panel_closed("Escape")
        told = alerts(log, left_out, since)
        check(len(told) == 1, f"the notice was told {len(told)} times, want once")

        # the search: what it selects is not told as a focus outside its window
        d.key("ctrl+f")
        search = a11y.window("Найти")
        field = a11y.find(role="text", name="Введите название фильма", within=search)
        wait_for("the search field to have the focus", lambda: a11y.has(field, "focused"))
        d.retype(field, "ма")
        since = log.mark()
        d.key("Return")
        wait_for("Enter to find the film", lambda: main.selected() == [1])
        d.key("Tab")
        log.wait("Tab to move the focus to the find button", "focus:", since,
                 lambda e: e["role"] == "push button" and e["name"] == "Найти дальше")
        astray = [f"{e['role']} {e['name']!r}" for e in log.events("focus:", since)
                  if (e["parent"] or {}).get("name") != "Найти"]
        check(astray == [], f"Enter in the search window told the focus of {astray}")
        d.key("shift+Tab")
        wait_for("the search field to have the focus again", lambda: a11y.has(field, "focused"))
        d.retype(field, "яяя")
        since = log.mark()
        d.key("Return", "Return")
        wait_for("the message that nothing was found", lambda: alerts(log, NOT_FOUND, since))
        d.key("Escape")
        d.window_gone("Найти")
        check(len(alerts(log, NOT_FOUND, since)) == 1, "nothing found was told more than once")
        d.focus(main.wid)
        close_and_wait(d, main)
        expect_file(d, THREE, "after the notices")


@road
def road_pressbox(binary, artifacts):
    """A screen reader's press on the edit button for a film whose date cannot be is
    answered at once; the error box comes after it, with only its OK button focused."""
    bad = (entry("45.13.2013", "Кривая"), False)
    films = [THREE[0], THREE[1], bad, THREE[2]]
    with Desktop(binary, list_file(films), artifacts, "pressbox") as d:
        a11y = d.a11y
        main = start(d)
        main.wait_count(1, 4)
        main.click_text(2)
        wait_for("the film to be selected", lambda: main.selected() == [2])
        # a press that waited for the box would not be answered: nothing closes the box meanwhile
        press_through_accessibility(d, main.button("edit"))
        box = a11y.window(APP_TITLE)
        ok = a11y.find(role="push button", name="OK", within=box)
        focused = [a11y.describe(n) for n in a11y.find_all(within=box, match=lambda n: a11y.has(n, "focused"))]
        check(focused == [a11y.describe(ok)], f"in the error box {focused} claim the focus")
        error_box(d, r"'45\.13\.2013' is not a valid date\.", "the impossible date")
        check(not a11y.has(main.button("edit"), "checked"), "the edit button stayed down")
        check(not a11y.find_all(role="spin button", within=main.frame),
              "the entry panel opened")
        close_and_wait(d, main)
        expect_file(d, films, "after the impossible date")


@road
def road_keyreach(binary, artifacts):
    """The date picker's calendar opens with F4 and with Alt+Down; Shift+F10 opens a field's
    context menu, as the Menu key does."""
    with Desktop(binary, list_file(THREE), artifacts, "keyreach") as d:
        a11y = d.a11y
        # a popup is no child of the application in the tree: its events tell it
        log = d.listen("focus:", "object:state-changed:showing")
        main = start(d)
        main.wait_count(1, 3)
        d.focus(main.wid)
        d.key("F9", "Insert")
        wait_focus(d, "title", "the panel opened")

        date = a11y.text(main.date_field())
        d.key("Tab")
        wait_focus(d, "date", "Tab from the title")
        for key in ("F4", "alt+Down"):
            since = log.mark()
            d.key(key)
            log.wait(f"{key}: the calendar to open and take the focus", "focus:", since,
                     lambda e: e["role"] in ("table", "table cell"))
            d.key("Escape")
            wait_focus(d, "date", f"the calendar opened by {key} closed")
        check(a11y.text(main.date_field()) == date, "opening the calendar changed the date")
        # the date typed, with the calendar closed again: no day of it is told as the focus
        since = log.mark()
        d.key("Home")
        d.type("15.03.2014")
        wait_for("the date typed to be taken", lambda: a11y.text(main.date_field()) == "15 марта 2014 г.")
        told = [f"{e['role']} {e['name']!r}" for e in log.events("focus:", since)]
        check(told == [], f"the date typed told the focus of {told}")
        d.key("Home")  # back to the day, from which Shift+Tab leaves the date

        def menu(shown):
            return lambda e: e["role"] == "popup menu" and e["detail1"] == int(shown)

        for field, keys in (("title", ("shift+Tab",)), ("details pane", ("shift+Tab",)),
                            ("description", ("Tab", "Tab", "Tab", "Tab", "Tab"))):
            d.key(*keys)
            wait_focus(d, field, f"the keys to the {field}")
            since = log.mark()
            d.key("shift+F10")
            log.wait(f"Shift+F10 in the {field}: its context menu to open", "object:state-changed:showing", since,
                     menu(True))
            d.key("Escape")
            log.wait(f"the {field}'s context menu to close", "object:state-changed:showing", since, menu(False))
        d.key("Escape")
        main.wait_panel_closed("Escape")
        close_and_wait(d, main)
        expect_file(d, THREE, "after the keys")


@road
def road_undo(binary, artifacts):
    """Ctrl+Z takes back a tick, a delete and an add, one by one, marks, places and the
    selection with them; Ctrl+Shift+Z and Ctrl+Y do them again; the file is what is left."""
    with Desktop(binary, list_file(THREE), artifacts, "undo") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_check(2)
        main.wait_count(2, 3)
        main.click_text(0)
        wait_for("the first film to be selected", lambda: main.selected() == [0])
        d.key("Delete")
        main.wait_rows([THREE[1], (THREE[2][0], True)], "the first film deleted")
        # a film added by Enter in the date picker
        type_title(d, main, "Insert", "матрица")
        d.key("Return")
        main.wait_panel_closed("Enter in the date")
        matrix = (entry("01.01.2013", "матрица"), False)
        main.wait_rows([matrix, THREE[1], (THREE[2][0], True)], "the film added")
        wait_focus(d, "list", "the film added")

        d.key("ctrl+z")
        main.wait_rows([THREE[1], (THREE[2][0], True)], "the add taken back")
        d.key("ctrl+z")
        main.wait_rows([THREE[0], THREE[1], (THREE[2][0], True)], "the delete taken back")
        wait_for("the film put back to be selected again", lambda: main.selected() == [0])
        d.key("ctrl+z")
        main.wait_rows(THREE, "the tick taken back")
        main.wait_count(1, 3)
        d.key("ctrl+z")  # nothing more to take back
        d.key("ctrl+shift+z")
        main.wait_rows([THREE[0], THREE[1], (THREE[2][0], True)], "the tick done again")
        d.key("ctrl+y")
        main.wait_rows([THREE[1], (THREE[2][0], True)], "the delete done again")
        close_and_wait(d, main)
        expect_file(d, [THREE[1], (THREE[2][0], True)], "after undoing and redoing")


@road
def road_codepage(binary, artifacts):
    """What Windows-1251 lacks is not taken by the title and the description, and the
    status bar says so: nothing is changed into "?" at the save."""
    with Desktop(binary, list_file(THREE), artifacts, "codepage") as d:
        a11y = d.a11y
        main = start(d)
        main.wait_count(1, 3)
        d.focus(main.wid)
        d.key("Insert")
        title = a11y.find(role="text", name="Название фильма", within=main.frame)
        wait_focus(d, "title", "the panel opened")
        d.type("Amélie ★")
        wait_for("the title to take what the code page holds", lambda: a11y.text(title) == "Amlie ", timeout=5)
        wait_for("the status bar to name what was left out",
                 lambda: main.status()[1:] == [" Пропущены (нет в Windows-1251): ★"])
        d.key("Tab", "Tab", "Tab", "Tab")
        wait_focus(d, "description", "Tab to the description")
        d.type("x→y")
        memo = main.memo()
        wait_for("the description to take what the code page holds", lambda: a11y.text(memo) == "xy", timeout=5)
        d.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        wait_focus(d, "title", "back in the title")
        d.key("Return")
        main.wait_panel_closed("the film added")
        amelie = (entry("01.01.2013", "Amlie ", "xy"), False)
        main.wait_rows([amelie] + THREE, "the film added")
        close_and_wait(d, main)
        expect_file(d, [amelie] + THREE, "the film whose title lost two characters as they were typed")


@road
def road_lostwindow(binary, artifacts):
    """The main window destroyed by another client (xdotool windowclose): the program saves
    and ends, and the next start gets a window of its own instead of handing over."""
    with Desktop(binary, list_file(THREE), artifacts, "lostwindow") as d:
        main = start(d)
        main.wait_count(1, 3)
        main.click_check(1)
        main.wait_count(2, 3)
        d.xdotool("windowclose", main.wid)
        code = d.wait_exit(30)
        check(code == 0, f"the program ended with exit code {code} when its window was destroyed")
        saved = [THREE[0], (THREE[1][0], True), THREE[2]]
        expect_file(d, saved, "the window destroyed")
        main = start(d)
        main.wait_rows(saved, "the next start")
        close_and_wait(d, main)

    # a later start while the windowless copy is still saving waits for it, and opens
    with Desktop(binary, list_file(THREE), artifacts, "lostwindow-later") as d:
        no_leak_check(d)
        d.start()
        wid = d.window(MAIN_TITLE)
        wait_for("the program to catch SIGTERM",
                 lambda: signal_mask(d.program.pid, "SigCgt") >> (signal.SIGTERM - 1) & 1)
        first = d.program
        d.xdotool("windowclose", wid)
        second = d.launch([d.exe])
        check(ended(first, "the copy without a window", 30) == 0, "the copy without a window did not end well")
        d.program = second
        d.window(MAIN_TITLE, timeout=40)
        check(d.running(), "the later start did not open a window of its own")
        d.close_box(d.window(MAIN_TITLE))
        check(ended(second, "the later start") == 0, "the later start did not end well")
        expect_file(d, THREE, "the later start")

        # with no window to show a box in, a list that cannot be replaced goes beside it, and
        # standard error says where
        d.start()
        wid = d.window(MAIN_TITLE)
        wait_for("the program to catch SIGTERM",
                 lambda: signal_mask(d.program.pid, "SigCgt") >> (signal.SIGTERM - 1) & 1)
        os.remove(d.list_path)
        os.mkdir(d.list_path)  # nothing can be written there, even as root
        d.xdotool("windowclose", wid)
        code = d.wait_exit(30)
        check(code == 0, f"the program ended with exit code {code} when its list went beside the list file")
        beside = os.path.join(d.app_dir, "list-unsaved.txt")
        check(read_file(beside) == list_file(THREE), "the session's list beside the list file differs")
        message = f'This session\'s list was saved to "{beside}".'
        check(message in d.program_log(), f"the save without a window did not say {message!r}")


def frame_on_screen(d, wid, what):
    left, top, width, height = d.geometry(wid)
    check(left >= 0 and top >= 0 and left + width <= 1280 and top + height <= 1024,
          f"{what} is {width}x{height} at {left},{top}: outside the 1280x1024 screen")
    return left, top, width, height


def all_on_screen(d, what, at_least=1):
    """Every window, frame and popup on the display lies within the 1280x1024 screen; waits
    for at least at_least of them to be there."""
    try:
        tops = wait_for(f"{what}: {at_least} windows on the display",
                        lambda: (lambda t: t if len(t) >= at_least else None)(d.top_levels()))
    except Failure as failure:
        raise Failure(f"{failure}; there are {d.top_levels()}") from None
    off = [t for t in tops if t[0] < 0 or t[1] < 0 or t[0] + t[2] > 1280 or t[1] + t[3] > 1024]
    check(not off, f"{what}: off the 1280x1024 screen: " + ", ".join(f"{w}x{h} at {x},{y}" for x, y, w, h in off))
    return tops


def in_view(d, within, node, what):
    """The control comes into the part of the window that shows its client area: wholly,
    or where it is larger, as much of it as that part holds, from its top left corner."""
    def inside():
        vx, vy, vw, vh = d.a11y.extents(within)
        x, y, w, h = d.a11y.extents(node)
        shown_w = min(x + w, vx + vw) - x
        shown_h = min(y + h, vy + vh) - y
        return w > 0 and h > 0 and x >= vx and y >= vy and shown_w == min(w, vw) and shown_h == min(h, vh)
    try:
        wait_for(f"{what} to come into view", inside)
    except Failure as failure:
        raise Failure(f"{failure}: it is {d.a11y.extents(node)} in {d.a11y.extents(within)}") from None


def shown_part_of(d, window, control):
    """What shows a window's client area: of the panes that hold the control (the scrolling
    area, its contents, the view between them), the smallest."""
    holders = d.a11y.find_all(role="filler", within=window,
                              match=lambda n: n != control and d.a11y.find_all(within=n, match=lambda c: c == control))
    return min(holders, key=lambda n: d.a11y.extents(n)[2] * d.a11y.extents(n)[3])


def open_calendar(d, main, what):
    """Opens the date picker's calendar with a click on its arrow; all on the screen."""
    before = len(d.top_levels())
    # the accessibility interface tells where things are in unscaled pixels, X in the screen's
    scale = d.geometry(main.wid)[2] / d.a11y.extents(main.frame)[2]
    x, y, w, h = d.a11y.extents(main.date_field())
    d.click((x + w - 6) * scale, (y + h / 2) * scale)
    all_on_screen(d, f"{what}: the calendar open", before + 1)
    d.key("Escape")
    wait_for(f"{what}: the calendar to close", lambda: len(d.top_levels()) == before)


@road
def road_scaled(binary, artifacts):
    """At twice the scale on a 1280x1024 screen every window stays on the screen: the main
    window keeps its designed left edge and is moved up as far as it must be; the date
    picker's calendar opens on the screen."""
    with Desktop(binary, list_file(THREE), artifacts, "scaled") as d:
        d.env["QT_SCALE_FACTOR"] = "2"
        main = start(d)
        main.wait_count(1, 3)
        left, top, width, height = frame_on_screen(d, main.wid, "the main window")
        check((left, width, height) == (384, 892, 968) and top + height == 1024,
              f"the main window is {width}x{height} at {left},{top}, want 892x968 at 384 with its bottom at 1024")
        d.focus(main.wid)
        d.key("Insert")
        main.title_field()
        open_calendar(d, main, "twice the scale")
        d.focus(main.wid)
        d.key("F1")
        frame_on_screen(d, d.window("Информация"), "the information window")
        all_on_screen(d, "the information window open", 2)
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
            d.screenshot(os.path.join(artifacts, "scaled.png"))
        d.key("Return")
        d.window_gone("Информация")
        d.focus(main.wid)
        d.key("ctrl+f")
        frame_on_screen(d, d.window("Найти"), "the search window")
        d.key("Escape")
        d.window_gone("Найти")
        close_and_wait(d, main)
        expect_file(d, THREE, "a start at twice the scale")


@road
def road_scaled4(binary, artifacts):
    """At four times the scale (twice the scale, fonts at 192 dpi) the screen is smaller
    than the windows: each fits the screen, its title bar and status bar shown, and what it
    cannot show scrolls, the control with the focus brought into view."""
    with Desktop(binary, list_file(THREE), artifacts, "scaled4") as d:
        d.env.update(QT_SCALE_FACTOR="2", QT_FONT_DPI="192")
        main = start(d)
        main.wait_count(1, 3)
        all_on_screen(d, "the main window")
        bar = d.a11y.find(role="status bar", within=main.frame)
        frame_on_screen(d, main.wid, "the main window")
        d.focus(main.wid)
        d.key("Insert")
        title = main.title_field()
        wait_focus(d, "title", "Insert")
        all_on_screen(d, "the entry panel open")
        client = shown_part_of(d, main.frame, main.list())
        in_view(d, client, title, "the title field with the focus")
        in_view(d, main.frame, bar, "the status bar")
        for name, control in (("description", main.memo), ("push button 'Добавить'", lambda: main.ok1("Добавить"))):
            for _ in range(5):
                if focus_name(d) == name:
                    break
                d.key("Tab")
            wait_focus(d, name, "Tab through the entry panel")
            in_view(d, client, control(), f"the {name} with the focus")
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
            d.screenshot(os.path.join(artifacts, "scaled4.png"))
        d.key("Escape")
        main.wait_panel_closed("Escape")
        d.focus(main.wid)
        d.key("F1")
        box = d.a11y.window("Информация")
        all_on_screen(d, "the information window open", 2)
        # its contents scroll: the field with the focus is in view, and Enter still answers OK
        field = d.a11y.find(role="text", name="Web-сайт", within=box)
        wait_for("the web-site field to have the focus", lambda: d.a11y.has(field, "focused"))
        in_view(d, shown_part_of(d, box, field), field, "the web-site field with the focus")
        d.key("Return")
        d.window_gone("Информация")
        close_and_wait(d, main)
        expect_file(d, THREE, "a start at four times the scale")


def framed(binary, artifacts, name, font_dpi=None):
    """Under a window manager that frames each window with a title bar, at twice the scale
    (four times with the fonts at 192 dpi), every window's frame stays on the screen: the
    main window with its entry panel, the date picker's calendar, the information and
    search windows."""
    what = "twice the scale" + (f", fonts at {font_dpi} dpi" if font_dpi else "")
    with Desktop(binary, list_file(THREE), artifacts, name) as d:
        try:
            d.start_window_manager()
        except LookupError:
            raise Skip("twm is not installed (scripts/install-deps.sh installs it)") from None
        d.env["QT_SCALE_FACTOR"] = "2"
        if font_dpi:
            d.env["QT_FONT_DPI"] = font_dpi
        main = start(d)
        main.wait_count(1, 3)
        # twm's frame holds the window with its title bar above it
        wait_for(f"{what}: the main window's frame", lambda: d.geometry(main.wid)[1] > 0)
        all_on_screen(d, f"{what}: the main window framed")
        d.focus(main.wid)
        d.key("Insert")
        main.title_field()
        all_on_screen(d, f"{what}: the entry panel open")
        if not font_dpi:  # at four times the scale the picker's arrow is scrolled away
            open_calendar(d, main, what)
        d.focus(main.wid)  # twm gives the focus to the window under the pointer
        d.key("F1")
        d.window("Информация")
        all_on_screen(d, f"{what}: the information window open", 2)
        d.key("Return")
        d.window_gone("Информация")
        d.focus(main.wid)
        d.key("ctrl+f")
        d.window("Найти")
        all_on_screen(d, f"{what}: the search window open", 2)
        d.key("Escape")
        d.window_gone("Найти")
        close_and_wait(d, main)
        expect_file(d, THREE, f"{what}: a start under a window manager")


@road
def road_framed(binary, artifacts):
    framed(binary, artifacts, "framed")


@road
def road_framed4(binary, artifacts):
    framed(binary, artifacts, "framed4", font_dpi="192")


# --- saving: whose files, which list, where the session goes ---------------------------------

def read_file(path):
    with open(path, "rb") as f:
        return f.read()


@road
def road_timesputback(binary, artifacts):
    """Another program rewrites the list in place while the window is open, to the same
    size, and puts its times back (touch -r): its mark is merged with the session's, and
    the close writes both."""
    with Desktop(binary, list_file(THREE), artifacts, "timesputback") as d:
        reference = os.path.join(d.root, "times")
        subprocess.run(["touch", "-r", d.list_path, reference], check=True)
        main = start_and_tick_second(d)
        theirs = list_file([THREE[0], THREE[1], (THREE[2][0], True)])  # their mark on the last film
        with open(d.list_path, "r+b") as f:
            f.write(theirs)
        subprocess.run(["touch", "-r", reference, d.list_path], check=True)
        close_and_wait(d, main)
        expect_file(d, [TICKED[0], TICKED[1], (THREE[2][0], True)], "both marks")


@road
def road_usercopies(binary, artifacts):
    """The user's own files beside the list, whatever their names, outlive a save; only a
    killed save's own hidden leftover goes, and not one that another user left."""
    with Desktop(binary, list_file(THREE), artifacts, "usercopies") as d:
        copies = {name: f"{name} of the user's\r\n".encode() for name in
                  ("list.txt.MyCopy", "list.txt.BackUp", "list.txt.OldOne", "list.txt.aBcDeF", "list-unsaved.txt")}
        for name, data in copies.items():
            with open(os.path.join(d.app_dir, name), "wb") as f:
                f.write(data)
        ours = os.path.join(d.app_dir, ".list.txt.films-new-Killed12")
        theirs = os.path.join(d.app_dir, ".list.txt.films-new-Theirs34")
        # only root can make a file that belongs to another user
        leftovers = (ours, theirs) if os.geteuid() == 0 else (ours,)
        if os.geteuid() != 0:
            print("another user's leftover is left out: only root can make a file of another user")
        for path in leftovers:
            with open(path, "wb") as f:
                f.write(b"0\r\n")
        if theirs in leftovers:
            os.chown(theirs, 65534, 65534)
        close_and_wait(d, start_and_tick_second(d))
        expect_file(d, TICKED, "the close")
        for name, data in copies.items():
            check(read_file(os.path.join(d.app_dir, name)) == data, f"{name} was changed or removed")
        check(not os.path.exists(ours), "a killed save's leftover is still there")
        check(theirs not in leftovers or os.path.exists(theirs), "another user's file was removed")


@road
def road_copiedin(binary, artifacts):
    """Started without a list, then a backup copied in as list.txt while the window is open:
    it is merged with the session (whose base is empty) at once, and the close writes both."""
    with Desktop(binary, None, artifacts, "copiedin") as d:
        d.start()
        error_box(d, rf'Cannot open file "{re.escape(d.list_path)}"\. \S.*\.', "start without a list")
        main = Main(d)
        rows = [(line, False) for line in SAMPLE_ROWS]
        main.wait_rows(rows, "start without a list")
        d.write_list(list_file(THREE))
        both = [THREE[0], THREE[1]] + rows + [THREE[2]]
        main.wait_rows(both, "the backup merged in")
        close_and_wait(d, main)
        expect_file(d, both, "the close after the backup came in")


@road
def road_danglinglink(binary, artifacts):
    """list.txt a link to a drive that is not there: the close cannot create the file and
    the window stays; once the drive is back the close writes through the link."""
    with Desktop(binary, None, artifacts, "danglinglink") as d:
        drive = os.path.join(d.root, "usb")
        target = os.path.join(drive, "list.txt")
        os.symlink(target, d.list_path)
        d.start()
        error_box(d, rf'Cannot open file "{re.escape(d.list_path)}"\. \S.*\.', "start with the drive away")
        main = Main(d)
        rows = [(line, False) for line in SAMPLE_ROWS]
        main.wait_rows(rows, "start with the drive away")
        main.close()
        # the drive takes no file beside the list: the home folder does
        home_copy = os.path.join(d.home, "list-unsaved.txt")
        error_box(d, rf'Cannot create file "{re.escape(d.list_path)}"\. No such file or directory\. '
                     rf'This session\'s list was saved to "{re.escape(home_copy)}"\.', "a close with the drive away")
        check(read_file(home_copy) == list_file(rows), "the list in the home folder is not the session's")
        check(d.running() and d.windows(MAIN_TITLE) == [main.wid], "the main window did not stay open")
        check(os.path.islink(d.list_path), "the link was replaced")
        os.mkdir(drive)
        close_and_wait(d, main)
        check(os.path.islink(d.list_path) and os.readlink(d.list_path) == target, "the link was replaced")
        check(read_file(target) == list_file(rows), "the file the link leads to is not the session's list")


@road
def road_readonlyend(binary, artifacts):
    """A list without a write bit is read-only even for root; at the end of the session
    (SIGTERM) the session goes beside it, standard error says where, and the program ends."""
    with Desktop(binary, list_file(THREE), artifacts, "readonlyend") as d:
        start_and_tick_second(d)
        os.chmod(d.list_path, 0o444)
        d.program.send_signal(signal.SIGTERM)
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code}")
        beside = os.path.join(d.app_dir, "list-unsaved.txt")
        told = (f'The list file "{d.list_path}" was left as it is: it cannot be replaced: Permission denied. '
                f'This session\'s list was saved to "{beside}".')
        check(told in d.program_log(), f"standard error did not say {told!r}")
        check(d.read_list() == list_file(THREE), "the read-only list was replaced")
        check(read_file(beside) == list_file(TICKED), "list-unsaved.txt is not the session's list")


@road
def road_fat(binary, artifacts):
    """The list on a FAT file system through FUSE, which has no chmod, by a link: the close
    saves it, and so does SIGTERM, which ends the program."""
    if not shutil.which("fusefat") or not os.path.exists("/usr/sbin/mkfs.vfat"):
        raise Failure("fusefat and mkfs.vfat are needed (scripts/install-deps.sh installs them)")
    with Desktop(binary, None, artifacts, "fat") as d:
        image = os.path.join(d.root, "fat.img")
        mount = os.path.join(d.root, "fat")
        os.mkdir(mount)
        with open(image, "wb") as f:
            f.truncate(32 << 20)
        subprocess.run(["/usr/sbin/mkfs.vfat", image], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["fusefat", "-o", "rw+", image, mount], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            target = os.path.join(mount, "list.txt")
            with open(target, "wb") as f:
                f.write(list_file(THREE))
            os.symlink(target, d.list_path)
            rows = list(THREE)
            for end in ("close", "SIGTERM"):
                main = start(d)
                main.wait_rows(rows, f"{end}: the list on FAT")
                main.click_check(2)
                rows = rows[:2] + [(rows[2][0], not rows[2][1])]
                main.wait_rows(rows, f"{end}: the last film ticked")
                if end == "close":
                    main.close()
                else:
                    d.program.send_signal(signal.SIGTERM)
                code = d.wait_exit()
                check(code == 0, f"{end}: the program ended with exit code {code}")
                check(read_file(target) == list_file(rows), f"{end}: the list on FAT is not the session's")
                check(sorted(os.listdir(mount)) == ["list.txt"], f"{end}: the FAT folder holds {os.listdir(mount)}")
        finally:
            # fusermount3 is fuse3's (Debian 13), fusermount fuse's (Debian 12)
            subprocess.run([shutil.which("fusermount3") or "fusermount", "-u", "-z", mount],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@road
def road_defaultacl(binary, artifacts):
    """A folder whose default ACL lets another user in: a list with no ACL of its own gets
    none from the folder when it is saved."""
    if not shutil.which("setfacl"):
        raise Failure("setfacl is needed (Debian's acl; scripts/install-deps.sh installs it)")
    with Desktop(binary, list_file(THREE), artifacts, "defaultacl") as d:
        os.chmod(d.list_path, 0o640)
        subprocess.run(["setfacl", "-d", "-m", "u:nobody:rw", d.app_dir], check=True)
        close_and_wait(d, start_and_tick_second(d))
        expect_file(d, TICKED, "the close")
        check("system.posix_acl_access" not in os.listxattr(d.list_path), "the list took the folder's ACL")
        mode = stat.S_IMODE(os.stat(d.list_path).st_mode)
        check(mode == 0o640, f"the list's mode is {mode:o}, want 640")


# --- a film too large to touch, windows destroyed from outside ------------------------------

def exit_and_peak(d, timeout=60.0):
    """Waits for the program to end: its exit code, and its peak resident set (VmHWM) as
    last seen before it ended, in bytes. (What wait4 reports would count this script's own
    memory, which the program's start copied before it ran.)"""
    peak = 0
    deadline = time.monotonic() + timeout
    while d.program.poll() is None:
        try:
            with open(f"/proc/{d.program.pid}/status") as status:
                peak = max([peak] + [int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:")])
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise Failure(f"the program did not end within {timeout:g} s")
        time.sleep(0.002)
    return d.program.returncode, peak


def write_big_list(path, mask, lines, description_words):
    """The list file of lines, the one at None a film whose description is description_words
    times "word ", written a piece at a time; its sha256."""
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        def put(data):
            f.write(data)
            digest.update(data)
        put(mask + b"\r\n")
        for line in lines:
            if line is None:
                put(b"2013.08.17 |  Big" + SPACER.encode() + b"opis: ")
                piece = b"word " * (1 << 20)
                for _ in range(description_words >> 20):
                    put(piece)
                put(b"word " * (description_words % (1 << 20)))
            else:
                put(line.encode("cp1251"))
            put(b"\r\n")
    return digest.hexdigest()


@road
@taking(240)
def road_bigfilm(binary, artifacts):
    """A film of 256 MiB is selected, shown in the details pane, ticked, and the list
    closed, within twice the list's bytes of memory: the pane shows the start of the
    description and says that the rest is not shown."""
    lines = [entry("01.01.2013", "Before"), None, entry("01.01.2014", "After", "short")]
    with Desktop(binary, None, artifacts, "bigfilm") as d:
        write_big_list(d.list_path, b"000", lines, (256 << 20) // 5)
        # A list written within a tick of the file system's clock before the start is read
        # once more at the close, to see whether it changed meanwhile, which takes a copy of
        # it for that moment: this road measures what touching the film takes.
        time.sleep(0.2)
        size = os.path.getsize(d.list_path)
        main = start(d)
        main.wait_count(0, 3)
        main.press("details")
        wait_for("the pane to ask for a film", lambda: pane_text(d, main) == "Выберите фильм из списка...")
        main.click_text(1)
        head = "Big\nДата релиза на DVD: 17.08.2013\nword word"
        wait_for("the pane to show the big film", lambda: (pane_text(d, main) or "").startswith(head))
        text = pane_text(d, main)
        check(text.endswith("…\nОписание слишком длинное: показано только его начало.") and len(text) < 110000,
              f"the pane shows {len(text)} characters, and ends {text[-120:]!r}")
        main.click_check(1)
        main.wait_count(1, 3)
        main.close()
        code, peak = exit_and_peak(d)
        check(code == 0, f"the program ended with exit code {code}")
        with open(d.list_path, "rb") as f:
            written = hashlib.file_digest(f, "sha256").hexdigest()
        want = write_big_list(os.path.join(d.root, "want.txt"), b"010", lines, (256 << 20) // 5)
        check(written == want, "the list file is not the session's list, byte for byte")
        print(f"peak resident set {peak >> 20} MiB for a list of {size >> 20} MiB")
        # a sanitizer's shadow memory and quarantine are no measure of the program's own
        check("ASAN_OPTIONS" in os.environ or peak <= 2 * size + (64 << 20),
              f"the program took {peak >> 20} MiB for a list of {size >> 20} MiB: more than twice, and its own 64")

@road
def road_readonlyheld(binary, artifacts):
    """A read-only list that holds what the session would write (nothing changed, or a film
    ticked and unticked again): the close says that the list file could not be written and
    holds this session already, and ends, and SIGTERM says so on standard error; no copy
    goes beside it."""
    with Desktop(binary, None, artifacts, "readonlyheld") as d:
        for how, why in (("no write bit", "Permission denied"), ("+i", "Operation not permitted")):
            for end in ("close", "ticked back", "SIGTERM"):
                what = f"{how}, {end}"
                if os.path.exists(d.list_path):
                    make_read_only(d.list_path, "-i")
                    os.remove(d.list_path)
                d.write_list(list_file(THREE))
                main = start(d)
                main.wait_count(1, 3)
                if not make_read_only(d.list_path, how):
                    print(f"the file system here cannot make a file {how}: that case is left out")
                    close_and_wait(d, main)
                    break
                if end == "ticked back":
                    main.click_check(1)
                    main.wait_count(2, 3)
                    main.click_check(1)
                    main.wait_count(1, 3)
                held = f'Cannot create file "{d.list_path}". {why}. The list file holds this session\'s list already.'
                if end == "SIGTERM":
                    d.program.send_signal(signal.SIGTERM)
                else:
                    main.close()
                    error_box(d, re.escape(held), what)
                code = d.wait_exit()
                check(code == 0, f"{what}: the program ended with exit code {code}")
                if end == "SIGTERM":
                    check(held in d.program_log(), f"{what}: standard error did not say {held!r}")
                check(d.read_list() == list_file(THREE), f"{what}: the read-only list was changed")
                besides = [n for n in os.listdir(d.app_dir) + os.listdir(d.home) if n.startswith("list-unsaved")]
                check(not besides, f"{what}: a copy went to {besides}")
        make_read_only(d.list_path, "-i")  # so that the desktop's folder can go


@road
@taking(150)
def road_boxdestroyed(binary, artifacts):
    """A box or window of the program destroyed by another client (xdotool windowclose, as a
    window manager gone wrong does) ends as if answered with its default or closed, and the
    program goes on: the start's box to the main window; after a failed close's box, the
    information window, the search window or the calendar, the main window takes a click
    and Ctrl+Q, which saves and ends, and the window or popup opens again; the box after a
    close that went beside a list changed unreadably lets the program end."""
    def keeps_working(d, main, rows, what):
        """A click ticks, Ctrl+Q saves the session and ends the program."""
        main.click_check(2)
        rows = rows[:2] + [(rows[2][0], not rows[2][1])]
        main.wait_rows(rows, f"{what}: a click after it")
        d.key("ctrl+q")
        code = d.wait_exit()
        check(code == 0, f"{what}: Ctrl+Q ended the program with exit code {code}")
        expect_file(d, rows, f"{what}: Ctrl+Q")

    def destroyed(d, wid, what):
        d.xdotool("windowclose", wid)
        wait_for(f"{what}: the window to go", lambda: wid not in d.windows(APP_TITLE) + d.popups()
                 + d.windows("Информация") + d.windows("Найти"))

    with Desktop(binary, None, artifacts, "boxdestroyed") as d:
        for box in ("start", "failed close", "information window", "search window", "calendar", "changed list"):
            what = f"the {box} destroyed"
            if os.path.isdir(d.list_path):
                os.rmdir(d.list_path)
            if box == "start":
                if os.path.exists(d.list_path):
                    os.remove(d.list_path)
                d.start()
                destroyed(d, d.window(APP_TITLE), what)
                main = Main(d)
                rows = [(line, False) for line in SAMPLE_ROWS]
                main.wait_rows(rows, f"{what}: the main window")
                keeps_working(d, main, rows, what)
                continue
            d.write_list(list_file(THREE))
            main = start_and_tick_second(d)
            if box == "failed close":
                os.remove(d.list_path)
                os.mkdir(d.list_path)  # nothing can be written there, even as root
                main.close()
                destroyed(d, d.window(APP_TITLE), what)
                os.rmdir(d.list_path)  # the next close can write the list anew
            elif box == "information window":
                main.press("about")
                destroyed(d, d.window("Информация"), what)
                main.press("about")
                d.key("Return")  # it comes again, and its OK answers Enter
                d.window_gone("Информация")
            elif box == "search window":
                open_box(d, main, box)
                destroyed(d, d.window("Найти"), what)
                open_box(d, main, box)  # it comes again, and Escape is its "Отмена"
                d.key("Escape")
                d.window_gone("Найти")
            elif box == "calendar":
                open_box(d, main, "calendar")
                destroyed(d, d.popups()[0], what)
                d.key("Escape")  # to the entry panel, not the calendar: it closes
                main.wait_panel_closed(what)
                open_box(d, main, "calendar")
                d.key("Escape")
                wait_for(f"{what}: the calendar opened again to close", lambda: not d.popups())
                d.key("Escape")
                main.wait_panel_closed(what)
            elif box == "changed list":
                # another program's save meanwhile, which cannot be read whole: it is kept,
                # and the close's box says where the session went
                d.write_list(list_file(THREE[:2]) + b"\0")
                main.close()
                destroyed(d, d.window(APP_TITLE), what)
                code = d.wait_exit()
                check(code == 0, f"{what}: the program ended with exit code {code}")
                check(read_file(os.path.join(d.app_dir, "list-unsaved.txt")) == list_file(TICKED),
                      f"{what}: list-unsaved.txt is not the session's list")
                continue
            check(d.running() and d.windows(MAIN_TITLE) == [main.wid], f"{what}: the main window did not stay")
            keeps_working(d, main, TICKED, what)


# --- what a listener hears: Orca over the whole road -----------------------------------------

LARGE = 100_000  # films in the list the road starts on


def large_list():
    """LARGE films, one a day from 1 January 2000, titled "Фильм 000000" and on."""
    first = datetime.date(2000, 1, 1)
    return [(entry((first + datetime.timedelta(days=i)).strftime("%d.%m.%Y"), f"Фильм {i:06d}", f"описание {i}"), False)
            for i in range(LARGE)]


def spoken_within(orca, what, act, pattern, seconds):
    """Acts and waits until Orca says what matches; fails when it takes longer than
    seconds from the act (the polling adds at most 50 ms)."""
    since = orca.mark()
    begun = time.monotonic()
    act()
    said = orca.wait(what, pattern, since, timeout=max(seconds, 10.0))
    took = time.monotonic() - begun
    check(took <= seconds, f"{what}: Orca said {said!r} after {took:.2f} s, want at most {seconds} s")
    return since


@road
def road_spoken(binary, artifacts):
    """A listener does the whole road by ear, with Orca speaking to a silent module: what
    it says is read from its debug log. On a list of 100,000 films: the list named with
    its size and its film at once, a tick and an untick, the tool buttons' states, the
    notices, a film found, an add with the date typed as digits, the details pane read
    line by line, a delete that keeps the place."""
    rows = large_list()
    with Desktop(binary, list_file(rows), artifacts, "spoken") as d:
        try:
            orca = Orca(d)
        except LookupError:
            raise Skip("orca is not installed (scripts/install-deps.sh installs it)") from None
        main = start(d)
        films = [re.escape(shown(line)) for line, _ in rows]
        size = rf"^table with {LARGE} rows 1 column"
        since = spoken_within(orca, "the list's size as it takes the focus", lambda: d.focus(main.wid), size, 1.0)
        check(f"{MAIN_TITLE}." in orca.said(since), f"the list's name was not said: {orca.said(since)}")

        found = 42
        butterfly = entry("15.03.1999", "Бабочка")
        def back_to_main():
            d.window_gone("Найти")
            d.focus(main.wid)

        def outside_list(node):
            # the controls of the main window, without walking its 100,000 rows
            yield node
            if role_of(node) != LIST_ROLE:
                for child in (node.get_child_at_index(i) for i in range(node.get_child_count())):
                    if child is not None:
                        yield from outside_list(child)

        def title_field():
            return wait_for("the title field", lambda: next(
                (n for n in outside_list(main.frame) if role_of(n) == "text" and n.get_name() == "Название фильма"),
                None))

        def search_field():
            return d.a11y.find(role="text", name="Введите название фильма", within=d.a11y.window("Найти"))

        # (what the user does: the keys, the text typed or a step of its own; what Orca must say then)
        # Insert is the Orca key of Orca's desktop layout: Orca 48 holds it on the X server and
        # lets it through only when pressed twice, so the listener adds with the other key.
        # Where the Orcas word one thing apart (43, 48), a step takes both.
        steps = [
            ("Down selects the first film", ["Down"], rf"^{films[0]} check box not checked"),
            ("Space ticks it", ["space"], r"^checked$"),
            ("Space unticks it", ["space"], r"^not checked$"),
            ("Down goes on to the second film", ["Down"], rf"^{films[1]} check box not checked"),
            ("F9 shows the details pane", ["F9"], r"Показать описание к фильму: нажата"),
            ("F9 hides it again", ["F9"], r"Скрыть описание к фильму: отжата"),
            ("Ctrl+N opens the entry panel", ["ctrl+n"], r"Добавить новый фильм: нажата"),
            ("Enter without a title", ["Return"], WARNING),
            ("a character that Windows-1251 lacks", "★", r"Пропущены \(нет в Windows-1251\): ★"),
            ("Escape closes the panel", ["Escape"], r"Добавить новый фильм: отжата"),
            ("F2 opens the film to edit", ["F2"], r"Изменить выбранный фильм: нажата"),
            ("Escape closes it", ["Escape"], r"Изменить выбранный фильм: отжата"),
            ("Ctrl+F opens the search window in its field", ["ctrl+f"], r"^(Найти dialog )?Введите название фильма"),
            ("a title that no film has", "Яяя", r"^Яяя|^Я"),
            ("Enter finds nothing", ["Return"], re.escape(NOT_FOUND)),
            ("the title of a film typed over it", lambda: d.retype(search_field(), f"Фильм {found:06d}"), None),
            ("Enter finds the film, the focus stays in the field", ["Return"], rf"{films[found]}"),
            ("Escape closes the search window", ["Escape"], None),
            # back in the list (this display has no window manager to give the focus back),
            # at once: its name, size and film
            ("the main window has the focus again", back_to_main, [size, rf"^{films[found]} check box not checked"]),
            ("Space ticks the film found", ["space"], r"^checked$"),
            ("Ctrl+N opens the entry panel again", ["ctrl+n"], r"Добавить новый фильм: нажата"),
            ("the title", lambda: d.retype(title_field(), "Бабочка"), None),
            ("Tab goes to the date", ["Tab"], r"^Дата релиза на DVD( spin button)? 1 января 2013 г\."),
            ("the date typed as digits", "15.03.1999", r"15 марта 1999 г\."),
            ("Shift+Tab in the date goes back to its month", ["shift+Tab"], r"^(notification )?марта\.?$"),
            ("Enter adds the film, the panel closes", ["Return"],
             [rf"Фильм добавлен: {re.escape(shown(butterfly))}", r"Добавить новый фильм: отжата"]),
            ("F9 shows the film found in the details pane", ["F9"], r"Показать описание к фильму: нажата"),
            ("Tab goes into the pane, at its first line", ["Tab"], rf"^Фильм {found:06d}"),
            # the pane is narrow: the date's line wraps after its caption, and is read as shown
            ("Down reads its date's caption", ["Down"], r"^Дата релиза на DVD:$"),
            ("Down reads its date", ["Down"], rf"^{rows[found][0][8:10]}\.{rows[found][0][5:7]}\.{rows[found][0][:4]}$"),
            ("Down reads its description", ["Down"], rf"^описание {found}$"),
            ("Shift+Tab goes back to the list", ["shift+Tab"], rf"{films[found]} check box checked"),
            ("Delete deletes the film", ["Delete"], rf"Фильм удалён: {films[found]}"),
            ("Down goes on from where it was", ["Down"], rf"^{films[found + 1]} check box not checked"),
            ("Ctrl+N opens the entry panel once more", ["ctrl+n"], r"Добавить новый фильм: нажата"),
            ("Tab goes to its date", ["Tab"], r"^Дата релиза на DVD( spin button)? 1 января 2013 г\."),
            # the calendar is made as it first opens: its month and year are said, and its day;
            # the window closes with it open
            ("F4 opens the calendar", ["F4"], [r"^январь 2013", r"^(not selected )?1\.?$"]),
        ]
        for what, keys, pattern in steps:
            since = orca.mark()
            begun = time.monotonic()
            if callable(keys):
                keys()
            elif isinstance(keys, str):
                d.type(keys)
            elif keys:
                d.key(*keys)
            for heard in [] if pattern is None else [pattern] if isinstance(pattern, str) else pattern:
                orca.wait(what, heard, since)
            if isinstance(pattern, list):
                took = time.monotonic() - begun
                check(took <= 1.0, f"{what}: all of it was said after {took:.2f} s, want at most 1 s")
            orca.settle()
        close_and_wait(d, main)
        expect_file(d, [(butterfly, False)] + rows[:found] + rows[found + 1:], "after the road by ear")


# --- one list in two places: another program's change merged in -------------------------------

def sync_over(d, data):
    """As a sync program replaces the list: a temporary file beside it, renamed over it."""
    temporary = os.path.join(d.app_dir, ".list.txt.sync-part")
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, d.list_path)


MERGE_D = entry("01.07.2014", "Другой", "с другой машины")
MERGE_E = entry("01.08.2014", "Ещё один")
MERGE_F = entry("01.09.2014", "Третий")


@road
def road_mergeopen(binary, artifacts):
    """Another program's changes while the window is open come in, each at once and beside the
    session's own: a sync program's file renamed over the list, a rewrite in place, a delete
    and a new file. The selection stays on its film, the status bar says what came, Ctrl+Z
    takes the last merge back, and the close writes what the window shows."""
    with Desktop(binary, list_file(THREE), artifacts, "mergeopen") as d:
        main = start_and_tick_second(d)  # the session's own change
        main.click_text(2)
        wait_for("the third row to be selected", lambda: main.selected() == [2])
        # elsewhere: the first film deleted, one added
        sync_over(d, list_file([THREE[1], THREE[2], (MERGE_D, True)]))
        merged = [TICKED[1], THREE[2], (MERGE_D, True)]
        main.wait_rows(merged, "after the sync program's file")
        check(main.selected() == [1], f"the selection moved to {main.selected()}, not with its film")
        wait_for("the status bar to say what came",
                 lambda: any("добавлено 1, удалено 1" in text for text in main.status()))
        d.write_list(list_file([THREE[1], THREE[2], (MERGE_D, True), (MERGE_E, False)]))  # in place
        merged.append((MERGE_E, False))
        main.wait_rows(merged, "after the rewrite in place")
        os.remove(d.list_path)
        time.sleep(0.5)
        d.write_list(list_file([THREE[1], THREE[2], (MERGE_D, True), (MERGE_E, False), (MERGE_F, False)]))
        main.wait_rows(merged + [(MERGE_F, False)], "after the delete and the new file")
        d.key("ctrl+z")
        main.wait_rows(merged, "after Ctrl+Z")
        close_and_wait(d, main)
        expect_file(d, merged, "the close after Ctrl+Z")


@road
def road_mergedamaged(binary, artifacts):
    """A change elsewhere that cannot be read whole (a NUL in it) is not merged: the window
    keeps its list, the close leaves the file as it is and writes the session beside it."""
    with Desktop(binary, list_file(THREE), artifacts, "mergedamaged") as d:
        main = start_and_tick_second(d)
        damaged = list_file([THREE[0], (MERGE_D, False)]) + b"\0\0\0\0"
        d.write_list(damaged)
        time.sleep(1.5)
        main.wait_rows(TICKED, "after the damaged change")
        main.close()
        error_box(d, r".*was left as it is.*list-unsaved\.txt.*", "the close")
        code = d.wait_exit()
        check(code == 0, f"the program ended with exit code {code}")
        check(d.read_list() == damaged, "the damaged list was replaced")
        with open(os.path.join(d.app_dir, "list-unsaved.txt"), "rb") as f:
            check(f.read() == list_file(TICKED), "the session beside the list is not the window's")


@road
def road_mergeclose(binary, artifacts):
    """A writer racing the close, again and again, by a rename over the list or a rewrite in
    place at a moment around the close: its film is never lost, and the session's tick is in
    the list unless the writer came after the close and wrote over it."""
    import random
    import threading
    chance = random.Random(33)
    with Desktop(binary, list_file(THREE), artifacts, "mergeclose") as d:
        for round_ in range(12):
            d.write_list(list_file(THREE))
            main = start_and_tick_second(d)
            theirs = list_file(THREE + [(entry("01.01.2015", f"Гонка {round_}"), False)])
            pause = chance.uniform(0.0, 0.05)
            rename = round_ % 2 == 0

            def write():
                time.sleep(pause)
                if rename:
                    sync_over(d, theirs)
                else:
                    d.write_list(theirs)
            writer = threading.Thread(target=write)
            writer.start()
            main.close()
            code = d.wait_exit()
            writer.join()
            check(code == 0, f"round {round_}: the program ended with exit code {code}")
            now = d.read_list()
            check(f"Гонка {round_}".encode("cp1251") in now, f"round {round_}: the writer's film was lost")
            both = list_file(TICKED + [(entry("01.01.2015", f"Гонка {round_}"), False)])
            check(now in (both, theirs), f"round {round_}: the list is neither the merge nor the writer's")
            time.sleep(0.3)  # the window gone from the accessibility tree before the next


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("road", nargs="?")
    parser.add_argument("binary", nargs="?")
    parser.add_argument("--artifacts", help="where a failing road leaves its screenshot and list.txt")
    parser.add_argument("--list", action="store_true", help="print the roads and stop")
    parser.add_argument("--timeout", type=int, default=100, help="seconds before the road gives up")
    args = parser.parse_args()
    if args.list:
        print("\n".join(ROADS))
        return 0
    if args.road not in ROADS or not args.binary:
        parser.error(f"give a road ({', '.join(ROADS)}) and the program")

    return run_road(args.road, lambda: ROADS[args.road](args.binary, args.artifacts),
                    max(args.timeout, getattr(ROADS[args.road], "seconds", 0)))


def run_road(name, walk, timeout):
    """Walks a road, given timeout seconds, and prints how it went: the exit code for CTest."""
    def give_up(signum, frame):
        raise GiveUp(f"the road did not finish (signal {signum})")

    # a road that hangs still ends its display and program through its desktop's exit
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(timeout)
    started = time.monotonic()
    try:
        walk()
    except (Skip, debianroot.NoArchive) as reason:
        print(f"SKIP {name}: {reason}")
        return SKIPPED
    except (Failure, GiveUp, debianroot.Failed) as failure:
        print(f"FAIL {name}: {failure}")
        return 1
    print(f"PASS {name} ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
