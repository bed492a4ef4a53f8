/*
 * Drives a PaneSplitter with synthetic mouse and keyboard events and checks the pane width, the
 * list width, the drag line and the Moved signals that result. Every test function builds its own
 * Row, so no widget state carries over between them. A drag is a press at kGrip, moves through
 * MoveHeld and a release; the pane keeps its width until the release. Tests wait for the window to
 * be exposed first, since the checks depend on real geometry.
 */
#include "findchild.h"
#include "panesplitter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The main window's list row in small: a fixed tool bar, a list that gives way, the bar
// and the pane on the right.
struct Row {
    static constexpr int kWidth = 446;
    static constexpr int kToolBar = 28;

    // The order of addWidget calls sets the order from left to right. At the start the list gets
    // what the fixed widths leave: 446 - 28 - 3 - 185 = 230.
    Row()
        : layout(new QHBoxLayout(&window))
        , toolBar(new QWidget(&window))
        , list(new QWidget(&window))
        , splitter(new PaneSplitter(&window))
        , pane(new QWidget(&window))
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        toolBar->setFixedWidth(kToolBar);
        list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        pane->setFixedWidth(185);
        // The cast gives the braced list a single element type; without it the loop would not
        // compile.
        for (QWidget *w : {toolBar, list, static_cast<QWidget *>(splitter), pane})
            layout->addWidget(w);
        splitter->SetPane(pane);
        window.resize(kWidth, 200);
        window.show();
    }

    // Declared first because members are initialised in declaration order and the others take it
    // as parent. It also deletes them, so the pointers below own nothing.
    QWidget window;
    QHBoxLayout *layout;
    QWidget *toolBar;
    QWidget *list;
    PaneSplitter *splitter;
    QWidget *pane;
};

// In the bar's own coordinates: x = 1 lies within its width of 3.
const QPoint kGrip(1, 50);

void MoveHeld(QWidget *w, QPoint pos)
{
    // A move is caused by no button, so the held one appears only in the buttons state. sendEvent
    // delivers before it returns, so results can be checked at once.
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

} // namespace

class TestPaneSplitter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A positive dx drags right and narrows the pane: the width asked for is start - dx, so 185
    // and -50 give 235. A result of 30 or less becomes 0, and a large one stops at max.
    void drag_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("width");

        // The widest pane that still leaves the list kMinSize, after the tool bar's 28 and the
        // bar's 3.
        const int max = Row::kWidth - PaneSplitter::kMinSize - Row::kToolBar - 3;
        QTest::newRow("widen") << 185 << -50 << 235;
        QTest::newRow("narrow") << 185 << 100 << 85;
        QTest::newRow("just above the minimum") << 185 << 185 - 31 << 31;
        QTest::newRow("minimum snaps shut") << 185 << 185 - 30 << 0;
        QTest::newRow("below the minimum snaps shut") << 185 << 170 << 0;
        QTest::newRow("past the right edge snaps shut") << 185 << 400 << 0;
        QTest::newRow("up to what leaves the list its minimum") << 185 << 185 - max << max;
        QTest::newRow("held at what leaves the list its minimum") << 185 << -400 << max;
        QTest::newRow("reopen from shut") << 0 << -100 << 100;
        QTest::newRow("reopen only to the minimum stays shut") << 0 << -30 << 0;
        QTest::newRow("reopen just past the minimum") << 0 << -31 << 31;
        QTest::newRow("no movement") << 185 << 0 << 185;
    }

    void drag()
    {
        QFETCH(int, start);
        QFETCH(int, dx);
        QFETCH(int, width);

        Row row;
        row.pane->setFixedWidth(start);
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        QCOMPARE(row.pane->width(), start);

        QList<int> widthsWhenMoved;
        // Records the pane's width at the moment of each signal, not just how many came, so a
        // signal sent before the resize would show up as the old width.
        QObject::connect(row.splitter, &PaneSplitter::Moved, &row.window,
                         [&] { widthsWhenMoved.push_back(row.pane->width()); });

        const int splitterX = row.splitter->x();
        QTest::mousePress(row.splitter, Qt::LeftButton, {}, kGrip);
        // The bar stays put while held, so both positions count from the press and the second
        // replaces the first. Adding them up would turn a dx of -50 into -75.
        MoveHeld(row.splitter, kGrip + QPoint(dx / 2, 0));
        MoveHeld(row.splitter, kGrip + QPoint(dx, 0));

        // while held only the line moves, to where the bar will be
        FIND_CHILD(QWidget, line, row.window, u"DragLine"_s);
        QVERIFY(line->isVisible());
        // The pane's right edge is fixed, so the bar shifts left by as much as the pane grows.
        // Widening from 185 to 235 takes it from 258 to 208, and 208 + 3 + 235 = 446.
        QCOMPARE(line->geometry(), QRect(splitterX + start - width, row.splitter->y(), 3, row.splitter->height()));
        QCOMPARE(row.pane->width(), start);
        QVERIFY(widthsWhenMoved.isEmpty());

        QTest::mouseRelease(row.splitter, Qt::LeftButton, {}, kGrip + QPoint(dx, 0));
        QVERIFY(!line->isVisible());
        QCOMPARE(row.pane->width(), width);
        // the row is laid out before Moved: the pane runs from the bar to the right edge
        QCOMPARE(row.splitter->x() + row.splitter->width(), row.pane->x());
        QCOMPARE(row.pane->x() + row.pane->width(), Row::kWidth);
        QCOMPARE(row.list->width(), Row::kWidth - Row::kToolBar - 3 - width);
        // A changed width brings two signals, both after the resize; an unchanged one brings only
        // one. Reopening by just 30 stays at 0 and so expects a single 0.
        const QList<int> expected = width == start ? QList<int>{start} : QList<int>{width, width};
        QCOMPARE(widthsWhenMoved, expected);
        QVERIFY(!QWidget::keyboardGrabber());
    }

    void escapeCancelsTheDrag()
    {
        Row row;
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        QSignalSpy moved(row.splitter, &PaneSplitter::Moved);

        QTest::mousePress(row.splitter, Qt::LeftButton, {}, kGrip);
        MoveHeld(row.splitter, kGrip + QPoint(-60, 0));
        // This grab is what brings Escape to the bar although the list takes the focus next.
        QCOMPARE(QWidget::keyboardGrabber(), row.splitter);
        // through the window, as the keyboard delivers it, wherever the focus is
        row.list->setFocusPolicy(Qt::StrongFocus);
        row.list->setFocus();
        QTest::keyClick(row.window.windowHandle(), Qt::Key_Escape);
        FIND_CHILD(QWidget, line, row.window, u"DragLine"_s);
        QVERIFY(!line->isVisible());
        QCOMPARE(moved.count(), 1); // the drag has ended
        QVERIFY(!QWidget::keyboardGrabber());

        // The button is still down after Escape, so these events do arrive; they must neither
        // resize the pane nor signal again.
        MoveHeld(row.splitter, kGrip + QPoint(-80, 0));
        QTest::mouseRelease(row.splitter, Qt::LeftButton, {}, kGrip + QPoint(-80, 0));
        QCOMPARE(row.pane->width(), 185);
        QCOMPARE(moved.count(), 1);

        // the next drag works as ever
        QTest::mousePress(row.splitter, Qt::LeftButton, {}, kGrip);
        MoveHeld(row.splitter, kGrip + QPoint(-15, 0));
        QTest::mouseRelease(row.splitter, Qt::LeftButton, {}, kGrip + QPoint(-15, 0));
        QCOMPARE(row.pane->width(), 200);
    }

    void widthLeftForTheListFollowsTheVisibleSideControls()
    {
        Row row;
        // A hidden widget takes no room in the layout, so its 28 pixels go to the pane's limit.
        row.toolBar->hide();
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        QTest::mousePress(row.splitter, Qt::LeftButton, {}, kGrip);
        MoveHeld(row.splitter, kGrip + QPoint(-1000, 0));
        QTest::mouseRelease(row.splitter, Qt::LeftButton, {}, kGrip + QPoint(-1000, 0));
        QCOMPARE(row.pane->width(), Row::kWidth - PaneSplitter::kMinSize - 3);
        QCOMPARE(row.list->width(), PaneSplitter::kMinSize);
    }

    void onlyTheLeftButtonDragsAndOnlyAShownPane()
    {
        Row row;
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        QSignalSpy moved(row.splitter, &PaneSplitter::Moved);

        QTest::mousePress(row.splitter, Qt::RightButton, {}, kGrip);
        // Built by hand because MoveHeld reports the left button as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(kGrip + QPoint(-50, 0)),
                         QPointF(row.splitter->mapToGlobal(kGrip + QPoint(-50, 0))), Qt::NoButton, Qt::RightButton,
                         Qt::NoModifier);
        QApplication::sendEvent(row.splitter, &move);
        QTest::mouseRelease(row.splitter, Qt::RightButton, {}, kGrip + QPoint(-50, 0));
        QCOMPARE(row.pane->width(), 185);

        // Hiding leaves the width at 185, so the comparison below still shows whether the drag was
        // ignored. The signal count covers both attempts.
        row.pane->hide();
        QTest::mousePress(row.splitter, Qt::LeftButton, {}, kGrip);
        MoveHeld(row.splitter, kGrip + QPoint(-50, 0));
        QTest::mouseRelease(row.splitter, Qt::LeftButton, {}, kGrip + QPoint(-50, 0));
        QCOMPARE(row.pane->width(), 185);
        QCOMPARE(moved.count(), 0);
        QVERIFY(!QWidget::keyboardGrabber());
    }
};

// Creates the QApplication that widgets need. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPaneSplitter)
#include "tst_panesplitter.moc"
