#include "Unit1.h"
#include "checklistbox.h"
#include "entryline.h"
#include "errorboxcatcher.h"
#include "filmlist.h"
#include "testfiles.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kThree = "010\r\n2013.04.01 |  April\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n";

QString StatusCount(const TForm1 &w)
{
    return w.findChild<QLabel *>(u"StatusCount"_s)->text();
}

QString StatusHint(const TForm1 &w)
{
    return w.findChild<QLabel *>(u"StatusHint"_s)->text();
}

QPoint RowPoint(CheckListBox *list, int row, int x)
{
    const QRect r = list->visualRect(list->model()->index(row, 0));
    return {r.left() + x, r.center().y()};
}

void TypeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), c, Qt::NoModifier);
}

template <typename T>
T *Child(const TForm1 &w, const char16_t *name)
{
    T *child = w.findChild<T *>(QString::fromUtf16(name));
    Q_ASSERT(child);
    return child;
}

void Click(const TForm1 &w, const char16_t *button)
{
    QTest::mouseClick(Child<QAbstractButton>(w, button), Qt::LeftButton);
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

std::vector<PaneLine> PaneLines(const TForm1 &w)
{
    std::vector<PaneLine> lines;
    const QTextDocument *doc = Child<QTextEdit>(w, u"RichEdit1")->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextCharFormat f = b.begin().atEnd() ? b.charFormat() : b.begin().fragment().charFormat();
        lines.push_back({b.text(), f.foreground().color(), f.fontWeight() >= QFont::Bold});
    }
    return lines;
}

// Lines in the layout the file stores, for fixtures.
QByteArray StoredLine(const char *dateAndTitle, const char *description)
{
    return QByteArray(dateAndTitle) + QByteArray(3001, ' ') + "opis: " + description;
}

} // namespace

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
        TForm1 w(path_);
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
        TForm1 w(path_);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"List index out of bounds (0)"_s);
        QCOMPARE(w.Films().Count(), 0);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("\r\n"));
    }

    void statusCountFollowsTicksAndDeletes()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 1 из 3"_s);

        CheckListBox *list = w.Listb();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowPoint(list, 0, 3));
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 2 из 3"_s);

        auto *deleteButton = w.findChild<QToolButton *>(u"ToolButton4"_s);
        QCOMPARE(list->ItemIndex(), 0);
        QTest::mouseClick(deleteButton, Qt::LeftButton);
        QCOMPARE(list->ItemIndex(), -1);
        QTRY_COMPARE(StatusCount(w), u" Отмечено: 1 из 2"_s);
        QTest::mouseClick(deleteButton, Qt::LeftButton); // nothing selected: nothing happens
        QCOMPARE(w.Films().Count(), 2);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), QByteArray("10\r\n2013.05.01 |  May\r\n2014.06.01 |  June\r\n"));
    }

    void checkStripSpaceAndTyping()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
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

        // typing selects the first row that begins with what was typed so far
        clicks.clear();
        TypeText(list, u"2013.05"_s);
        QCOMPARE(list->ItemIndex(), 1);
        QVERIFY(clicks.count() >= 1);
        QTest::qWait(CheckListBox::kTypingPauseMs + 50);
        TypeText(list, u"2014"_s);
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
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto pointAt = [](QWidget *target) {
            QTest::mouseMove(target, target->rect().center());
            QCursor::setPos(target->mapToGlobal(target->rect().center()));
        };
        pointAt(w.Listb()->viewport());
        QTRY_COMPARE(StatusHint(w), u" Фильмы"_s);
        pointAt(w.findChild<QToolButton *>(u"ToolButton2"_s));
        QTRY_COMPARE(StatusHint(w), u" Добавить новый фильм"_s);
        pointAt(w.findChild<QToolButton *>(u"ToolButton7"_s));
        QTRY_COMPARE(StatusHint(w), QString());
    }

    void failingSaveKeepsTheWindowOpenAndALaterCloseSaves()
    {
        const QString blocker = dir_.filePath(u"blocker"_s);
        QVERIFY(WriteAll(blocker, "not a directory"));
        const QString path = blocker + u"/list.txt"_s;
        ErrorBoxCatcher catcher;
        TForm1 w(path);
        QCOMPARE(catcher.boxes.size(), std::size_t(1)); // cannot be read either
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Films().SetChecked(1, true);

        QVERIFY(!w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QVERIFY2(catcher.boxes[1].text.startsWith(u"Cannot create file \""_s + QDir::toNativeSeparators(path)),
                 qPrintable(catcher.boxes[1].text));
        QVERIFY(w.isVisible());
        QCOMPARE(w.Films().Count(), 3);
        QVERIFY(w.Films().Checked(1));

        QVERIFY(QFile::remove(blocker));
        QVERIFY(QDir(dir_.path()).mkdir(u"blocker"_s));
        QVERIFY(w.close());
        QCOMPARE(catcher.boxes.size(), std::size_t(2));
        QCOMPARE(ReadAll(path).left(5), QByteArray("010\r\n"));
    }

    void addingPutsTheFilmInItsPlaceAndResetsThePanel()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *panel = Child<QWidget>(w, u"Panel1");
        auto *edit = Child<QLineEdit>(w, u"Edit1");
        auto *date = Child<QDateEdit>(w, u"date1");
        auto *memo = Child<QPlainTextEdit>(w, u"Memo1");
        auto *ok = Child<QPushButton>(w, u"Ok1");

        Click(w, u"ToolButton2");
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
        Click(w, u"Ok1");

        FilmList &films = w.Films();
        QCOMPARE(films.Count(), 4);
        QCOMPARE(films.Get(2), ComposeEntryLine(QDate(2013, 8, 17), u"Матрица", u"x"));
        QVERIFY(films.Get(2).startsWith(u"2013.08.17 |  Матрица   "));
        QVERIFY(!films.Checked(2));
        QVERIFY(films.Checked(1)); // the marks stay on their films
        QVERIFY(panel->isHidden());
        QVERIFY(!Child<QToolButton>(w, u"ToolButton2")->isChecked());
        QCOMPARE(edit->text(), QString());
        QCOMPARE(memo->toPlainText(), QString());
        QCOMPARE(date->date(), QDate(2013, 1, 1));
    }

    void theToolButtonsOpenCloseAndReleaseEachOther()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *panel = Child<QWidget>(w, u"Panel1");
        auto *add = Child<QToolButton>(w, u"ToolButton2");
        auto *edit = Child<QToolButton>(w, u"ToolButton5");

        Click(w, u"ToolButton2");
        QVERIFY(panel->isVisible());
        TypeText(Child<QLineEdit>(w, u"Edit1"), u"draft"_s);
        Click(w, u"ToolButton2"); // a second press closes and empties
        QVERIFY(panel->isHidden());
        QCOMPARE(Child<QLineEdit>(w, u"Edit1")->text(), QString());

        // with nothing selected the edit button only changes its own state
        Click(w, u"ToolButton5");
        QVERIFY(edit->isChecked());
        QVERIFY(panel->isHidden());
        Click(w, u"ToolButton5");

        Click(w, u"ToolButton2");
        SelectRow(w.Listb(), 1);
        Click(w, u"ToolButton5");
        QVERIFY(!add->isChecked());
        QVERIFY(edit->isChecked());
        QVERIFY(panel->isVisible());
        QCOMPARE(Child<QPushButton>(w, u"Ok1")->text(), u"Изменить"_s);
        QCOMPARE(Child<QPushButton>(w, u"Ok1")->statusTip(), u"| Изменить выбранный фильм"_s);
        QCOMPARE(Child<QLineEdit>(w, u"Edit1")->text(), QString()); // the row has no marker
        QCOMPARE(Child<QDateEdit>(w, u"date1")->date(), QDate(2013, 5, 1));
        Click(w, u"ToolButton5");
        QVERIFY(panel->isHidden());
    }

    void editingWithoutChangesWritesTheSameLine()
    {
        const QByteArray file = "010\r\n" + StoredLine("2013.04.01 |  April", "a") + "\r\n"
            + StoredLine("2013.05.01 |  \xCC\xE0\xE9", "\xE4\xE2\xE5\t\xF1\xF2\xF0\xEE\xEA\xE8") + "\r\n" + StoredLine("2014.06.01 |  June", "") + "\r\n";
        QVERIFY(WriteAll(path_, file));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString before = w.Films().Get(1);

        SelectRow(w.Listb(), 1);
        Click(w, u"ToolButton5");
        QCOMPARE(Child<QLineEdit>(w, u"Edit1")->text(), u"Май"_s);
        QCOMPARE(Child<QPlainTextEdit>(w, u"Memo1")->toPlainText(), u"две\tстроки"_s);
        Click(w, u"Ok1");

        QCOMPARE(w.Films().Get(1), before);
        QVERIFY(w.Films().Checked(1));
        QCOMPARE(w.Listb()->ItemIndex(), 1);
        QVERIFY(Child<QWidget>(w, u"Panel1")->isHidden());
        QVERIFY(!Child<QToolButton>(w, u"ToolButton5")->isChecked());
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_), file);
    }

    void anEmptyTitleIsRefusedUntilOneIsTyped()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *warning = Child<QLabel>(w, u"Label3");

        Click(w, u"ToolButton2");
        Click(w, u"Ok1");
        QVERIFY(warning->isVisible());
        QCOMPARE(w.Films().Count(), 3);
        QVERIFY(Child<QWidget>(w, u"Panel1")->isVisible());
        TypeText(Child<QLineEdit>(w, u"Edit1"), u" "_s);
        QVERIFY(warning->isHidden());

        Child<QLineEdit>(w, u"Edit1")->clear();
        Click(w, u"Ok1");
        QVERIFY(warning->isVisible());
        Child<QWidget>(w, u"Panel1")->hide(); // the status-bar refresh hides it with the panel
        QTRY_VERIFY(warning->isHidden());

        Click(w, u"ToolButton2");
        Click(w, u"ToolButton2");
        TypeText(Child<QLineEdit>(w, u"Edit1"), u" "_s); // spaces are a title
        Click(w, u"Ok1");
        QCOMPARE(w.Films().Count(), 4);
    }

    void typedTextBecomesOneStoredLine()
    {
        QVERIFY(WriteAll(path_, "\r\n"));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        Click(w, u"ToolButton2");
        auto *memo = Child<QPlainTextEdit>(w, u"Memo1");
        TypeText(Child<QLineEdit>(w, u"Edit1"), u"日本"_s);
        memo->setFocus();
        TypeText(memo, u"один"_s);
        QTest::keyClick(memo, Qt::Key_Return);
        TypeText(memo, u"два€"_s);
        Click(w, u"Ok1");

        QCOMPARE(w.Films().Count(), 1);
        QCOMPARE(w.Listb()->model()->index(0, 0).data().toString(), u"2013.01.01 |  ??"_s);
        QVERIFY(w.close());
        QCOMPARE(ReadAll(path_),
                 "0\r\n" + StoredLine("2013.01.01 |  ??", "\xEE\xE4\xE8\xED \xE4\xE2\xE0\x88") + "\r\n");
    }

    void confirmingAnEditAfterTheFilmWasDeletedChangesNothing()
    {
        QVERIFY(WriteAll(path_, kThree));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        SelectRow(w.Listb(), 1);
        Click(w, u"ToolButton5");
        TypeText(Child<QLineEdit>(w, u"Edit1"), u"new"_s);
        Click(w, u"ToolButton4");
        QCOMPARE(w.Listb()->ItemIndex(), -1);
        const std::vector<FilmList::Row> before = w.Films().Rows();
        ErrorBoxCatcher catcher;
        Click(w, u"Ok1");

        QVERIFY(catcher.boxes.empty());
        QCOMPARE(w.Films().Count(), int(before.size()));
        for (std::size_t i = 0; i < before.size(); ++i) {
            QCOMPARE(w.Films().Get(int(i)), before[i].line);
            QCOMPARE(w.Films().Checked(int(i)), before[i].checked);
        }
        QVERIFY(Child<QWidget>(w, u"Panel1")->isVisible());
        QCOMPARE(Child<QLineEdit>(w, u"Edit1")->text(), u"new"_s);
    }

    void aDamagedDateShowsTheMessageAndChangesNothing()
    {
        QVERIFY(WriteAll(path_, QByteArray("00\r\n2013.04.01 |  April\r\n" + StoredLine("2013.13.45 |  Bad", "d") + "\r\n")));
        ErrorBoxCatcher catcher;
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        Click(w, u"ToolButton2");
        TypeText(Child<QLineEdit>(w, u"Edit1"), u"typed"_s);
        SelectRow(w.Listb(), 1);
        Click(w, u"ToolButton5");

        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"'45.13.2013' is not a valid date."_s);
        QCOMPARE(Child<QLineEdit>(w, u"Edit1")->text(), u"typed"_s);
        QCOMPARE(Child<QPushButton>(w, u"Ok1")->text(), u"Добавить"_s);
        QVERIFY(Child<QWidget>(w, u"Panel1")->isVisible());
        QVERIFY(Child<QToolButton>(w, u"ToolButton2")->isChecked());
        QVERIFY(!Child<QToolButton>(w, u"ToolButton5")->isChecked());
    }

    void addedAndEditedFilmsSurviveARestart()
    {
        QVERIFY(WriteAll(path_, kThree));
        {
            TForm1 w(path_);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            Click(w, u"ToolButton2");
            TypeText(Child<QLineEdit>(w, u"Edit1"), u"ёлка"_s);
            Child<QDateEdit>(w, u"date1")->setDate(QDate(2012, 12, 31));
            Click(w, u"Ok1");
            w.Films().SetChecked(0, true);

            SelectRow(w.Listb(), 2); // May, checked
            Click(w, u"ToolButton5");
            TypeText(Child<QLineEdit>(w, u"Edit1"), u"may"_s); // the row has no title to edit
            Child<QDateEdit>(w, u"date1")->setDate(QDate(2015, 1, 1)); // now out of order
            Click(w, u"Ok1");
            QVERIFY(w.close());
        }
        TForm1 w(path_);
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
        const QByteArray file = "00\r\n2013.09.07 |   jkjk\r\n" + StoredLine("2013.08.17 |  \xCC\xE0\xF2\xF0\xE8\xF6\xE0", "x")
            + "\r\n";
        QVERIFY(WriteAll(path_, file));
        TForm1 w(path_);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *pane = Child<QTextEdit>(w, u"RichEdit1");
        auto *details = Child<QToolButton>(w, u"ToolButton3");
        const QColor black(Qt::black);
        const QColor navy(0, 0, 128);

        Click(w, u"ToolButton3");
        QVERIFY(pane->isVisible());
        QVERIFY(Child<QWidget>(w, u"Splitter1")->isVisible());
        QCOMPARE(details->statusTip(), u"| Скрыть описание к фильму"_s);
        std::vector<PaneLine> lines = PaneLines(w);
        QCOMPARE(lines.size(), std::size_t(1));
        QCOMPARE(lines[0].text, u"Выберите фильм из списка..."_s);
        QCOMPARE(lines[0].colour, black);

        SelectRow(w.Listb(), 0);
        lines = PaneLines(w);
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
        lines = PaneLines(w);
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0].text, QString());
        QCOMPARE(lines[1].text, u"Дата релиза на DVD: 07.09.2013"_s);
        QCOMPARE(lines[2].text, QString());

        // add, edit, delete and selecting by code leave the pane as it was
        Click(w, u"ToolButton5");
        Child<QDateEdit>(w, u"date1")->setDate(QDate(2020, 1, 1));
        Click(w, u"Ok1");
        Click(w, u"ToolButton2");
        TypeText(Child<QLineEdit>(w, u"Edit1"), u"new"_s);
        Click(w, u"Ok1");
        w.Listb()->SetItemIndex(0);
        Click(w, u"ToolButton4");
        QCOMPARE(PaneLines(w)[1].text, u"Дата релиза на DVD: 07.09.2013"_s);

        // switching off and on refills from the selection
        SelectRow(w.Listb(), 0);
        Click(w, u"ToolButton3");
        QVERIFY(pane->isHidden());
        QCOMPARE(details->statusTip(), u"| Показать описание к фильму"_s);
        QCOMPARE(details->accessibleName(), u"Показать описание к фильму"_s);
        w.Listb()->SetItemIndex(-1);
        Click(w, u"ToolButton3");
        QCOMPARE(PaneLines(w)[0].text, u"Выберите фильм из списка..."_s);
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
