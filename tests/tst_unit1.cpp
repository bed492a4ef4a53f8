#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "checklistbox.h"
#include "cp1251.h"
#include "entryline.h"
#include "errorboxcatcher.h"
#include "filmlist.h"
#include "mainwindow.h"
#include "platform.h"
#include "testfiles.h"
#include "testinput.h"
#include "testlists.h"
#include "windowkit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kThree = "010\r\n2013.04.01 |  April\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n";

QPoint RowPoint(CheckListBox *list, int row, int x)
{
    const QRect r = list->visualRect(list->model()->index(row, 0));
    return {r.left() + x, r.center().y()};
}

// The main window's controls, found by name. One that is missing (renamed, or of another
// kind) is named in `missing`, and CONTROLS fails the test with that name in every build.
struct Controls {
    explicit Controls(const TForm1 &w)
        : form(w)
    {}

    template <typename T>
    T *Find(const char16_t *name)
    {
        T *child = form.findChild<T *>(QString::fromUtf16(name));
        if (!child)
            missing << QString::fromUtf16(name);
        return child;
    }

    const TForm1 &form;
    QStringList missing;
    QWidget *Panel1 = Find<QWidget>(u"Panel1");
    QLabel *Label1 = Find<QLabel>(u"Label1");
    QLabel *Label2 = Find<QLabel>(u"Label2");
    QLabel *Label3 = Find<QLabel>(u"Label3");
    QLineEdit *Edit1 = Find<QLineEdit>(u"Edit1");
    QDateEdit *date1 = Find<QDateEdit>(u"date1");
    QPlainTextEdit *Memo1 = Find<QPlainTextEdit>(u"Memo1");
    QPushButton *Ok1 = Find<QPushButton>(u"Ok1");
    QToolButton *ToolButton2 = Find<QToolButton>(u"ToolButton2");
    QToolButton *ToolButton3 = Find<QToolButton>(u"ToolButton3");
    QToolButton *ToolButton4 = Find<QToolButton>(u"ToolButton4");
    QToolButton *ToolButton5 = Find<QToolButton>(u"ToolButton5");
    QToolButton *ToolButton6 = Find<QToolButton>(u"ToolButton6");
    QToolButton *ToolButton7 = Find<QToolButton>(u"ToolButton7");
    QWidget *ToolBar1 = Find<QWidget>(u"ToolBar1");
    QTextEdit *RichEdit1 = Find<QTextEdit>(u"RichEdit1");
    QWidget *Splitter1 = Find<QWidget>(u"Splitter1");
    QLabel *StatusCount = Find<QLabel>(u"StatusCount");
    QLabel *StatusHint = Find<QLabel>(u"StatusHint");
};

#define CONTROLS(c, w)                                                                                                 \
    const Controls c(w);                                                                                               \
    QVERIFY2(c.missing.isEmpty(), qPrintable(u"no control named "_s + c.missing.join(u", "_s)))

// What most tests start from: the test's list file (path_) holding list, its main window w
// shown and Exposed, or Active as well where the test sends it keys, and its controls c.
#define SHOWN_WINDOW(w, c, list, state)                                                                                \
    QVERIFY(WriteAll(path_, list));                                                                                    \
    TestWindow w(path_);                                                                                               \
    CONTROLS(c, w);                                                                                                    \
    w.show();                                                                                                          \
    QVERIFY(QTest::qWaitForWindow##state(&w))

// What a row of a table does to the main window and asserts of it.
using Road = std::function<void(TForm1 &, const Controls &)>;

void Click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

void SelectRow(CheckListBox *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, row, list->CheckStripWidth() + 10));
}

struct PaneLine {
    QString text;
    QColor colour;
    bool bold;
};

std::vector<PaneLine> PaneLines(const QTextEdit *pane)
{
    std::vector<PaneLine> lines;
    const QTextDocument *doc = pane->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextCharFormat f = b.begin().atEnd() ? b.charFormat() : b.begin().fragment().charFormat();
        lines.push_back({b.text(), f.foreground().color(), f.fontWeight() >= QFont::Bold});
    }
    return lines;
}

// The contrast of two colours as WCAG reckons it: 1 for the same, 21 for black on white.
double Contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A palette such as a dark desktop theme gives: light text on dark grounds.
QPalette DarkPalette()
{
    QPalette dark;
    for (const auto &[role, colour] : {std::pair{QPalette::Window, QColor(0x35, 0x35, 0x35)},
                                       {QPalette::WindowText, QColor(Qt::white)},
                                       {QPalette::Base, QColor(0x2A, 0x2A, 0x2A)},
                                       {QPalette::Text, QColor(Qt::white)},
                                       {QPalette::Button, QColor(0x35, 0x35, 0x35)},
                                       {QPalette::ButtonText, QColor(Qt::white)}})
        dark.setColor(role, colour);
    return dark;
}

// Lines in the layout the file stores, for fixtures.
QByteArray StoredLine(const char *dateAndTitle, const char *description)
{
    return QByteArray(dateAndTitle) + QByteArray(3001, ' ') + "opis: " + description;
}

// Three films, the second with the fields the entry panel shows, without their marks.
const QByteArray kKeysFilms
    = "2013.04.01 |  April\r\n" + StoredLine("2013.05.01 |  May", "") + "\r\n2014.06.01 |  June\r\n";

} // namespace

Q_DECLARE_METATYPE(Road)

class TestUnit1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(u"list.txt"_s);
        QFile::remove(path_);
    }

    void missingFileShowsTheErrorAndTheSampleRows()
    {
        ErrorBoxCatcher catcher;
        TestWindow w(path_);
        CONTROLS(c, w);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].caption, u"Список фильмов"_s);
        QCOMPARE(catcher.boxes[0].icon, QMessageBox::Critical);
#ifdef Q_OS_WIN
        // ERROR_FILE_NOT_FOUND in the system's words, which end in their own full stop
        const QString notFound = qt_error_string(2);
#else
        const QString notFound = u"No such file or directory."_s;
#endif
        QCOMPARE(catcher.boxes[0].text,
                 u"Cannot open file \""_s + QDir::toNativeSeparators(path_) + u"\". "_s + notFound);
        QCOMPARE(w.Films().Count(), 3);
        QCOMPARE(w.windowTitle(), u"Фильмы"_s);

        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("000\r\n2013.08.17 |   jaksj     opis: asd\r\n2013.09.07 |   jkjk\r\n"
                                            "2013.09.13 |   aaa\r\n"));
    }

    void emptyFileGivesAnEmptyListAndTheMessage()
    {
        QVERIFY(WriteAll(path_, {}));
        ErrorBoxCatcher catcher;
        TestWindow w(path_);
        CONTROLS(c, w);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"List index out of bounds (0)"_s);
        QCOMPARE(w.Films().Count(), 0);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("\r\n"));
    }

    void statusCountFollowsTicksAndDeletes()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 1 из 3"_s);

        CheckListBox *list = w.Listb();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, 0, 3));
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 2 из 3"_s);

        auto *deleteButton = c.ToolButton4;
        QCOMPARE(list->ItemIndex(), 0);
        QTest::mouseClick(deleteButton, Qt::LeftButton);
        QCOMPARE(list->ItemIndex(), -1);
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 1 из 2"_s);
        QTest::mouseClick(deleteButton, Qt::LeftButton); // nothing selected: nothing happens
        QCOMPARE(w.Films().Count(), 2);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("10\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n"));
    }

    void checkStripSpaceAndTyping()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        CheckListBox *list = w.Listb();
        FilmList &films = w.Films();
        QSignalSpy clicks(list, &CheckListBox::Click);

        // rows are as tall as the text of the list's font, 15 pixels
        QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), 15);
        QCOMPARE(list->fontMetrics().height(), 15);

        // a press beside the strip only selects
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, 2, list->CheckStripWidth() + 10));
        QCOMPARE(list->ItemIndex(), 2);
        QVERIFY(!films.Checked(2));
        QCOMPARE(clicks.count(), 1);

        // a press in the strip flips; the second click of a double click flips back
        const QPoint strip = RowPoint(list, 2, list->CheckStripWidth() - 2);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, strip);
        QVERIFY(films.Checked(2));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, strip);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, strip);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, strip);
        QVERIFY(!films.Checked(2));

        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(films.Checked(2));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!films.Checked(2));

        // typing selects the first row that begins with what was typed so far; a pause
        // long enough for any machine keeps the keys one prefix
        list->SetTypingPause(std::chrono::hours(1));
        clicks.clear();
        TypeText(list, u"2013.05"_s);
        QCOMPARE(list->ItemIndex(), 1);
        QCOMPARE(clicks.count(), 2); // "2" selected row 0 on the way
        // with no pause every key starts afresh: "2" selects row 0, and "0", "1", "4"
        // alone begin no row, so the selection stays there
        list->SetTypingPause(std::chrono::milliseconds(0));
        TypeText(list, u"2014"_s);
        QCOMPARE(list->ItemIndex(), 0);
        list->SetTypingPause(std::chrono::hours(1));
        TypeText(list, u"x"_s); // starts afresh after the pause of 0, and matches nothing
        TypeText(list, u"2014"_s);
        QCOMPARE(list->ItemIndex(), 0);
        list->SetTypingPause(std::chrono::milliseconds(0));
        TypeText(list, u"2"_s);
        list->SetTypingPause(std::chrono::hours(1));
        TypeText(list, u"014"_s);
        QCOMPARE(list->ItemIndex(), 2);

        // arrows move the selection and raise the click
        clicks.clear();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->ItemIndex(), 1);
        QCOMPARE(clicks.count(), 1);

        // selecting by code raises nothing
        clicks.clear();
        list->SetItemIndex(0);
        QCOMPARE(list->ItemIndex(), 0);
        QCOMPARE(clicks.count(), 0);
    }

    void hintPanelFollowsThePointer()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        const auto pointAt = [](QWidget *target) {
            QTest::mouseMove(target, target->rect().center());
            QCursor::setPos(target->mapToGlobal(target->rect().center()));
        };
        pointAt(w.Listb()->viewport());
        QTRY_COMPARE(c.StatusHint->text(), u" Фильмы"_s);
        pointAt(c.ToolButton2);
        QTRY_COMPARE(c.StatusHint->text(), u" Добавить новый фильм"_s);
        pointAt(c.ToolButton7);
        QTRY_COMPARE(c.StatusHint->text(), QString());
    }

    void failingSaveKeepsTheWindowOpenAndALaterCloseSaves()
    {
        const QString blocker = dir_.filePath(u"blocker"_s);
        QVERIFY(WriteAll(blocker, "not a directory"));
        const QString path = blocker + u"/list.txt"_s;
        // the list's folder takes no file: the session goes to the home folder
        const QString home = dir_.filePath(u"home"_s);
        QVERIFY(QDir().mkdir(home));
        const QByteArray homeBefore = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        const auto homeBack = qScopeGuard([&] { qputenv("HOME", homeBefore); });
        ErrorBoxCatcher catcher;
        TestWindow w(path);
        CONTROLS(c, w);
        QCOMPARE(catcher.boxes.size(), std::size_t(1)); // cannot be read either
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Films().SetChecked(1, true);

        QVERIFY(!w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QVERIFY2(catcher.boxes[1].text.startsWith(u"Cannot create file \""_s + QDir::toNativeSeparators(path)),
                 qPrintable(catcher.boxes[1].text));
        const QString copy = QDir::homePath() + u"/list-unsaved.txt"_s;
        QVERIFY2(catcher.boxes[1].text.endsWith(u"This session's list was saved to \""_s
                                                + QDir::toNativeSeparators(copy) + u"\"."_s),
                 qPrintable(catcher.boxes[1].text));
        QCOMPARE(ReadAll(copy).left(5), QByteArray("010\r\n"));
        QVERIFY(QFile::remove(copy)); // where HOME does not decide the home folder (Windows), it is the user's
        QVERIFY(w.isVisible());
        QCOMPARE(w.Films().Count(), 3);
        QVERIFY(w.Films().Checked(1));

        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir(dir_.path()).mkdir(u"blocker"_s));
        QVERIFY(w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QCOMPARE(ReadAll(path).left(5), QByteArray("010\r\n"));
    }

    // The date takes typed digits, day, month and year, a separator or a full section
    // moving on: a month shown by its name takes its number too. A day the month lacks is
    // its last; a section typed over starts afresh.
    void dateTakesTypedDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        QTest::newRow("dd.mm.yyyy") << u"15.03.2014"_s << QDate(2014, 3, 15);
        QTest::newRow("d.m.yyyy") << u"5.3.2014"_s << QDate(2014, 3, 5);
        QTest::newRow("digits alone") << u"15032014"_s << QDate(2014, 3, 15);
        QTest::newRow("a day the month lacks") << u"31.04.2014"_s << QDate(2014, 4, 30);
        QTest::newRow("29 February of a common year") << u"29.02.2013"_s << QDate(2013, 2, 28);
        QTest::newRow("slashes") << u"01/12/1999"_s << QDate(1999, 12, 1);
        QTest::newRow("the year alone, not yet whole") << u"15.03.201"_s << QDate(2013, 3, 15);
    }

    void dateTakesTypedDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        SHOWN_WINDOW(w, c, kThree, Exposed);
        Click(c.ToolButton2);
        c.date1->setFocus();
        QTRY_VERIFY(c.date1->hasFocus());
        QCOMPARE(c.date1->currentSection(), QDateTimeEdit::DaySection);
        QTest::keyClicks(c.date1, typed);
        QCOMPARE(c.date1->date(), date);
    }

    void addingPutsTheFilmInItsPlaceAndResetsThePanel()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        auto *panel = c.Panel1;
        auto *edit = c.Edit1;
        auto *date = c.date1;
        auto *memo = c.Memo1;
        auto *ok = c.Ok1;

        Click(c.ToolButton2);
        QVERIFY(panel->isVisible());
        QCOMPARE(ok->text(), u"Добавить"_s);
        QCOMPARE(ok->statusTip(), u"| Добавить фильм в список"_s);
        QCOMPARE(date->date(), QDate(2013, 1, 1));
        QCOMPARE(date->text(), u"1 января 2013 г."_s);

        edit->setFocus();
        TypeText(edit, u"матрица"_s);
        date->setDate(QDate(2013, 8, 17));
        memo->setFocus();
        TypeText(memo, u"x"_s);
        Click(c.Ok1);

        FilmList &films = w.Films();
        QCOMPARE(films.Count(), 4);
        QCOMPARE(films.Get(2), ComposeEntryLine(QDate(2013, 8, 17), u"Матрица", u"x"));
        QVERIFY(films.Get(2).startsWith(u"2013.08.17 |  Матрица   "));
        QVERIFY(!films.Checked(2));
        QVERIFY(films.Checked(1)); // the marks stay on their films
        QVERIFY(panel->isHidden());
        QVERIFY(!c.ToolButton2->isChecked());
        QCOMPARE(edit->text(), QString());
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(date->date(), QDate(2013, 1, 1));
    }

    void theToolButtonsOpenCloseAndReleaseEachOther()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        auto *panel = c.Panel1;
        auto *add = c.ToolButton2;
        auto *edit = c.ToolButton5;

        Click(c.ToolButton2);
        QVERIFY(panel->isVisible());
        TypeText(c.Edit1, u"draft"_s);
        Click(c.ToolButton2); // a second press closes and empties
        QVERIFY(panel->isHidden());
        QCOMPARE(c.Edit1->text(), QString());

        // with nothing selected the edit button only changes its own state
        Click(c.ToolButton5);
        QVERIFY(edit->isChecked());
        QVERIFY(panel->isHidden());
        Click(c.ToolButton5);

        Click(c.ToolButton2);
        SelectRow(w.Listb(), 1);
        Click(c.ToolButton5);
        QVERIFY(!add->isChecked());
        QVERIFY(edit->isChecked());
        QVERIFY(panel->isVisible());
        QCOMPARE(c.Ok1->text(), u"Изменить"_s);
        QCOMPARE(c.Ok1->statusTip(), u"| Изменить выбранный фильм"_s);
        QCOMPARE(c.Edit1->text(), QString()); // the row has no marker
        QCOMPARE(c.date1->date(), QDate(2013, 5, 1));
        Click(c.ToolButton5);
        QVERIFY(panel->isHidden());
    }

    void editingWithoutChangesWritesTheSameLine()
    {
        const QByteArray file = "010\r\n" + StoredLine("2013.04.01 |  April", "a") + "\r\n"
                                + StoredLine("2013.05.01 |  \xCC\xE0\xE9", "\xE4\xE2\xE5\t\xF1\xF2\xF0\xEE\xEA\xE8")
                                + "\r\n" + StoredLine("2014.06.01 |  June", "") + "\r\n";
        SHOWN_WINDOW(w, c, file, Exposed);
        const QString before = w.Films().Get(1);

        SelectRow(w.Listb(), 1);
        Click(c.ToolButton5);
        QCOMPARE(c.Edit1->text(), u"Май"_s);
        QCOMPARE(c.Memo1->toPlainText(), u"две\tстроки"_s);
        Click(c.Ok1);

        QCOMPARE(w.Films().Get(1), before);
        QVERIFY(w.Films().Checked(1));
        QCOMPARE(w.Listb()->ItemIndex(), 1);
        QVERIFY(c.Panel1->isHidden());
        QVERIFY(!c.ToolButton5->isChecked());
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), file);
    }

    // Confirming an edit that changed nothing is no step: Ctrl+Z then takes back the step
    // before it.
    void confirmingAnUnchangedEditIsNoStep()
    {
        const QByteArray file = "01\r\n" + StoredLine("2013.04.01 |  April", "a") + "\r\n2013.05.01 |  May\r\n";
        SHOWN_WINDOW(w, c, file, Active);
        CheckListBox *list = w.Listb();
        list->setFocus();
        SelectRow(list, 0);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(Marks(w.Films()), u"11"_s);
        Click(c.ToolButton5);
        QCOMPARE(c.Edit1->text(), u"April"_s);
        Click(c.Ok1);
        QVERIFY(c.Panel1->isHidden());
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Marks(w.Films()), u"01"_s);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), file);
    }

    void anEmptyTitleIsRefusedUntilOneIsTyped()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        auto *warning = c.Label3;

        Click(c.ToolButton2);
        Click(c.Ok1);
        QVERIFY(warning->isVisible());
        QCOMPARE(w.Films().Count(), 3);
        QVERIFY(c.Panel1->isVisible());
        TypeText(c.Edit1, u" "_s);
        QVERIFY(warning->isHidden());

        c.Edit1->clear();
        Click(c.Ok1);
        QVERIFY(warning->isVisible());
        c.Panel1->hide(); // the status-bar refresh hides it with the panel
        QTRY_VERIFY(warning->isHidden());

        Click(c.ToolButton2);
        Click(c.ToolButton2);
        TypeText(c.Edit1, u" "_s); // spaces are a title
        Click(c.Ok1);
        QCOMPARE(w.Films().Count(), 4);
    }

    void typedTextBecomesOneStoredLine()
    {
        SHOWN_WINDOW(w, c, "\r\n", Exposed);

        Click(c.ToolButton2);
        auto *memo = c.Memo1;
        TypeText(c.Edit1, u"日本кино"_s); // what the file cannot hold is not taken
        memo->setFocus();
        TypeText(memo, u"один"_s);
        QTest::keyClick(memo, Qt::Key_Return);
        TypeText(memo, u"два€"_s);
        QCOMPARE(c.Edit1->text(), u"кино"_s);
        Click(c.Ok1);

        QCOMPARE(w.Films().Count(), 1);
        QCOMPARE(w.Listb()->model()->index(0, 0).data().toString(), u"2013.01.01 |  Кино"_s);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_),
                 "0\r\n" + StoredLine("2013.01.01 |  \xCA\xE8\xED\xEE", "\xEE\xE4\xE8\xED \xE4\xE2\xE0\x88") + "\r\n");
    }

    // Another program's change comes in while the window is open: the list keeps its scroll
    // position and the selection its film, the entry panel with what was typed in it is left
    // alone, and the status bar says what came. The film being edited went with the change:
    // confirming adds what the panel holds.
    void changeElsewhereLeavesTheViewAndThePanel()
    {
        QByteArray list = QByteArray(60, '0') + "\r\n";
        for (int i = 0; i < 60; ++i)
            list += "2013.02." + QByteArray::number(10 + i / 3) + " |  Film " + QByteArray::number(100 + i) + "\r\n";
        SHOWN_WINDOW(w, c, list, Exposed);
        auto *bar = w.Listb()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int row = w.Listb()->indexAt(QPoint(20, 5)).row() + 2;
        SelectRow(w.Listb(), row);
        QCOMPARE(w.Listb()->ItemIndex(), row);
        const QString film = w.Films().Get(row);
        Click(c.ToolButton5);
        TypeText(c.Edit1, u" typed"_s);
        const QString typed = c.Edit1->text();
        const QString typedLine = ComposeEntryLine(c.date1->date(), typed, c.Memo1->toPlainText());
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);
        const QSize size = w.size();

        // elsewhere: the film being edited removed, one added before every other
        FilmList theirs;
        QCOMPARE(LoadFilmListFromBytes(theirs, list), LoadReport());
        QVERIFY(theirs.Delete(int(Lines(theirs).indexOf(film))));
        theirs.Add(u"2000.01.01 |  First of all"_s);
        QVERIFY(RenameOver(path_, FilmListBytes(theirs), u".part"_s));

        QTRY_COMPARE(w.Films().Get(0), u"2000.01.01 |  First of all"_s);
        QCOMPARE(w.Films().Count(), 60);
        QCOMPARE(w.Listb()->ItemIndex(), -1); // its film is gone
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(c.Panel1->isVisible());
        QCOMPARE(c.Edit1->text(), typed);
        QTRY_VERIFY(c.StatusHint->text().contains(u"добавлено 1, удалено 1"_s));
        QCOMPARE(w.size(), size); // the notice, longer than the bar, widens no window

        Click(c.Ok1);
        QCOMPARE(w.Films().Count(), 61);
        QVERIFY(Lines(w.Films()).contains(typedLine));
        // and a film that stays keeps the selection through a change
        w.Listb()->SetItemIndex(5);
        const QString kept = w.Films().Get(5);
        theirs.Add(u"1999.01.01 |  Before that"_s);
        QVERIFY(RenameOver(path_, FilmListBytes(theirs), u".part"_s));
        QTRY_COMPARE(w.Films().Get(0), u"1999.01.01 |  Before that"_s);
        QCOMPARE(w.Films().Get(w.Listb()->ItemIndex()), kept);
    }

    // The film being edited is gone (deleted here, or by another program's change merged
    // in): confirming adds what the panel holds, so that nothing typed is lost.
    void confirmingAnEditAfterTheFilmWasDeletedAddsIt()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);

        SelectRow(w.Listb(), 1);
        Click(c.ToolButton5);
        TypeText(c.Edit1, u"new"_s);
        const QString typed = ComposeEntryLine(c.date1->date(), c.Edit1->text(), c.Memo1->toPlainText());
        Click(c.ToolButton4);
        QCOMPARE(w.Listb()->ItemIndex(), -1);
        const int before = w.Films().Count();
        ErrorBoxCatcher catcher;
        Click(c.Ok1);

        QVERIFY(catcher.boxes.empty());
        QCOMPARE(w.Films().Count(), before + 1);
        QVERIFY(Lines(w.Films()).contains(typed));
        QVERIFY(!c.Panel1->isVisible());
    }

    void aDamagedDateShowsTheMessageAndChangesNothing()
    {
        ErrorBoxCatcher catcher;
        SHOWN_WINDOW(w, c, QByteArray("00\r\n2013.04.01 |  April\r\n" + StoredLine("2013.13.45 |  Bad", "d") + "\r\n"),
                     Exposed);

        Click(c.ToolButton2);
        TypeText(c.Edit1, u"typed"_s);
        SelectRow(w.Listb(), 1);
        Click(c.ToolButton5);

        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"'45.13.2013' is not a valid date."_s);
        QCOMPARE(c.Edit1->text(), u"typed"_s);
        QCOMPARE(c.Ok1->text(), u"Добавить"_s);
        QVERIFY(c.Panel1->isVisible());
        QVERIFY(c.ToolButton2->isChecked());
        QVERIFY(!c.ToolButton5->isChecked());
    }

    void addedAndEditedFilmsSurviveARestart()
    {
        {
            SHOWN_WINDOW(w, c, kThree, Exposed);
            Click(c.ToolButton2);
            TypeText(c.Edit1, u"ёлка"_s);
            c.date1->setDate(QDate(2012, 12, 31));
            Click(c.Ok1);
            w.Films().SetChecked(0, true);

            SelectRow(w.Listb(), 2); // May, checked
            Click(c.ToolButton5);
            TypeText(c.Edit1, u"may"_s);         // the row has no title to edit
            c.date1->setDate(QDate(2015, 1, 1)); // now out of order
            Click(c.Ok1);
            QVERIFY(w.close());
        }
        TestWindow w(path_);
        CONTROLS(c, w);
        FilmList &films = w.Films();
        QCOMPARE(films.Count(), 4);
        QVERIFY(films.Get(0).startsWith(u"2012.12.31 |  Ёлка"));
        QVERIFY(films.Checked(0));
        QCOMPARE(films.Get(1), u"2013.04.01 |  April"_s);
        QVERIFY(!films.Checked(1));
        QCOMPARE(films.Get(2), u"2014.06.01 |  June"_s);
        QVERIFY(!films.Checked(2));
        QCOMPARE(films.Get(3), ComposeEntryLine(QDate(2015, 1, 1), u"may", {}));
        QVERIFY(films.Checked(3));
    }

    void theDetailsPaneShowsTheSelectedFilm()
    {
        const QByteArray file
            = "00\r\n2013.09.07 |   jkjk\r\n" + StoredLine("2013.08.17 |  \xCC\xE0\xF2\xF0\xE8\xF6\xE0", "x") + "\r\n";
        SHOWN_WINDOW(w, c, file, Exposed);
        auto *pane = c.RichEdit1;
        auto *details = c.ToolButton3;
        const QColor black(Qt::black);
        const QColor navy(0, 0, 128);

        Click(c.ToolButton3);
        QVERIFY(pane->isVisible());
        QVERIFY(c.Splitter1->isVisible());
        QCOMPARE(details->statusTip(), u"| Скрыть описание к фильму"_s);
        std::vector<PaneLine> lines = PaneLines(c.RichEdit1);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines[0].text, u"Выберите фильм из списка..."_s);
        QCOMPARE(lines[0].colour, black);

        SelectRow(w.Listb(), 0);
        lines = PaneLines(c.RichEdit1);
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0].text, u"Матрица"_s);
        QCOMPARE(lines[0].colour, navy);
        QVERIFY(lines[0].bold);
        QCOMPARE(lines[1].text, u"Дата релиза на DVD: 17.08.2013"_s);
        QCOMPARE(lines[1].colour, black);
        QVERIFY(lines[1].bold);
        QCOMPARE(lines[2].text, u"x"_s);
        QCOMPARE(lines[2].colour, black);
        QVERIFY(lines[2].bold);

        QTest::keyClick(w.Listb(), Qt::Key_Down); // the sample row without a marker
        lines = PaneLines(c.RichEdit1);
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0].text, QString());
        QCOMPARE(lines[1].text, u"Дата релиза на DVD: 07.09.2013"_s);
        QCOMPARE(lines[2].text, QString());

        // add, edit, delete and selecting by code leave the pane as it was
        Click(c.ToolButton5);
        c.date1->setDate(QDate(2020, 1, 1));
        Click(c.Ok1);
        Click(c.ToolButton2);
        TypeText(c.Edit1, u"new"_s);
        Click(c.Ok1);
        w.Listb()->SetItemIndex(0);
        Click(c.ToolButton4);
        QCOMPARE(PaneLines(c.RichEdit1)[1].text, u"Дата релиза на DVD: 07.09.2013"_s);

        // switching off and on refills from the selection
        SelectRow(w.Listb(), 0);
        Click(c.ToolButton3);
        QVERIFY(pane->isHidden());
        QCOMPARE(details->statusTip(), u"| Показать описание к фильму"_s);
        QCOMPARE(details->accessibleName(), u"Показать описание к фильму"_s);
        w.Listb()->SetItemIndex(-1);
        Click(c.ToolButton3);
        QCOMPARE(PaneLines(c.RichEdit1)[0].text, u"Выберите фильм из списка..."_s);
    }

    // Only a navigation key or a typed prefix that begins a row selects; any other key
    // leaves the selection as it is, none included, so that the next delete or tick acts
    // on no film the user did not choose.
    // With no film selected, as at the start, no row is current: the first move goes to
    // the first film (End and Page Down to the last), not to the one after an unseen row.
    void firstMoveFromNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("Down") << int(Qt::Key_Down) << 0;
        QTest::newRow("Up") << int(Qt::Key_Up) << 0;
        QTest::newRow("Home") << int(Qt::Key_Home) << 0;
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 2;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 2;
    }

    // After a delete nothing is selected, and the keys go on from where the film was: Down
    // to the film after it, Up to the one before; End and Home as ever.
    void moveOnAfterDelete_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("Down after the middle film") << 1 << int(Qt::Key_Down) << 1;
        QTest::newRow("Up after the middle film") << 1 << int(Qt::Key_Up) << 0;
        QTest::newRow("Home after the middle film") << 1 << int(Qt::Key_Home) << 0;
        QTest::newRow("End after the middle film") << 1 << int(Qt::Key_End) << 1;
        QTest::newRow("Down after the first film") << 0 << int(Qt::Key_Down) << 0;
        QTest::newRow("Up after the first film") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("Down after the last film") << 2 << int(Qt::Key_Down) << 1;
    }

    void moveOnAfterDelete()
    {
        QFETCH(int, deleted);
        QFETCH(int, key);
        QFETCH(int, row);
        QVERIFY(WriteAll(path_, kThree));
        TestWindow w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        CheckListBox *list = w.Listb();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        const QString after = w.Films().Get(deleted == 2 ? 1 : deleted + 1);
        list->SetItemIndex(deleted);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(w.Films().Count(), 2);
        QCOMPARE(list->ItemIndex(), -1);
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->ItemIndex(), row);
        if (key == Qt::Key_Down)
            QCOMPARE(w.Films().Get(row), after);
    }

    void firstMoveFromNothing()
    {
        QFETCH(int, key);
        QFETCH(int, row);
        QVERIFY(WriteAll(path_, kThree));
        TestWindow w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        CheckListBox *list = w.Listb();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(!list->currentIndex().isValid());
        QTest::keyClick(list, Qt::Key(key));
        QCOMPARE(list->ItemIndex(), row);
        QCOMPARE(list->currentIndex().row(), row);
    }

    void strayKeysSelectNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift") << int(Qt::Key_Shift) << QString() << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl") << int(Qt::Key_Control) << QString() << int(Qt::ControlModifier);
        QTest::newRow("Alt") << int(Qt::Key_Alt) << QString() << int(Qt::AltModifier);
        QTest::newRow("a letter no row begins with") << int(Qt::Key_X) << u"x"_s << 0;
        QTest::newRow("Shift+Space") << int(Qt::Key_Space) << u" "_s << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << u" "_s << int(Qt::ControlModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << u"\r"_s << 0;
        QTest::newRow("F5") << int(Qt::Key_F5) << QString() << 0;
        QTest::newRow("Left") << int(Qt::Key_Left) << QString() << 0;
    }

    void strayKeysSelectNothing()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        SHOWN_WINDOW(w, c, kThree, Exposed);
        CheckListBox *list = w.Listb();
        list->SetTypingPause(std::chrono::hours(1));
        list->setFocus();
        QSignalSpy clicks(list, &CheckListBox::Click);

        // at the start nothing is selected, and the key leaves it so; Space then ticks nothing
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (!text.isEmpty())
            QTest::sendKeyEvent(QTest::Click, list, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(list->ItemIndex(), -1);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(w.Films().CheckedCount(), 1);
        QCOMPARE(clicks.count(), 0);

        // the middle row deleted: nothing selected, and no row is current, so that the
        // focus names no row the keys would not act on
        SelectRow(list, 1);
        Click(c.ToolButton4);
        QCOMPARE(list->ItemIndex(), -1);
        QVERIFY(!list->currentIndex().isValid());
        clicks.clear();
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (!text.isEmpty())
            QTest::sendKeyEvent(QTest::Click, list, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(list->ItemIndex(), -1);
        QCOMPARE(clicks.count(), 0);
        Click(c.ToolButton4);
        QCOMPARE(w.Films().Count(), 2);

        // nor does it tick a row through Space afterwards
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 0 из 2"_s);

        // a navigation key does select, and a prefix that begins a row
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->ItemIndex(), 0);
        QCOMPARE(clicks.count(), 1);
        list->SetTypingPause(std::chrono::milliseconds(0));
        TypeText(list, u"2"_s); // afresh, whatever came before
        list->SetTypingPause(std::chrono::hours(1));
        TypeText(list, u"014"_s);
        QCOMPARE(list->ItemIndex(), 1);
        QCOMPARE(clicks.count(), 2);
    }

    // The warning stands between the title's caption and the date's, in its own room: no
    // caption's text runs into another's.
    void theWarningRunsIntoNoCaption()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        Click(c.ToolButton2);
        Click(c.Ok1);
        QVERIFY(c.Label3->isVisible());

        // where each label's text is drawn; Label1 holds two captions apart
        struct Text {
            QString name;
            QRect rect;
        };
        std::vector<Text> texts;
        for (const QLabel *label : {c.Label1, c.Label2, c.Label3}) {
            const QFontMetrics metrics(label->font());
            const QRect box = label->contentsRect().translated(label->pos());
            QVERIFY2(label->alignment() & Qt::AlignLeft, qPrintable(label->objectName()));
            qsizetype at = 0;
            for (const QString &caption : label->text().split(u"  "_s, Qt::SkipEmptyParts)) {
                at = label->text().indexOf(caption.trimmed(), at);
                const int left = box.left() + metrics.horizontalAdvance(label->text().left(at));
                const int width = metrics.horizontalAdvance(caption.trimmed());
                const int top = box.top() + (box.height() - metrics.height()) / 2;
                texts.push_back({label->objectName() + u" \""_s + caption.trimmed() + u'"',
                                 QRect(left, top, width, metrics.height())});
                // the label shows all of its text
                QVERIFY2(box.contains(texts.back().rect), qPrintable(texts.back().name));
                at += caption.trimmed().size();
            }
        }
        QCOMPARE(texts.size(), std::size_t(4));
        for (const Text &a : texts) {
            for (const Text &b : texts)
                QVERIFY2(&a == &b || !a.rect.intersects(b.rect), qPrintable(a.name + u" runs into "_s + b.name));
        }
        // and the warning's box itself stops short of the date caption above the picker
        QVERIFY(c.Label3->geometry().right() < texts[1].rect.left());
        // within half a space, the run of spaces being whole spaces
        QVERIFY(qAbs(texts[1].rect.left() - c.date1->x()) <= QFontMetrics(c.Label1->font()).horizontalAdvance(u' '));
    }

    // The narrowed font is the one trying every stretch from 100 down would choose, at every
    // width from one where nothing fits to one where the full font does, on the fonts here.
    void theNarrowedFontIsTheWidestThatFits_data()
    {
        QTest::addColumn<int>("cellHeight");
        QTest::addColumn<QString>("text");
        QTest::newRow("the warning") << 12 << u"Необходимо заполнить это поле"_s;
        QTest::newRow("the window's height") << 15 << u"Необходимо заполнить это поле"_s;
        QTest::newRow("Latin, narrow letters") << 12 << u"iiil lljt fff, ii-ii"_s;
        QTest::newRow("one wide letter") << 15 << u"Ж"_s;
    }

    void theNarrowedFontIsTheWidestThatFits()
    {
        QFETCH(int, cellHeight);
        QFETCH(QString, text);
        const auto triedOneByOne = [&](int width) {
            QFont font = ArialOfHeight(cellHeight);
            for (int stretch = 100; stretch > QFont::UltraCondensed; --stretch) {
                font.setStretch(stretch);
                if (QFontMetrics(font).horizontalAdvance(text) <= width)
                    break;
            }
            return font.stretch();
        };
        const int full = QFontMetrics(ArialOfHeight(cellHeight)).horizontalAdvance(text);
        QVERIFY(full > 0);
        std::set<int> chosen;
        for (int width = full / 3; width <= full + 2; ++width) {
            const QFont font = ArialFitting(cellHeight, text, width);
            QCOMPARE(font.stretch(), triedOneByOne(width));
            QCOMPARE(font.family(), ArialOfHeight(cellHeight).family());
            QCOMPARE(font.pixelSize(), ArialOfHeight(cellHeight).pixelSize());
            chosen.insert(font.stretch());
        }
        // the widths run through nothing fitting, the steps of the narrowing, and the full font
        // (an engine that rounds each glyph to whole pixels, as Windows' does, has fewer steps)
        QVERIFY(chosen.count(QFont::UltraCondensed + 1));
        QVERIFY(chosen.count(100));
        QVERIFY(chosen.size() > 4 || text.size() == 1);
    }

    // The count's panel is 150 px wide as designed and grows with its text, so that no count
    // is ever cut: here the longest count a million films give, all ticked.
    void theCountIsNeverCut()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 1 из 3"_s);
        QCOMPARE(c.StatusCount->width(), 150);

        // a short line keeps a million rows in some 40 MB
        w.Films().Assign(std::vector<FilmList::Row>(1'000'000, {u"2013.01.01 |  Фильм"_s, true}));
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 1000000 из 1000000"_s);
        QTRY_VERIFY(c.StatusCount->width() > 150);
        const QFontMetrics metrics(c.StatusCount->font());
        QVERIFY2(metrics.horizontalAdvance(c.StatusCount->text()) <= c.StatusCount->contentsRect().width(),
                 qPrintable(QString::number(c.StatusCount->contentsRect().width())));
        // the hint's panel starts where the count's ends
        QVERIFY(c.StatusHint->geometry().left() >= c.StatusCount->geometry().right());

        w.Films().Clear();
        QTRY_COMPARE(c.StatusCount->text(), u" Отмечено: 0 из 0"_s);
        QTRY_COMPARE(c.StatusCount->width(), 150);
    }

    // Each key clicks its button, so the down states follow as they do for the pointer.
    // Each row starts from three films (the second with the fields the entry panel shows),
    // the list focused.
    void keysDoWhatTheButtonsDo_data()
    {
        QTest::addColumn<Road>("road");
        // Insert opens the panel with the cursor in the title, Escape closes it as the button would
        QTest::newRow("Insert, Escape") << Road([](TForm1 &w, const Controls &c) {
            QTest::keyClick(w.Listb(), Qt::Key_Insert);
            QVERIFY(c.Panel1->isVisible());
            QVERIFY(c.ToolButton2->isChecked());
            QCOMPARE(QApplication::focusWidget(), c.Edit1);
            TypeText(c.Edit1, u"draft"_s);
            QTest::keyClick(c.Edit1, Qt::Key_Escape);
            QVERIFY(c.Panel1->isHidden());
            QVERIFY(!c.ToolButton2->isChecked());
            QCOMPARE(c.Edit1->text(), QString());
            QCOMPARE(QApplication::focusWidget(), w.Listb());
        });
        // Ctrl+N too; Enter in the title confirms as Ok1 does, the empty title included
        QTest::newRow("Ctrl+N, Enter") << Road([](TForm1 &w, const Controls &c) {
            QTest::keyClick(w.Listb(), Qt::Key_N, Qt::ControlModifier);
            QVERIFY(c.Panel1->isVisible());
            QTest::keyClick(c.Edit1, Qt::Key_Return);
            QVERIFY(c.Label3->isVisible());
            TypeText(c.Edit1, u"июль"_s);
            c.date1->setDate(QDate(2013, 7, 1));
            QTest::keyClick(c.Edit1, Qt::Key_Return);
            QVERIFY(c.Panel1->isHidden());
            QCOMPARE(w.Films().Count(), 4);
            QVERIFY(w.Films().Get(2).startsWith(u"2013.07.01 |  Июль"));
        });
        // F2 edits the selected film; Escape in edit mode closes as the edit button would
        QTest::newRow("F2, Delete in a field, Escape") << Road([](TForm1 &w, const Controls &c) {
            w.Listb()->SetItemIndex(1);
            QTest::keyClick(w.Listb(), Qt::Key_F2);
            QVERIFY(c.ToolButton5->isChecked());
            QCOMPARE(c.Ok1->text(), u"Изменить"_s);
            QCOMPARE(c.Edit1->text(), u"May"_s);
            QCOMPARE(QApplication::focusWidget(), c.Edit1);
            // Delete in a field deletes text, not the film
            QTest::keyClick(c.Edit1, Qt::Key_Home);
            QTest::keyClick(c.Edit1, Qt::Key_Delete);
            QCOMPARE(c.Edit1->text(), u"ay"_s);
            QCOMPARE(w.Films().Count(), 3);
            QTest::keyClick(c.Memo1, Qt::Key_Escape);
            QVERIFY(c.Panel1->isHidden());
            QVERIFY(!c.ToolButton5->isChecked());
        });
        // F9 the details pane, down state and all
        QTest::newRow("F9") << Road([](TForm1 &w, const Controls &c) {
            w.Listb()->SetItemIndex(1);
            QTest::keyClick(w.Listb(), Qt::Key_F9);
            QVERIFY(c.ToolButton3->isChecked());
            QVERIFY(c.RichEdit1->isVisible());
            QCOMPARE(PaneLines(c.RichEdit1)[0].text, u"May"_s);
            QTest::keyClick(w.Listb(), Qt::Key_F9);
            QVERIFY(!c.ToolButton3->isChecked());
            QVERIFY(c.RichEdit1->isHidden());
        });
        // Delete in the list deletes the selected film
        QTest::newRow("Delete") << Road([](TForm1 &w, const Controls &) {
            w.Listb()->SetItemIndex(1);
            QTest::keyClick(w.Listb(), Qt::Key_Delete);
            QCOMPARE(w.Films().Count(), 2);
            QCOMPARE(w.Films().Get(1), u"2014.06.01 |  June"_s);
            QCOMPARE(w.Listb()->ItemIndex(), -1);
        });
        // each button tells screen readers its keys; the hints stay as they are
        QTest::newRow("keys told") << Road([](TForm1 &, const Controls &c) {
            QCOMPARE(c.ToolButton2->accessibleDescription(),
                     QKeySequence(u"Ins, Ctrl+N"_s, QKeySequence::PortableText).toString(QKeySequence::NativeText));
            QCOMPARE(c.ToolButton4->accessibleDescription(),
                     QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText));
            QCOMPARE(c.ToolButton7->accessibleDescription(), u"F1"_s);
            QCOMPARE(c.ToolButton2->statusTip(), u"| Добавить новый фильм"_s);
            QVERIFY(c.ToolButton7->statusTip().isEmpty());
            for (QWidget *button : {static_cast<QWidget *>(c.ToolButton2), static_cast<QWidget *>(c.Ok1)})
                QCOMPARE(button->focusPolicy(), Qt::TabFocus);
        });
        // Ctrl+Q closes as the close box does: saving first
        QTest::newRow("Ctrl+Q") << Road([this](TForm1 &w, const Controls &) {
            w.Listb()->SetItemIndex(0);
            QTest::keyClick(w.Listb(), Qt::Key_Space);
            QTest::keyClick(w.Listb(), Qt::Key_Q, Qt::ControlModifier);
            QVERIFY(!w.isVisible());
            QCOMPARE(ReadAll(path_), QByteArray("110\r\n" + kKeysFilms));
        });
    }

    void keysDoWhatTheButtonsDo()
    {
        QFETCH(Road, road);
        SHOWN_WINDOW(w, c, QByteArray("010\r\n" + kKeysFilms), Exposed);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), w.Listb());
        road(w, c);
    }

    // The find and information commands open the windows handed to the main window, by key
    // and by button: the search window searching this window's list and selecting in its
    // view, the information box modal over it. The other window stays closed.
    void commandsOpenTheOtherWindows_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("search");
        QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << QString() << true;
        QTest::newRow("find button") << QKeySequence() << u"ToolButton6"_s << true;
        QTest::newRow("F1") << QKeySequence(Qt::Key_F1) << QString() << false;
        QTest::newRow("information button") << QKeySequence() << u"ToolButton7"_s << false;
    }

    void commandsOpenTheOtherWindows()
    {
        QFETCH(QKeySequence, key);
        QFETCH(QString, button);
        QFETCH(bool, search);
        SHOWN_WINDOW(w, c, kThree, Active);
        auto *form2 = new TForm2(w.Films(), w.Listb(), &w);
        auto *aboutBox = new TAboutBox(&w);
        w.SetOtherWindows(form2, aboutBox);
        const auto closeBox = qScopeGuard([aboutBox] { aboutBox->done(0); });

        if (key.isEmpty())
            Click(w.findChild<QToolButton *>(button));
        else
            QTest::keySequence(&w, key);

        QWidget *opened = search ? static_cast<QWidget *>(form2) : aboutBox;
        QWidget *closed = search ? static_cast<QWidget *>(aboutBox) : form2;
        QTRY_VERIFY(opened->isVisible());
        QVERIFY(closed->isHidden());
        if (!search) {
            QCOMPARE(aboutBox->windowModality(), Qt::ApplicationModal);
            return;
        }
        auto *title = form2->findChild<QLineEdit *>(u"Edit1"_s);
        auto *find = form2->findChild<QPushButton *>(u"SpeedButton1"_s);
        QVERIFY(title && find);
        title->setText(u"Ju"_s);
        Click(find);
        QCOMPARE(w.Listb()->ItemIndex(), 2);
    }

    // With no windows handed to it, the find and information commands do nothing.
    void commandsWithoutTheOtherWindowsDoNothing()
    {
        SHOWN_WINDOW(w, c, kThree, Active);
        Click(c.ToolButton6);
        QTest::keyClick(w.Listb(), Qt::Key_F1);
        for (const QWidget *window : QApplication::topLevelWidgets())
            QVERIFY2(window == &w || window->isHidden(), qPrintable(window->objectName()));
        QCOMPARE(QApplication::activeWindow(), &w);
    }

    // Escape during a drag of the pane's bar ends the drag, not the entry panel.
    void escapeInADragLeavesThePanelOpen()
    {
        SHOWN_WINDOW(w, c, kThree, Active);
        QTest::keyClick(w.Listb(), Qt::Key_F9);
        QTest::keyClick(w.Listb(), Qt::Key_Insert);
        QCOMPARE(QApplication::focusWidget(), c.Edit1);
        const int width = c.RichEdit1->width();

        const QPoint grip(1, 50);
        QTest::mousePress(c.Splitter1, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, grip - QPoint(40, 0), c.Splitter1->mapToGlobal(grip - QPoint(40, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(c.Splitter1, &move);
        QCOMPARE(QWidget::keyboardGrabber(), c.Splitter1);
        QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
        QVERIFY(!QWidget::keyboardGrabber());
        QVERIFY(c.Panel1->isVisible());
        QVERIFY(c.ToolButton2->isChecked());
        QTest::mouseRelease(c.Splitter1, Qt::LeftButton, {}, grip - QPoint(40, 0));
        QCOMPARE(c.RichEdit1->width(), width);

        // and with no drag, Escape closes the panel, from the date field too
        c.date1->setFocus();
        QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
        QVERIFY(c.Panel1->isHidden());
        QVERIFY(!c.ToolButton2->isChecked());
    }

    // What a screen reader's press does: the click, down states and handlers included.
    void pressesThroughAccessibilityClick()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        const auto press = [](QWidget *button) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
            QVERIFY2(iface && iface->actionInterface(), qPrintable(button->objectName()));
            const QStringList actions = iface->actionInterface()->actionNames();
            QVERIFY2(!actions.isEmpty(), qPrintable(button->objectName()));
            iface->actionInterface()->doAction(actions.front());
            // the click comes once the press has been answered
            QCoreApplication::sendPostedEvents();
        };

        QAccessibleInterface *add = QAccessible::queryAccessibleInterface(c.ToolButton2);
        add->actionInterface()->doAction(add->actionInterface()->actionNames().front());
        QVERIFY(!c.ToolButton2->isChecked());
        QTRY_VERIFY(c.ToolButton2->isChecked());
        press(c.ToolButton2);
        QVERIFY(!c.ToolButton2->isChecked());
        press(c.ToolButton2);
        QVERIFY(c.ToolButton2->isChecked());
        QVERIFY(c.Panel1->isVisible());
        press(c.ToolButton2);
        QVERIFY(!c.ToolButton2->isChecked());
        QVERIFY(c.Panel1->isHidden());
        press(c.ToolButton3);
        QVERIFY(c.RichEdit1->isVisible());
        QCOMPARE(PaneLines(c.RichEdit1)[0].text, u"Выберите фильм из списка..."_s);
        w.Listb()->SetItemIndex(0);
        press(c.ToolButton4);
        QCOMPARE(w.Films().Count(), 2);

        // a button that stays down is a toggle button: checkable, pressed while down
        QCOMPARE(add->role(), QAccessible::Button);
        QVERIFY(add->state().checkable);
        QVERIFY(!add->state().pressed);
        c.ToolButton2->setChecked(true);
        QVERIFY(add->state().pressed && add->state().checked);
        c.ToolButton2->setChecked(false);
        QCOMPARE(add->text(QAccessible::Name), u"Добавить новый фильм"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(c.ToolButton4)->role(), QAccessible::Button);
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(c.ToolBar1);
        QCOMPARE(bar->role(), QAccessible::ToolBar);
        QCOMPARE(bar->text(QAccessible::Name), u"Панель инструментов"_s);
        QCOMPARE(c.Edit1->accessibleName(), u"Название фильма"_s);
        QCOMPARE(c.date1->accessibleName(), u"Дата релиза на DVD"_s);
        QCOMPARE(c.Memo1->accessibleName(), u"Описание к фильму"_s);
        QCOMPARE(w.Listb()->accessibleName(), u"Фильмы"_s);
    }

    // Every change of the list is a step that Ctrl+Z takes back and Ctrl+Shift+Z or Ctrl+Y
    // does again: the lines, the marks, the places and the selection as they were, down to
    // the bytes of the file. Each row readies its step (a selection of the user's own, the
    // entry panel filled in, an earlier step) and takes it.
    void undoAndRedoTakeBackEveryStep_data()
    {
        QTest::addColumn<Road>("ready");
        QTest::addColumn<int>("earlierSteps"); // that ready took
        QTest::addColumn<Road>("step");
        struct Step {
            const char *name;
            Road ready;
            Road take;
        };
        const Road edit = [](TForm1 &w, const Controls &c) {
            SelectRow(w.Listb(), 0);
            Click(c.ToolButton5);
            c.date1->setDate(QDate(2020, 1, 1));
        };
        const Road confirmEdit = [](TForm1 &w, const Controls &c) {
            Click(c.Ok1);
            QVERIFY(!w.Films().InOrder());
        };
        const std::vector<Step> steps{
            {"a tick by Space", [](TForm1 &w, const Controls &) { SelectRow(w.Listb(), 0); },
             [](TForm1 &w, const Controls &) { QTest::keyClick(w.Listb(), Qt::Key_Space); }},
            // a press in the strip selects its row first, by itself: that is the user's selection
            {"a tick in the strip", [](TForm1 &w, const Controls &) { SelectRow(w.Listb(), 3); },
             [](TForm1 &w, const Controls &) {
                 QTest::mouseClick(w.Listb()->viewport(), Qt::LeftButton, {}, RowPoint(w.Listb(), 3, 3));
             }},
            // which Add alone would put back after the second
            {"a delete of the first of two equal lines", [](TForm1 &w, const Controls &) { SelectRow(w.Listb(), 1); },
             [](TForm1 &w, const Controls &) {
                 QTest::keyClick(w.Listb(), Qt::Key_Delete);
                 QCOMPARE(w.Films().Count(), 3);
             }},
            {"an add",
             [](TForm1 &, const Controls &c) {
                 Click(c.ToolButton2);
                 TypeText(c.Edit1, u"june"_s);
                 c.date1->setDate(QDate(2013, 6, 1));
             },
             [](TForm1 &, const Controls &c) { QTest::keyClick(c.Edit1, Qt::Key_Return); }},
            {"an edit that moves a film out of the order", edit, confirmEdit},
        };
        for (const Step &step : steps)
            QTest::newRow(step.name) << step.ready << 0 << step.take;
        // which Add alone would put back at its place by the order
        const Road selectFirst = [](TForm1 &w, const Controls &) {
            w.Listb()->setFocus();
            w.Listb()->SetItemIndex(0);
        };
        const Road deleteSelected = [](TForm1 &w, const Controls &) { QTest::keyClick(w.Listb(), Qt::Key_Delete); };
        QTest::newRow("a delete of a film out of the order")
            << Road([edit, confirmEdit, selectFirst](TForm1 &w, const Controls &c) {
                   edit(w, c);
                   confirmEdit(w, c);
                   selectFirst(w, c);
               })
            << 1 << deleteSelected;
        // and all of them in one history, the last edit's film deleted, back to the start
        QTest::newRow("every step in a row") << Road([steps, selectFirst](TForm1 &w, const Controls &c) {
            for (const Step &step : steps) {
                step.ready(w, c);
                step.take(w, c);
                w.Listb()->setFocus();
            }
            selectFirst(w, c);
        }) << int(steps.size()) << deleteSelected;
    }

    void undoAndRedoTakeBackEveryStep()
    {
        QFETCH(Road, ready);
        QFETCH(int, earlierSteps);
        QFETCH(Road, step);
        // two equal lines with different marks, and a film to move out of the order
        const QByteArray file = "0011\r\n" + StoredLine("2013.04.01 |  April", "a")
                                + "\r\n2013.05.01 |  May\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n";
        SHOWN_WINDOW(w, c, file, Active);
        CheckListBox *list = w.Listb();
        FilmList &films = w.Films();
        list->setFocus();
        const auto undo = [&] { QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier); };
        const auto redo = [&](bool y) {
            if (y)
                QTest::keyClick(list, Qt::Key_Y, Qt::ControlModifier);
            else
                QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        };
        struct State {
            QStringList lines;
            QString marks;
            int selected;
        };
        const auto now = [&] { return State{Lines(films), Marks(films), list->ItemIndex()}; };
        const auto same = [](const State &a, const State &b) {
            return a.lines == b.lines && a.marks == b.marks && a.selected == b.selected;
        };

        ready(w, c);
        if (QTest::currentTestFailed())
            return;
        // the state just before the step and just after it: a selection of the user's own
        // before it is no step, and undoing the step puts back the one it found
        const State before = now();
        step(w, c);
        if (QTest::currentTestFailed())
            return;
        const State after = now();
        list->setFocus();
        QVERIFY2(!same(before, after), "the step changed nothing");

        // back, forth by either key, and with nothing more to do again, back once more
        for (const bool y : {true, false}) {
            list->SetItemIndex(-1);
            undo();
            QVERIFY(same(now(), before));
            list->SetItemIndex(-1);
            redo(y);
            QVERIFY(same(now(), after));
        }
        redo(true);
        QVERIFY(same(now(), after));
        list->SetItemIndex(-1);
        undo();
        QVERIFY(same(now(), before));

        // a new step drops what could have been done again
        list->SetItemIndex(-1);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Space);
        const State ticked = now();
        redo(true);
        QVERIFY(same(now(), ticked));
        undo(); // to the first row, where the new step found the selection
        QVERIFY(same(now(), State{before.lines, before.marks, 0}));

        // and back to the start, where there is nothing more to take back
        for (int i = 0; i < earlierSteps; ++i)
            undo();
        const State start = now();
        undo();
        QVERIFY(same(now(), start));
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), file);
    }

    // In a field, Ctrl+Z is the field's own: it takes back typing, not a step of the list.
    void undoInAFieldIsTheFields()
    {
        QVERIFY(WriteAll(path_, kThree));
        TestWindow w(path_);
        CONTROLS(c, w);
        w.show();
        w.activateWindow(); // the X11 run has no window manager to do it
        QVERIFY(QTest::qWaitForWindowActive(&w));
        SelectRow(w.Listb(), 0);
        Click(c.ToolButton4);
        QCOMPARE(w.Films().Count(), 2);
        Click(c.ToolButton2);
        QCOMPARE(QApplication::focusWidget(), c.Edit1);
        TypeText(c.Edit1, u"ab"_s);
        QTest::keyClick(c.Edit1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Films().Count(), 2);
        QVERIFY(c.Edit1->text().size() < 2);
        // and Ctrl+Y there is the field's redo, whether or not the platform makes it one; the
        // X11 run is the one where it does not, and the window hands the key to the field
        if (QGuiApplication::platformName() == u"xcb")
            QVERIFY(!QKeySequence::keyBindings(QKeySequence::Redo).contains(QKeySequence(Qt::CTRL | Qt::Key_Y)));
        QTest::keyClick(c.Edit1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(c.Edit1->text(), u"ab"_s);
        QTest::keyClick(w.Listb(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Films().Count(), 3);
        c.Memo1->setFocus();
        QTest::keyClick(c.Memo1, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(w.Films().Count(), 3);
        w.Listb()->setFocus();
        QTest::keyClick(w.Listb(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(w.Films().Count(), 2);
        // the rest of the panel has no undo of its own, and takes back no step of the list
        c.Ok1->setFocus();
        QCOMPARE(QApplication::focusWidget(), c.Ok1);
        QTest::keyClick(c.Ok1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.Films().Count(), 2);
    }

    // Characters Windows-1251 lacks are left out as they come, typed or pasted, in the
    // title and the description, and the status bar names them.
    void fieldsTakeOnlyWhatTheFileHolds_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("named");
        QTest::newRow("accented Latin") << u"Amélie ★"_s << u"Amlie "_s << u"é ★"_s;
        QTest::newRow("Chinese, twice") << u"日本日"_s << QString() << u"日 本"_s;
        QTest::newRow("an emoji, a surrogate pair") << u"a😀b"_s << u"ab"_s << u"😀"_s;
        QTest::newRow("a combining accent") << u"е\u0301"_s << u"е"_s << u"\u0301"_s;
        QTest::newRow("all of it held") << u"Ёжик № 1 — «€»"_s << u"Ёжик № 1 — «€»"_s << QString();
    }

    void fieldsTakeOnlyWhatTheFileHolds()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        QFETCH(QString, named);
        SHOWN_WINDOW(w, c, kThree, Active);
        Click(c.ToolButton2);
        const QString notice = named.isEmpty() ? QString() : u" Пропущены (нет в Windows-1251): "_s + named;

        // typed, key by key
        c.Edit1->setFocus();
        TypeText(c.Edit1, given);
        QCOMPARE(c.Edit1->text(), kept);
        // pasted into the middle of a text, the cursor after what was pasted
        QApplication::clipboard()->setText(given);
        c.Edit1->setText(u"[]"_s);
        c.Edit1->setCursorPosition(1);
        QTest::keyClick(c.Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(c.Edit1->text(), u'[' + kept + u']');
        QCOMPARE(c.Edit1->cursorPosition(), 1 + kept.size());
        QTRY_COMPARE(c.StatusHint->text(), notice.isEmpty() ? c.StatusHint->text() : notice);
        c.Memo1->setFocus();
        c.Memo1->setPlainText(u"[]"_s);
        QTextCursor cursor = c.Memo1->textCursor();
        cursor.setPosition(1);
        c.Memo1->setTextCursor(cursor);
        QTest::keyClick(c.Memo1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(c.Memo1->toPlainText(), u'[' + kept + u']');
        if (!notice.isEmpty())
            QTRY_COMPARE(c.StatusHint->text(), notice);
        // the paste and what it left out are one step of the field's undo
        QTest::keyClick(c.Memo1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(c.Memo1->toPlainText(), u"[]"_s);

        c.Edit1->setText(u"x"_s + given);
        c.Memo1->setPlainText(given + u'\n' + given);
        Click(c.Ok1);
        QVERIFY(w.close());
        const QByteArray saved = ReadAll(path_);
        QVERIFY2(saved.contains(QByteArray(QByteArray("2013.01.01 |  X") + Cp1251::Encode(kept) + ' ')),
                 saved.left(200).constData());
        QVERIFY(saved.contains(QByteArray("opis: " + Cp1251::Encode(kept) + ' ' + Cp1251::Encode(kept) + "\r\n")));
        QVERIFY(!saved.contains('?'));
    }

    // The title takes at most the 1001 characters that the entry line keeps, so nothing
    // typed is cut at the save.
    void theTitleTakesAtMost1001Characters_data()
    {
        QTest::addColumn<int>("length");
        for (const int length : {1000, 1001, 1002, 1200})
            QTest::newRow(qPrintable(QString::number(length))) << length;
    }

    void theTitleTakesAtMost1001Characters()
    {
        QFETCH(int, length);
        SHOWN_WINDOW(w, c, "\r\n", Active);
        Click(c.ToolButton2);
        QString title;
        for (int i = 0; i < length; ++i)
            title += QChar(u"абвгд"[i % 5]);
        QApplication::clipboard()->setText(title);
        QTest::keyClick(c.Edit1, Qt::Key_V, Qt::ControlModifier);
        const int kept = std::min(length, int(kTitleMaxLength));
        QCOMPARE(c.Edit1->text().size(), kept);
        TypeText(c.Edit1, u"е"_s); // a full field takes no more
        QCOMPARE(c.Edit1->text().size(), kept + (length < kTitleMaxLength ? 1 : 0));
        const QString typed = c.Edit1->text();
        Click(c.Ok1);
        QCOMPARE(ParseEntryLine(w.Films().Get(0)).title, u'А' + typed.mid(1));
        QVERIFY(w.close());
        TestWindow again(path_);
        QCOMPARE(ParseEntryLine(again.Films().Get(0)).title, u'А' + typed.mid(1));
    }

    // Enter confirms the entry panel from the title, the date and the confirm button alike,
    // and makes a new line in the description.
    void enterConfirmsFromTheDateAndTheConfirmButton_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("Return in the title") << u"Edit1"_s << int(Qt::Key_Return);
        QTest::newRow("Return in the date") << u"date1"_s << int(Qt::Key_Return);
        QTest::newRow("Enter in the date") << u"date1"_s << int(Qt::Key_Enter);
        QTest::newRow("Return on the confirm button") << u"Ok1"_s << int(Qt::Key_Return);
        QTest::newRow("Enter on the confirm button") << u"Ok1"_s << int(Qt::Key_Enter);
    }

    void enterConfirmsFromTheDateAndTheConfirmButton()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        SHOWN_WINDOW(w, c, kThree, Active);
        auto *target = w.findChild<QWidget *>(control);
        QVERIFY(target);
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;

        // with no title: the warning, as the button gives it
        Click(c.ToolButton2);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QVERIFY(c.Label3->isVisible());
        QCOMPARE(w.Films().Count(), 3);
        TypeText(c.Edit1, u"июль"_s);
        c.date1->setDate(QDate(2013, 7, 1));
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        QVERIFY(c.Panel1->isHidden());
        QCOMPARE(w.Films().Count(), 4);
        QVERIFY(w.Films().Get(2).startsWith(u"2013.07.01 |  Июль"));

        // the description keeps Enter for its lines
        Click(c.ToolButton2);
        c.Memo1->setFocus();
        QTest::keyClick(c.Memo1, Qt::Key(key), modifiers);
        QVERIFY(c.Panel1->isVisible());
        QCOMPARE(c.Memo1->blockCount(), 2);
    }

    // The window cannot be made so small that the tool bar's buttons or the entry panel's
    // controls are cut.
    void theMinimumSizeCutsNoControl()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        QCOMPARE(w.size(), QSize(446, 484));
        Click(c.ToolButton2);
        w.resize(1, 1);
        QTRY_VERIFY(c.Panel1->isVisible());
        QCoreApplication::processEvents();
        QVERIFY2(w.width() < 446 && w.height() < 484, qPrintable(u"%1x%2"_s.arg(w.width()).arg(w.height())));
        const auto whole = [&w](QWidget *control) {
            const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
            return w.rect().contains(inWindow) && control->visibleRegion().boundingRect() == control->rect();
        };
        for (QWidget *button : c.ToolBar1->findChildren<QToolButton *>())
            QVERIFY2(whole(button), qPrintable(button->objectName()));
        for (QWidget *control : c.Panel1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (control->isVisible())
                QVERIFY2(whole(control), qPrintable(control->objectName()));
        }
        QVERIFY(whole(c.StatusCount));
    }

    void fixedColoursStayReadable_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << QApplication::palette();
        QTest::newRow("dark") << DarkPalette();
    }

    // The pane's navy and black and the warning's dark red are kept, on the grounds they
    // were chosen for, so that each reads at 4.5:1 or better whatever the palette; the
    // warning keeps letters as tall as its 12-pixel line allows.
    void fixedColoursStayReadable()
    {
        QFETCH(QPalette, palette);
        const QPalette before = QApplication::palette();
        QApplication::setPalette(palette);
        const auto restore = qScopeGuard([&before] { QApplication::setPalette(before); });
        const QByteArray file = "0\r\n" + StoredLine("2013.08.17 |  Film", "x") + "\r\n";
        QVERIFY(WriteAll(path_, file));
        TestWindow w(path_);
        CONTROLS(c, w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SelectRow(w.Listb(), 0);
        Click(c.ToolButton3);
        Click(c.ToolButton2);
        Click(c.Ok1);
        QVERIFY(c.Label3->isVisible());

        // the grounds as they are drawn, taken where no text is
        const QImage pane = c.RichEdit1->viewport()->grab().toImage();
        const QColor page = pane.pixelColor(pane.width() - 2, pane.height() - 2);
        for (const PaneLine &line : PaneLines(c.RichEdit1))
            QVERIFY2(Contrast(line.colour, page) >= 4.5, qPrintable(line.text + u" on "_s + page.name()));
        QCOMPARE(PaneLines(c.RichEdit1)[0].colour, QColor(0, 0, 128));
        const QImage warning = c.Label3->grab().toImage();
        const QColor ground = warning.pixelColor(0, 0);
        const QColor ink = c.Label3->palette().color(QPalette::WindowText);
        QCOMPARE(ink, QColor(0x80, 0x00, 0x00));
        QVERIFY2(Contrast(ink, ground) >= 4.5, qPrintable(ground.name()));
        QCOMPARE(c.Label3->font().pixelSize(), ArialOfHeight(12).pixelSize());
        // and the red letters are there to be read: the warning is drawn in its ink
        QVERIFY(!warning.allGray());
    }

    // A screen reader's Toggle on a list item ticks it as Space does, and can be taken back;
    // the details pane, the status bar and the list's rows have names.
    void rowsTickThroughAccessibility()
    {
        SHOWN_WINDOW(w, c, kThree, Exposed);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.Listb());
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Table);
        QCOMPARE(list->childCount(), 3);
        QVERIFY(list->tableInterface());
        QCOMPARE(list->tableInterface()->rowCount(), 3);
        QCOMPARE(list->tableInterface()->columnCount(), 1);
        QCOMPARE(list->tableInterface()->cellAt(1, 0), list->child(1));
        QAccessibleInterface *may = list->child(1);
        QVERIFY(may && may->actionInterface());
        QCOMPARE(may->role(), QAccessible::CheckBox);
        QCOMPARE(may->text(QAccessible::Name), u"2013.05.01 |  May"_s);
        QCOMPARE(list->indexOfChild(may), 1);
        QVERIFY(may->state().checkable);
        QVERIFY(may->state().checked);
        QCOMPARE(may->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});

        may->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!w.Films().Checked(1));
        QVERIFY(!may->state().checked);
        QCOMPARE(w.Listb()->ItemIndex(), -1); // ticked, not selected
        list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(Marks(w.Films()), u"001"_s);
        QTest::keyClick(w.Listb(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Marks(w.Films()), u"000"_s);

        // a row added above keeps the item with its film; a removed one's item goes
        const QAccessible::Id mayId = QAccessible::uniqueId(may);
        w.Films().Add(u"2013.01.01 |  January"_s);
        QCOMPARE(list->childCount(), 4);
        QCOMPARE(QAccessible::uniqueId(list->child(2)), mayId);
        QCOMPARE(list->child(2)->text(QAccessible::Name), u"2013.05.01 |  May"_s);
        w.Films().Delete(2);
        QCOMPARE(list->childCount(), 3);
        QVERIFY(!QAccessible::accessibleInterface(mayId));
        QCOMPARE(list->child(2)->text(QAccessible::Name), u"2014.06.01 |  June"_s);

        QCOMPARE(c.RichEdit1->accessibleName(), u"Информация о фильме"_s);
        QCOMPARE(w.findChild<QStatusBar *>(u"StatusBar1"_s)->accessibleName(), u"Строка состояния"_s);
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
