#!/usr/bin/python3
"""Screenshots of the program for its README: the main window with the details pane open,
the entry panel, the search window and the information window, taken on a private X
display with a small list of films.

    /usr/bin/python3 scripts/screenshots.py [--program build/src/Project1] [--out docs]

Writes main.png, panel.png, search.png and about.png into the output directory. Needs
what the desktop tests need (scripts/install-deps.sh installs it) and ImageMagick's import.
"""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from desktop import Desktop, wait_for  # noqa: E402
from e2e import Main, entry, list_file  # noqa: E402

FILMS = [
    (entry("15.03.2013", "Жизнь Пи", "Юноша и бенгальский тигр в одной шлюпке посреди океана."), True),
    (entry("23.04.2013", "Хоббит: Нежданное путешествие", "Бильбо Бэггинс уходит с гномами за сокровищем."), True),
    (entry("07.05.2013", "Облачный атлас", "Шесть историй через пять веков."), False),
    (entry("11.06.2013", "Джанго освобождённый", "Вестерн Тарантино."), False),
    (entry("10.09.2013", "Великий Гэтсби", "Лето 1922 года в Нью-Йорке."), False),
    (entry("01.10.2013", "Стартрек: Возмездие", ""), False),
    (entry("03.12.2013", "Железный человек 3", "Тони Старк против Мандарина."), False),
]

# the window settles (pressed buttons, focus frames) before it is photographed
SETTLE = 0.4


def shoot(d, path, wid=None, area=None):
    time.sleep(SETTLE)
    d.screenshot(path, wid, area)
    print(f"saved {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "src", "Project1"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    if not os.path.isfile(args.program):
        parser.error(f"{args.program} not found: build the program first (scripts/run.sh or cmake --build)")
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)

    with Desktop(args.program, list_file(FILMS)) as d:
        d.start()
        main = Main(d)
        a11y = d.a11y

        main.click_text(1)
        wait_for("the second film to be selected", lambda: main.selected() == [1])
        main.press("details")
        a11y.find(role="text", within=main.frame, match=lambda n: a11y.has(n, "read-only"))
        d.move(5, 5)  # no hover highlight in the pictures
        shoot(d, os.path.join(out, "main.png"), main.wid)
        main.press("Скрыть описание к фильму")

        main.click_text(2)
        main.press("edit")
        a11y.find(role="push button", name="Изменить", within=main.frame)
        d.move(5, 5)
        shoot(d, os.path.join(out, "panel.png"), main.wid)
        main.press("Изменить выбранный фильм")

        main.press("search")
        search = d.window("Найти")
        edit = a11y.find(role="text", within=a11y.window("Найти"))
        d.click_at(edit)
        d.type("Ст")
        d.click_at(a11y.find(role="push button", name="Найти дальше", within=a11y.window("Найти")))
        wait_for("the search to find a film", lambda: main.selected() == [5])
        # the search window stands over the main window: both in one picture
        shoot(d, os.path.join(out, "search.png"), area=d.geometry(main.wid))
        d.close_box(search)
        d.window_gone("Найти")

        main.press("about")
        d.window("Информация")
        shoot(d, os.path.join(out, "about.png"), area=d.geometry(main.wid))
        d.key("Return")
        d.window_gone("Информация")

        main.close()
        d.wait_exit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
