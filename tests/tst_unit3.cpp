/*
 * Checks the about box's look, its ways of closing, its modality, its address button and its
 * placement. Tests that need the box open pass their actions to RunModal(), which opens it, runs
 * them from the event loop and returns the result once it has closed. Such tests store what they
 * see in locals and compare afterwards. init() gives each test a fresh, visible main window as the
 * box's parent, and cleanup() removes it along with any address opener that was set.
 */
#include "Unit1.h"
#include "Unit3.h"
#include "checklistbox.h"
#include "filmlist.h"
#include "findchild.h"
#include "layoutfault.h"
#include "mainwindow.h"
#include "platform.h"
#include "testfiles.h"
#include "testinput.h"
#include "windowkit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Opens the box as the main window does, runs `whileOpen` while it is open and waits for
// it to close. A box
// that the test fails to close is closed after a while with the result -1, so that a
// broken close fails the test instead of hanging it.
int RunModal(TAboutBox &box, const std::function<void()> &whileOpen)
{
    // A zero timer fires only when events are processed, so the actions wait for the box to be
    // opened below. A failed QVERIFY here leaves just the lambda: whileOpen() is skipped, the
    // guard closes the box and the caller gets -1.
    QTimer::singleShot(0, &box, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        whileOpen();
    });
    // The result -1 differs from both Accepted (1) and Rejected (0), so a forced close can't pass
    // for either. The timer is a local and stops when the function returns.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &box, [&box] { box.done(-1); });
    guard.start(5000);
    // This loop does the waiting for the box to close. finished() is connected before the box
    // opens, so that a close made by whileOpen() ends the loop.
    QEventLoop closed;
    QObject::connect(&box, &QDialog::finished, &closed, &QEventLoop::quit);
    box.OpenModal();
    closed.exec();
    return box.result();
}

enum class Closing { OkButton, Enter, CloseBox };

} // namespace

// Lets addColumn() and QFETCH carry a Closing value. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Closing)

class TestUnit3 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir_.isValid());
        path_ = dir_.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path_, "00\r\n2013.01.01 |  One\r\n2013.02.01 |  Two\r\n"));
        form1_ = std::make_unique<TestWindow>(path_);
        form1_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form1_.get()));
    }

    void cleanup()
    {
        // Runs after a failed test too. The opener set in goButtonHandsTheAddressOver() refers to
        // that test's locals, so it must not outlive the test.
        SetAddressOpener({});
        // The boxes are locals of the tests and are destroyed by now. One still alive would be
        // deleted here by its parent although it lives on the stack.
        form1_.reset();
    }

    void looksAsDesigned()
    {
        TAboutBox box(form1_.get());
        QVERIFY(box.isHidden());
        QCOMPARE(box.windowTitle(), u"Информация"_s);
        // Equal minimum and maximum sizes are what keeps the user from resizing the box.
        QCOMPARE(box.minimumSize(), QSize(364, 172));
        QCOMPARE(box.maximumSize(), QSize(364, 172));
        QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(box.font(), WindowFont());

        FIND_CHILD(QLineEdit, site, box, u"Edit1"_s);
        FIND_CHILD(QPushButton, ok, box, u"OKButton"_s);
        FIND_CHILD(QPushButton, go, box, u"SpeedButton1"_s);
        FIND_CHILD(QLabel, icon, box, u"ProgramIcon"_s);
        FIND_CHILD(QLabel, name, box, u"ProductName"_s);
        FIND_CHILD(QLabel, version, box, u"Version"_s);
        FIND_CHILD(QFrame, panel, box, u"Panel1"_s);
        QVERIFY(site->isReadOnly());
        QCOMPARE(site->text(), QString::fromUtf16(kWebSiteAddress));
        QVERIFY(QUrl(site->text()).isValid());
        QVERIFY(ok->isDefault());
        QCOMPARE(go->focusPolicy(), Qt::TabFocus);
        // Tab goes from the address field to the go button and then to OK.
        QCOMPARE(site->nextInFocusChain(), go);
        QCOMPARE(go->nextInFocusChain(), ok);
        QVERIFY(!icon->pixmap().isNull());
        QVERIFY(icon->hasScaledContents());
        QCOMPARE(icon->size(), QSize(121, 129));
        QCOMPARE(name->text(), u"Зорвель"_s);
        QCOMPARE(version->text(), u"Создан для удобства составление списка ожидаемых фильмов."_s);

        // captions sized to their text neither run into one another nor out of the panel
        QCOMPARE(panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 7);
        QCOMPARE(LayoutFault(*panel), QString());
    }

    void closing_data()
    {
        QTest::addColumn<Closing>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << Closing::OkButton << int(QDialog::Accepted);
        QTest::newRow("Enter") << Closing::Enter << int(QDialog::Accepted);
        QTest::newRow("close box") << Closing::CloseBox << int(QDialog::Rejected);
    }

    void closing()
    {
        QFETCH(Closing, how);
        QFETCH(int, result);
#ifdef Q_OS_WIN
        // There the offscreen platform activates the box but leaves the keyboard focus in
        // the main window, so a key pressed on the box goes there; the real Windows
        // platform moves it.
        if (how == Closing::Enter && QGuiApplication::platformName() == u"offscreen"_s)
            QSKIP("the offscreen platform on Windows keeps the focus in the main window");
#endif
        TAboutBox box(form1_.get());
        FIND_CHILD(QPushButton, ok, box, u"OKButton"_s);
        bool modal = false;
        // What the lambda sees is stored and compared after the box has closed, because a failed
        // QVERIFY inside it would return from the lambda and not from the test.
        const int got = RunModal(box, [&] {
            modal = QApplication::activeModalWidget() == &box;
            switch (how) {
            case Closing::OkButton:
                QTest::mouseClick(ok, Qt::LeftButton);
                break;
            case Closing::Enter:
                // Sent to the window and not to the OK button, so the key goes where the focus is,
                // as a real one does.
                QTest::keyClick(box.windowHandle(), Qt::Key_Return);
                break;
            case Closing::CloseBox:
                PressCloseBox(&box);
                break;
            }
        });
        QVERIFY(modal);
        QCOMPARE(got, result);
        QVERIFY(box.isHidden());
    }

    void escapeLeavesItOpen()
    {
        TAboutBox box(form1_.get());
        FIND_CHILD(QPushButton, ok, box, u"OKButton"_s);
        bool openAfterEscape = false;
        const int got = RunModal(box, [&] {
            // Escape goes in by two routes, through the window to whatever has the focus and then
            // straight to the box, so that neither may close it.
            QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
            QTest::keyClick(&box, Qt::Key_Escape);
            openAfterEscape = box.isVisible();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        QVERIFY(openAfterEscape);
        // Accepted comes from the click on OK; had Escape closed the box, the result would be
        // Rejected.
        QCOMPARE(got, int(QDialog::Accepted));
    }

    void otherWindowsTakeNoInputWhileOpen()
    {
        TAboutBox box(form1_.get());
        FIND_CHILD(QToolButton, deleteButton, *form1_, u"ToolButton4"_s);
        // The button's centre in the main window's coordinates, since the presses below are sent
        // to the window.
        const QPoint at = deleteButton->mapTo(form1_.get(), deleteButton->rect().center());
        // The delete button needs a selected film to act on; without one the count would stay the
        // same whether or not the box blocked the press.
        form1_->Listb()->SetItemIndex(0);
        // Starts at a count no list can have, so the test fails if the lambda never runs.
        int countWhileOpen = -1;
        RunModal(box, [&] {
            // Pressing through the window's handle lets Qt's modal blocking decide whether the
            // press gets through. An event handed directly to the button could pass it by.
            QTest::mouseClick(form1_->windowHandle(), Qt::LeftButton, {}, at);
            countWhileOpen = form1_->Films().Count();
            box.accept();
        });
        QCOMPARE(countWhileOpen, 2);
        // the same press once the box is closed does delete
        QTest::mouseClick(form1_->windowHandle(), Qt::LeftButton, {}, at);
        QCOMPARE(form1_->Films().Count(), 1);
    }

    void goButtonHandsTheAddressOver()
    {
        QList<std::pair<QUrl, QWidget *>> opened;
        // Takes the place of the real opener, so the press is recorded and no browser starts.
        SetAddressOpener([&](const QUrl &address, QWidget *owner) { opened.push_back({address, owner}); });
        TAboutBox box(form1_.get());
        FIND_CHILD(QPushButton, go, box, u"SpeedButton1"_s);
        bool stillOpen = false;
        RunModal(box, [&] {
            QTest::mouseClick(go, Qt::LeftButton);
            stillOpen = box.isVisible();
            box.accept();
        });
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, QUrl(QString::fromUtf16(kWebSiteAddress)));
        // The owner handed over is the main window, not the box the button sits in.
        QCOMPARE(opened[0].second, form1_.get());
        QVERIFY(stillOpen);
    }

    // The go button's text is whole in every style the program may be drawn in: the
    // style's room for the label holds the text, and the button still neither leaves the
    // panel nor covers the address field. (CTest runs this at 150 % too.)
    void goButtonShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("style");
        // One row for each style that this Qt installation offers, so the set of rows differs
        // between platforms.
        for (const QString &style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }

    void goButtonShowsItsWholeText()
    {
        QFETCH(QString, style);
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        // Puts the style back even when a check below returns early. It is declared before the
        // box, so the box is destroyed first and the style restored after it.
        const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
        TAboutBox box(form1_.get());
        FIND_CHILD(QPushButton, go, box, u"SpeedButton1"_s);
        FIND_CHILD(QLineEdit, site, box, u"Edit1"_s);
        FIND_CHILD(QFrame, panel, box, u"Panel1"_s);
        QCOMPARE(go->text(), u"перейти..."_s);
        QStyleOptionButton option;
        // initFrom() copies the button's rectangle, state and font metrics but not its caption,
        // which has to be set separately.
        option.initFrom(go);
        option.text = go->text();
        const QRect label = go->style()->subElementRect(QStyle::SE_PushButtonContents, &option, go);
        QVERIFY2(label.width() >= go->fontMetrics().horizontalAdvance(go->text()),
                 qPrintable(u"%1 px for a text of %2 px"_s.arg(label.width())
                                .arg(go->fontMetrics().horizontalAdvance(go->text()))));
        QVERIFY(panel->contentsRect().contains(go->geometry()));
        QVERIFY(!go->geometry().intersects(site->geometry()));
        // QRect::right() is left + width - 1, so a button at x 281 and 63 wide ends at 343. With
        // that edge fixed, a wider button can only grow to the left, towards the address field.
        QCOMPARE(go->geometry().right(), 281 + 63 - 1); // its right edge as designed
        QCOMPARE(site->x(), 128);
    }

    // Qt's own texts, such as the address field's context menu and the standard buttons,
    // speak Russian from the translations built into the program.
    void qtTextsAreRussian()
    {
        SpeakRussian();
        TAboutBox box(form1_.get());
        FIND_CHILD(QLineEdit, site, box, u"Edit1"_s);
        // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
        const std::unique_ptr<QMenu> menu(site->createStandardContextMenu());
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text().section(u'\t', 0, 0); // the key comes after a tab
        }
        QVERIFY2(texts.contains(u"&Копировать"_s) && texts.contains(u"Выделить всё"_s), qPrintable(texts.join(u", ")));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
    }

    void firstShowCentredOnTheMainWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<bool>("clampX");
        QTest::addColumn<bool>("clampY");
        // The flags say on which axis the centred position falls before the screen's edge. In the
        // last row the main window sticks out on the left, but the box centred on it doesn't.
        QTest::newRow("designed place") << QPoint(192, 124) << false << false;
        QTest::newRow("left of the screen") << QPoint(-200, 100) << true << false;
        QTest::newRow("above the screen") << QPoint(100, -200) << false << true;
        QTest::newRow("just inside") << QPoint(-30, 5) << false << false;
    }

    void firstShowCentredOnTheMainWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(bool, clampX);
        QFETCH(bool, clampY);
        form1_->move(mainAt);
        // the offscreen platform places the window a little apart from where it was asked, and
        // the widget learns where later
        QTRY_COMPARE(form1_->geometry(), form1_->windowHandle()->geometry());
        // The corner of the whole virtual desktop, which need not be (0, 0) when there are several
        // screens.
        const QPoint origin = form1_->screen()->virtualGeometry().topLeft();

        TAboutBox box(form1_.get());
        QRect outer;
        QRect main;
        QSize mainClient;
        RunModal(box, [&] {
            outer = box.frameGeometry();
            main = form1_->frameGeometry();
            mainClient = form1_->size();
            box.accept();
        });
        // The box's outer size is expected to be its own size plus the main window's frame, taken
        // as outer minus client size.
        QCOMPARE(outer.size(), box.size() + main.size() - mainClient);
        // If, say, the main window were 500 px wide and the box 364, the offset would be 136 / 2 =
        // 68: a main window at 192 puts the box at 260, while one at -200 gives -132, which is
        // clamped to the desktop's left edge.
        const QPoint centred(main.left() + (main.width() - outer.width()) / 2,
                             main.top() + (main.height() - outer.height()) / 2);
        QCOMPARE(outer.left(), clampX ? origin.x() : centred.x());
        QCOMPARE(outer.top(), clampY ? origin.y() : centred.y());
        // Makes sure the row tests what its flag says: if window sizes changed so that a clamped
        // case no longer left the screen, this would fail.
        QVERIFY(clampX == (centred.x() < origin.x()));
        QVERIFY(clampY == (centred.y() < origin.y()));
    }

    void laterShowsOpenWhereItWasLeft()
    {
        // The same box serves all three openings, since the place is remembered only as long as
        // the object lives.
        TAboutBox box(form1_.get());
        QPoint first;
        RunModal(box, [&] {
            first = box.pos();
            box.accept();
        });
        // Moves the main window away, so that centring the box again would give a different
        // position from the first.
        form1_->move(400, 300);
        QPoint second;
        RunModal(box, [&] {
            second = box.pos();
            box.move(20, 30); // the user drags it away
            box.accept();
        });
        QCOMPARE(second, first);
        QPoint third;
        RunModal(box, [&] {
            third = box.pos();
            box.accept();
        });
        QCOMPARE(third, QPoint(20, 30));
    }

private:
    QTemporaryDir dir_;
    QString path_;
    // Holds a TestWindow through its base class, which is sound because QObject's destructor is
    // virtual.
    std::unique_ptr<TForm1> form1_;
};

QTEST_MAIN(TestUnit3)
#include "tst_unit3.moc"
