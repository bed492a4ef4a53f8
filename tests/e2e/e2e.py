#!/usr/bin/python3
"""End-to-end roads through the film-list editor: each starts the real program on a
private display in a fresh directory with its own list.txt, works it with the pointer
and the keyboard, closes it with the window's close box and compares list.txt byte for
byte with the file the road must leave.

    /usr/bin/python3 e2e.py ROAD PATH/TO/Project1 [--artifacts DIR]
    /usr/bin/python3 e2e.py --list
"""

import argparse
import configparser
import glob
import os
import re
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import APP_TITLE, MAIN_TITLE, Desktop, Failure, wait_for  # noqa: E402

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
    want = list_file(rows)
    got = d.read_list()
    if got != want:
        raise Failure(f"{what}: list.txt differs\n  want {summarise(want)}\n  got  {summarise(got)}")


def summarise(data):
    """A file's lines with the spacer shortened, so that a difference can be read."""
    text = data.decode("cp1251", errors="replace").replace(SPACER, "<3001 spaces>")
    return repr(text)


class GiveUp(BaseException):
    """The road's own time is up; a BaseException, so that no polling loop swallows it."""


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- the main window ------------------------------------------------------------------------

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
                              match=lambda n: n.get_role_name() in ("push button", "check box", "toggle button"))

    def press(self, which):
        self.d.click_at(self.button(which))

    def list(self):
        return self.a11y.find(role="list", within=self.frame)

    def items(self):
        return self.a11y.find_all(role="list item", within=self.list(), showing=False)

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
        labels = self.a11y.find_all(role="label", within=bar)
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
    check(box.get_role_name() == "alert", f"{what}: the error box is a {box.get_role_name()}, not an alert")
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


# --- the roads --------------------------------------------------------------------------------

ROADS = {}


def road(fn):
    ROADS[fn.__name__.removeprefix("road_")] = fn
    return fn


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


THREE = [(entry("01.04.2013", "Апрель", "весна"), True),
         (entry("01.05.2013", "Май"), False),
         (entry("01.06.2014", "Июнь", "лето, жара"), False)]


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
        time.sleep(0.3)  # nothing may happen: give it the time to go wrong
        main.wait_count(1, 3)
        main.click_text(1)
        wait_for("the checked row to be selected", lambda: main.selected() == [1])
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
    """A close that cannot write keeps the window and its list; the next close saves."""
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
        error_box(d, rf'Cannot create file "{re.escape(d.list_path)}"\. \S.*\.', "a close that cannot write")
        check(d.running(), "the program ended although its list was not saved")
        check(d.windows(MAIN_TITLE) == [main.wid], "the main window did not stay open")
        want = [(rows[0][0], False), (rows[1][0], True)]
        main.wait_rows(want, "after the failed save")
        os.rmdir(d.list_path)
        close_and_wait(d, main)
        expect_file(d, want, "the second close")
        leftovers = sorted(set(os.listdir(d.app_dir)) - {os.path.basename(d.exe), "list.txt"})
        check(not leftovers, f"saving left files behind: {leftovers}")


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
        d.a11y.find(role="label", name=WARNING, within=main.frame)
        d.fill(main.title_field(), "матрица")
        wait_for("the warning to go once a title is typed",
                 lambda: not d.a11y.find_all(role="label", name=WARNING, within=main.frame))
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


def run_tool(argv, what):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    if done.returncode != 0:
        raise Failure(f"{what} failed ({done.returncode}):\n{done.stdout}")


@road
def road_install(binary, artifacts):
    """cmake --install puts the program, its desktop entry and its icon under the prefix;
    the installed program keeps its list beside itself."""
    build = built_tool("E2E_BUILD_DIR")
    with tempfile.TemporaryDirectory(prefix="films-install-") as prefix:
        run_tool([built_tool("E2E_CMAKE"), "--install", build, "--prefix", prefix], "cmake --install")
        exe = os.path.join(prefix, "bin", os.path.basename(binary))
        desktop_file = os.path.join(prefix, "share", "applications", "films.desktop")
        for path in (exe, desktop_file):
            check(os.path.isfile(path), f"{os.path.relpath(path, prefix)} was not installed")
        entry_ = configparser.ConfigParser(interpolation=None)
        entry_.optionxform = str
        entry_.read(desktop_file, encoding="utf-8")
        fields = entry_["Desktop Entry"]
        check(fields.get("Type") == "Application" and fields.get("Name") == MAIN_TITLE,
              f"the desktop entry is {dict(fields)}")
        check(fields.get("Exec", "").split()[:1] == [os.path.basename(exe)],
              f"the desktop entry starts {fields.get('Exec')!r}, not the installed program")
        icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", fields.get("Icon", "") + ".svg")
        check(os.path.isfile(icon), f"the desktop entry's icon {fields.get('Icon')!r} is not installed as SVG")
        with open(icon, "rb") as f:
            check(b"<svg" in f.read(), "the installed icon is not an SVG picture")

        with Desktop(exe, None, artifacts, "install", copy=False) as d:
            d.start()
            error_box(d, rf'Cannot open file "{re.escape(os.path.join(prefix, "bin", "list.txt"))}"\. \S.*\.',
                      "the installed program's first start")
            main = Main(d)
            close_and_wait(d, main)
            expect_file(d, [(line, False) for line in SAMPLE_ROWS], "the installed program")


@road
def road_package(binary, artifacts):
    """The CPack archive runs where it is unpacked and keeps its list beside the program."""
    build = built_tool("E2E_BUILD_DIR")
    with tempfile.TemporaryDirectory(prefix="films-package-") as work:
        run_tool([built_tool("E2E_CPACK"), "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work],
                 "cpack")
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
            main = start(d)
            main.wait_count(1, 3)
            main.click_check(1)
            main.wait_count(2, 3)
            close_and_wait(d, main)
            expect_file(d, [THREE[0], (THREE[1][0], True), THREE[2]], "the unpacked program")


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
            return bool(a11y.find_all(role="label", name=NOT_FOUND, within=search))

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
        time.sleep(0.3)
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
        time.sleep(0.3)
        main.wait_count(1, 2)
        d.key("Return")
        d.window_gone("Информация")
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


def focus_name(d):
    """Which control has the keyboard focus. A list keeps its current row marked focused
    when it has lost the focus, and a text view's viewport carries the focus of its view."""
    a11y = d.a11y
    names = []
    for node in a11y.find_all(showing=True, match=lambda n: a11y.has(n, "focused")):
        role = node.get_role_name()
        if role == "list item":
            continue
        if role == "filler" and node.get_parent() is not None and node.get_parent().get_role_name() == "text":
            node, role = node.get_parent(), "text"
        if role == "list":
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


@road
def road_taborder(binary, artifacts):
    """Tab walks the list, the entry panel's fields and the details pane, and comes back."""
    with Desktop(binary, list_file(THREE), artifacts, "taborder") as d:
        main = start(d)
        main.press("details")
        main.press("add")
        main.title_field()
        main.click_text(0)
        wait_for("the list to have the focus", lambda: focus_name(d) == "list")
        seen = ["list"]
        for _ in range(12):
            d.key("Tab")
            time.sleep(0.15)
            name = focus_name(d)
            if name != seen[-1]:
                seen.append(name)
            if name == "list":
                break
        want = ["list", "title", "date", "description", "details pane", "list"]
        check(seen == want, f"Tab visits {seen}, want {want}")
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
        bar = d.a11y.find(role="frame", name="ToolBar1", within=main.frame)
        buttons = d.a11y.find_all(within=bar, match=lambda n: n.get_role_name() in ("push button", "check box"))
        names = sorted(b.get_name() for b in buttons)
        check(names == sorted(Main.BUTTONS.values()), f"the tool bar's buttons are named {names}")
        close_and_wait(d, main)
        expect_file(d, THREE, "a start and a close")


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

    def give_up(signum, frame):
        raise GiveUp(f"the road did not finish (signal {signum})")

    # a road that hangs still ends its display and program through Desktop's exit
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.alarm(args.timeout)
    started = time.monotonic()
    try:
        ROADS[args.road](args.binary, args.artifacts)
    except (Failure, GiveUp) as failure:
        print(f"FAIL {args.road}: {failure}")
        return 1
    print(f"PASS {args.road} ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
