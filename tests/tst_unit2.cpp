/*
 * Drives the search window with simulated typing, clicks and keys, and checks the row selected in
 * the main window's list, the find button's state and the no-match message. Each test body builds
 * its windows through the WINDOWS macro, which fills a real main window with kFilms and collects
 * the search window's controls. A search raises the first letter of the text, compares the rest
 * case-sensitively and goes down the rows, so the expected row numbers follow from the film dates.
 * init() rewrites the list file beforehand, because every main window is built on it.
 */
#include "Unit1.h"
#include "Unit2.h"
#include "checklistbox.h"
#include "entryline.h"
#include "filmlist.h"
#include "layoutfault.h"
#include "mainwindow.h"
#include "platform.h"
#include "testfiles.h"
#include "testinput.h"
#include "windowkit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The main window with the given films in place of the three sample rows, and the search
// window above it, searching the main window's list and selecting in its view.
struct Windows {
    explicit Windows(const QString &listPath, const QList<std::pair<QDate, QString>> &films)
        : form1(listPath)
    {
        // Whatever rows the window starts with have to go first, because the tests compare
        // absolute row numbers.
        form1.Films().Clear();
        for (const auto &[date, title] : films)
            form1.Films().Add(ComposeEntryLine(date, title, u"x"_s));
        form1.show();
        // form1 is the parent and deletes this window, so the raw pointer needs no delete of its
        // own. The search gets the very view that Selected() reads, which is how a match becomes
        // visible to the tests.
        form2 = new TForm2(form1.Films(), form1.Listb(), &form1);
        edit1 = Find<QLineEdit>(u"Edit1"_s);
        findButton = Find<QPushButton>(u"SpeedButton1"_s);
        cancelButton = Find<QPushButton>(u"SpeedButton2"_s);
        message = Find<QLabel>(u"Label2"_s);
    }
    // Returns null for an unknown name and notes the name instead of asserting here: a failed
    // QVERIFY in the constructor would leave only the constructor, and the test would run on with
    // a null control.
    template <typename T>
    T *Find(const QString &name)
    {
        T *child = form2->findChild<T *>(name);
        if (!child)
            missing << name;
        return child;
    }

    [[nodiscard]] QLineEdit *Edit1() const { return edit1; }
    [[nodiscard]] QPushButton *FindButton() const { return findButton; }
    [[nodiscard]] QPushButton *CancelButton() const { return cancelButton; }
    [[nodiscard]] QLabel *Message() const { return message; }
    [[nodiscard]] int Selected() const { return form1.Listb()->ItemIndex(); }
    void FindNext() const { QTest::mouseClick(FindButton(), Qt::LeftButton); }

    TestWindow form1;
    TForm2 *form2;
    // the search window's controls; a name in `missing` fails the test through WINDOWS
    QStringList missing;
    QLineEdit *edit1 = nullptr;
    QPushButton *findButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QLabel *message = nullptr;
};

// Expands to two statements in the test's own scope, so that w lives until the test ends and a
// failed QVERIFY2 returns from the test itself. For that reason it can't be the body of an if
// without braces.
#define WINDOWS(w, ...)                                                                                                \
    Windows w(__VA_ARGS__);                                                                                            \
    QVERIFY2(w.missing.isEmpty(), qPrintable(u"no control named "_s + w.missing.join(u", "_s)))

// Not in date order here, so the row numbers in the tests also depend on the list sorting what is
// added: the second film, of 17 August, becomes row 0.
const QList<std::pair<QDate, QString>> kFilms = {
    {QDate(2013, 9, 1), u"Мастер"_s},
    {QDate(2013, 8, 17), u"Матрица"_s},
    {QDate(2013, 10, 5), u"Аватар"_s},
};
// rows by date: 0 Матрица, 1 Мастер, 2 Аватар

} // namespace

class TestUnit2 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and before each data row. The path is the same every time, so
    // the file is written anew to keep one run's list from reaching the next.
    void init()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path_, "0\r\n2013.01.01 |  Old\r\n"));
    }

    void opensAsDesigned()
    {
        WINDOWS(w, path_, kFilms);
        TForm2 &form = *w.form2;
        QVERIFY(form.isHidden());
        QCOMPARE(form.windowTitle(), u"Найти"_s);
        QCOMPARE(form.parentWidget(), &w.form1);
        // Although it has a parent, it must remain a window of its own and not be embedded in the
        // main window.
        QVERIFY(form.isWindow());
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Read before the first Show(), so this is the position set at construction.
        QCOMPARE(form.pos(), QPoint(248, 211));
        QCOMPARE(form.font(), WindowFont());

        QVERIFY(!w.FindButton()->isEnabled());
        // both buttons come after the field in the Tab chain
        QCOMPARE(w.FindButton()->focusPolicy(), Qt::TabFocus);
        QCOMPARE(w.CancelButton()->focusPolicy(), Qt::TabFocus);
        QCOMPARE(w.Edit1()->nextInFocusChain(), w.FindButton());
        QCOMPARE(w.FindButton()->nextInFocusChain(), w.CancelButton());
        QVERIFY(w.Message()->isHidden());
        QCOMPARE(w.Message()->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        // captions sized to their text neither run into one another nor out of the window
        QCOMPARE(form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 5);
        QCOMPARE(LayoutFault(form), QString());

        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // QApplication::focusWidget() answers for the active window, so activation is awaited
        // before the focus is compared.
        QTRY_VERIFY(form.isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), w.Edit1());
    }

    void findNextWalksTheMatchesInListOrder()
    {
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        // Connected before the first search, so that a click signal from any of the presses below
        // is counted.
        QSignalSpy clicks(w.form1.Listb(), &CheckListBox::Click);
        // "ма" is searched as "Ма", which Матрица (row 0) and Мастер (row 1) contain and Аватар
        // (row 2) does not. Two presses therefore succeed and the third finds nothing.
        TypeText(w.Edit1(), u"ма"_s);
        QVERIFY(w.FindButton()->isEnabled());

        w.FindNext();
        QCOMPARE(w.Selected(), 0);
        QVERIFY(w.FindButton()->isEnabled());
        w.FindNext();
        QCOMPARE(w.Selected(), 1);
        QVERIFY(w.FindButton()->isEnabled());

        // nothing more: the button greys, without the message, and the selection stays
        w.FindNext();
        QCOMPARE(w.Selected(), 1);
        QVERIFY(!w.FindButton()->isEnabled());
        QVERIFY(w.Message()->isHidden());
        // the details pane is not refreshed by the search
        QCOMPARE(clicks.count(), 0);

        // changing the text starts again from the top
        TypeText(w.Edit1(), u"с"_s);
        // The typed letter is added to the field, making "мас", which only Мастер in row 1
        // matches.
        QVERIFY(w.FindButton()->isEnabled());
        w.FindNext();
        QCOMPARE(w.Selected(), 1);
        // The text is "ма" again while row 1 is selected. Getting row 0 shows that the search
        // starts at the top and not after the selected row.
        QTest::keyClick(w.Edit1(), Qt::Key_Backspace);
        w.FindNext();
        QCOMPARE(w.Selected(), 0);
    }

    void noMatchShowsTheMessageUntilTheTextChanges()
    {
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        // Selects a row beforehand, so that a failed search which cleared or moved the selection
        // would be noticed.
        w.form1.Listb()->SetItemIndex(2);
        TypeText(w.Edit1(), u"мх"_s);
        w.FindNext();
        QVERIFY(w.Message()->isVisible());
        QCOMPARE(w.Message()->text(), u"Поиск не дал никакого результата."_s);
        QCOMPARE(w.Edit1()->selectedText(), u"мх"_s);
        QVERIFY(!w.FindButton()->isEnabled());
        QCOMPARE(w.Selected(), 2);

        // typing replaces the selected text, hides the message and allows a new search
        TypeText(w.Edit1(), u"а"_s);
        QCOMPARE(w.Edit1()->text(), u"а"_s);
        QVERIFY(w.Message()->isHidden());
        QVERIFY(w.FindButton()->isEnabled());
        w.FindNext();
        // Row 2 was selected already, yet the check still tells something: "а" is searched as "А",
        // which only Аватар contains, whereas a search for the small letter would have stopped at
        // row 0.
        QCOMPARE(w.Selected(), 2);
        QVERIFY(w.Message()->isHidden());
    }

    void onlyTheFirstLetterIsRaised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        // "матрица" becomes "Матрица" and matches. "МАТРИЦА" stays as it is and "маТрица" becomes
        // "МаТрица", and neither is found in the stored title. Row -1 means that nothing is
        // selected, as before the first search.
        QTest::newRow("as typed in lower case") << u"матрица"_s << 0;
        QTest::newRow("as stored") << u"Матрица"_s << 0;
        QTest::newRow("all capitals") << u"МАТРИЦА"_s << -1;
        QTest::newRow("a capital inside") << u"маТрица"_s << -1;
    }

    void onlyTheFirstLetterIsRaised()
    {
        QFETCH(QString, text);
        QFETCH(int, row);
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        TypeText(w.Edit1(), text);
        w.FindNext();
        QCOMPARE(w.Selected(), row);
        // The message and a found row exclude each other, so one expected number serves for both
        // checks.
        QCOMPARE(w.Message()->isVisible(), row < 0);
    }

    void closingStartsAfresh_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("close box") << true;
        QTest::newRow("Отмена") << false;
    }

    void closingStartsAfresh()
    {
        QFETCH(bool, closeBox);
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form2));
        TypeText(w.Edit1(), u"ма"_s);
        w.FindNext();
        QCOMPARE(w.Selected(), 0);

        if (closeBox) {
            PressCloseBox(w.form2);
        } else {
            QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
        }
        QVERIFY(w.form2->isHidden());
        QVERIFY(w.form1.isVisible());

        w.form2->Show();
        QVERIFY(w.Edit1()->text().isEmpty());
        QVERIFY(!w.FindButton()->isEnabled());
        QVERIFY(w.Message()->isHidden());
        TypeText(w.Edit1(), u"ма"_s);
        w.FindNext();
        // Going on from the match found before closing would give row 1; row 0 shows that a new
        // search began.
        QCOMPARE(w.Selected(), 0);
    }

    // Whatever had the focus when it closed, the window opens with the focus in its field,
    // so that what is typed goes there.
    void opensWithTheFocusInItsField()
    {
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form2));
        QTRY_VERIFY(w.Edit1()->hasFocus());
        // The button takes the focus by Tab alone, so the click below would not move it there.
        // Without this call the field would still have the focus on closing and the test would
        // prove nothing.
        w.CancelButton()->setFocus();
        QTRY_VERIFY(w.CancelButton()->hasFocus());
        QTest::mouseClick(w.CancelButton(), Qt::LeftButton);
        QVERIFY(w.form2->isHidden());
        w.form2->Show();
        QTRY_VERIFY(w.form2->isActiveWindow());
        QVERIFY(w.Edit1()->hasFocus());
    }

    void showingAgainRaisesTheOpenWindow()
    {
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form2));
        TypeText(w.Edit1(), u"ма"_s);
        w.FindNext();

        w.form1.activateWindow();
        QTRY_VERIFY(w.form1.isActiveWindow());
        w.form2->Show();
        QTRY_VERIFY(w.form2->isActiveWindow());

        // Each visible search window among the top-level widgets adds 1, so a second one made by
        // Show() would give 2.
        int shown = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            shown += qobject_cast<TForm2 *>(top) && top->isVisible();
        QCOMPARE(shown, 1);

        // still the same search: the next press goes on from where it was
        QCOMPARE(w.Edit1()->text(), u"ма"_s);
        w.FindNext();
        QCOMPARE(w.Selected(), 1);
    }

    void enterFindsAndEscapeCancels()
    {
        WINDOWS(w, path_, kFilms);
        w.form2->Show();
        QVERIFY(QTest::qWaitForWindowActive(w.form2));
        QTest::keyClick(w.Edit1(), Qt::Key_Return); // the find button is disabled: nothing
        QCOMPARE(w.Selected(), -1);
        QVERIFY(w.Message()->isHidden());
        TypeText(w.Edit1(), u"ма"_s);
        QTest::keyClick(w.Edit1(), Qt::Key_Return);
        QCOMPARE(w.Selected(), 0);
        // Key_Return is the main key and Key_Enter the one on the keypad. Qt tells them apart, so
        // both are pressed, the second going on to the next match.
        QTest::keyClick(w.Edit1(), Qt::Key_Enter);
        QCOMPARE(w.Selected(), 1);
        QCOMPARE(w.FindButton()->accessibleDescription(),
                 QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText));
        QCOMPARE(w.Edit1()->accessibleName(), u"Введите название фильма"_s);

        QTest::keyClick(w.Edit1(), Qt::Key_Escape);
        QVERIFY(w.form2->isHidden());
        w.form2->Show();
        QVERIFY(w.Edit1()->text().isEmpty()); // closed through "Отмена": afresh
    }

private:
    // One directory serves all the tests and is removed with its contents when the test object is
    // destroyed.
    QTemporaryDir dir_;
    QString path_;
};

QTEST_MAIN(TestUnit2)
#include "tst_unit2.moc"
