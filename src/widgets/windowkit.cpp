#include "windowkit.h"

#include "platform.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Where the window's frame stays within the area: moved in as little as it takes.
int Within(int start, int length, int areaStart, int areaLength)
{
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

// Where the window's frame is. pos() is where the frame goes, also while frameGeometry()
// does not know it yet. Windows' own rectangle is the one to trust there: Qt rounds the
// frame's margins to whole pixels of its scale and may tell the frame a pixel short.
QRect Frame(const QWidget *window)
{
#ifdef Q_OS_WIN
    RECT r;
    if (window->testAttribute(Qt::WA_WState_Created) && GetWindowRect(HWND(window->winId()), &r)) {
        const qreal ratio = window->devicePixelRatioF();
        const QPoint topLeft(qFloor(r.left / ratio), qFloor(r.top / ratio));
        return {topLeft, QPoint(qCeil(r.right / ratio), qCeil(r.bottom / ratio)) - QPoint(1, 1)};
    }
#endif
    QRect frame(window->pos(), window->frameSize());
    // Here too Qt rounds the margins to whole pixels of its scale: where there is a frame,
    // it is taken a pixel wider, so that its last row is never the one off the screen.
    if (window->devicePixelRatioF() > 1.0) {
        const QRect client = window->geometry();
        frame.adjust(frame.left() < client.left() ? -1 : 0, frame.top() < client.top() ? -1 : 0,
                     frame.right() > client.right() ? 1 : 0, frame.bottom() > client.bottom() ? 1 : 0);
    }
    return frame;
}

QSize FrameMargins(const QWidget *window)
{
    return window->frameGeometry().size() - window->size();
}

constexpr char kPlacedMargins[] = "screenKeeperMargins";

void MoveOntoScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    window->setProperty(kPlacedMargins, FrameMargins(window));
    const QRect area = screen->availableGeometry();
    QRect frame = Frame(window);
    if (frame.width() > area.width() || frame.height() > area.height()) {
        const QSize margins = frame.size() - window->size();
        const QSize fitted = (area.size() - margins).boundedTo(window->size());
        if (auto *client = window->findChild<ClientScrollArea *>(QString(), Qt::FindDirectChildrenOnly)) {
            // what the rest of the window takes stays; the client area gets what is left
            client->SetRoom(client->size() - (window->size() - fitted));
            if (window->minimumSize() == window->maximumSize())
                window->setFixedSize(fitted);
            else if (window->layout())
                window->layout()->activate();
        }
        window->resize(fitted.expandedTo(window->minimumSize()));
        frame = Frame(window);
    }
    const QPoint place(Within(frame.left(), frame.width(), area.left(), area.width()),
                       Within(frame.top(), frame.height(), area.top(), area.height()));
    if (place != frame.topLeft())
        window->move(window->pos() + (place - frame.topLeft()));
}

bool Kept(const QWidget *widget)
{
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Popup);
}

// A window manager may add its frame after the window is shown, and with it push the
// window's edge off the screen: the window is placed again when it is drawn with a frame
// other than the one it was placed with. A window that the user drags keeps its frame, and
// its place.
void PlaceAgainIfFramed(QWidget *widget)
{
    if (!Kept(widget) || !widget->isVisible())
        return;
    const QVariant placed = widget->property(kPlacedMargins);
    if (placed.isValid() && placed.toSize() != FrameMargins(widget))
        MoveOntoScreen(widget);
}

QWidget *WidgetOf(const QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

class ScreenKeeper final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // Before the window is mapped, so that it never shows where it would be cut, and
            // once more when it is: only then do most window systems tell its frame.
            if (watched->isWidgetType() && Kept(static_cast<QWidget *>(watched))) {
                auto *widget = static_cast<QWidget *>(watched);
                MoveOntoScreen(widget);
                QMetaObject::invokeMethod(widget, [widget] { MoveOntoScreen(widget); }, Qt::QueuedConnection);
            }
            break;
        case QEvent::Expose:
            if (auto *window = qobject_cast<QWindow *>(watched); window && window->isExposed()) {
                if (QWidget *widget = WidgetOf(window))
                    PlaceAgainIfFramed(widget);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The application's, once KeepWindowsOnScreen made it; gone with the application.
QPointer<ScreenKeeper> &Keeper()
{
    static QPointer<ScreenKeeper> keeper;
    return keeper;
}

} // namespace

ClientScrollArea::ClientScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // the controls inside take the focus, and Tab goes through them as if the area were not there
    setFocusPolicy(Qt::NoFocus);
    // The control that takes the focus comes into view, by key or by code alike, after the
    // layout has placed what was just shown with it: the whole control, or where it is
    // larger than the view, as much of it as the view holds from its top left corner.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now))
            QMetaObject::invokeMethod(
                this, [this, focus = QPointer<QWidget>(now)] { BringIntoView(focus); }, Qt::QueuedConnection);
    });
}

void ClientScrollArea::BringIntoView(QWidget *control)
{
    if (!control || !widget() || !widget()->isAncestorOf(control))
        return;
    const QRect place(control->mapTo(widget(), QPoint(0, 0)), control->size());
    const QSize shown = place.size().boundedTo(viewport()->size());
    // half of an odd size rounded up, so that the last row and column come in too
    ensureVisible(place.left() + shown.width() / 2, place.top() + shown.height() / 2, (shown.width() + 1) / 2,
                  (shown.height() + 1) / 2);
}

QSize ClientScrollArea::Bounded(QSize contents) const
{
    return contents.boundedTo(room_).expandedTo(QScrollArea::minimumSizeHint());
}

QSize ClientScrollArea::minimumSizeHint() const
{
    const QWidget *contents = widget();
    if (!contents)
        return QScrollArea::minimumSizeHint();
    return Bounded(contents->minimumSizeHint().expandedTo(contents->minimumSize()));
}

QSize ClientScrollArea::sizeHint() const
{
    const QWidget *contents = widget();
    if (!contents)
        return QScrollArea::sizeHint();
    return Bounded(contents->sizeHint().expandedTo(contents->minimumSize()));
}

void ClientScrollArea::SetRoom(QSize room)
{
    room_ = room;
    updateGeometry();
}

bool ClientScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // what the contents need changed (a panel shown): so does what the area asks for
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void KeepWindowsOnScreen()
{
    QPointer<ScreenKeeper> &keeper = Keeper();
    if (!keeper) {
        keeper = new ScreenKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

QFont ArialOfHeight(int cellHeight)
{
    QFont font(QStringLiteral("Arial"));
    for (int size = cellHeight; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= cellHeight)
            break;
    }
    return font;
}

QFont ArialFitting(int cellHeight, const QString &text, int width)
{
    constexpr int kNarrowest = QFont::UltraCondensed + 1;
    QFont font = ArialOfHeight(cellHeight);
    const auto fits = [&font, &text, width](int stretch) {
        font.setStretch(stretch);
        return QFontMetrics(font).horizontalAdvance(text) <= width;
    };
    font.setStretch(100);
    const int full = QFontMetrics(font).horizontalAdvance(text);
    if (full <= width)
        return font;
    // Each stretch measured is a font matched, a millisecond of the start. The advances
    // scale with the stretch, each glyph's rounded on its own, so the width at full stretch
    // tells where the widest that fits lies, within a step: only its neighbours are tried.
    int stretch = std::clamp(int(qint64(width) * 100 / full), kNarrowest, 99);
    if (stretch > kNarrowest && !fits(stretch)) {
        do
            --stretch;
        while (stretch > kNarrowest && !fits(stretch));
    } else {
        while (stretch < 99 && fits(stretch + 1))
            ++stretch;
    }
    font.setStretch(stretch);
    return font;
}

QFont WindowFont()
{
    return ArialOfHeight(15);
}

void AutoSizeLabels(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->parentWidget() && label->parentWidget()->layout())
            continue; // a layout sizes it
        if (label->wordWrap()) {
            // a wider font first takes the room beside the label, so that the lines it
            // adds run onto nothing below
            const int room
                = label->parentWidget() ? label->parentWidget()->contentsRect().right() - label->x() : label->width();
            while (label->heightForWidth(label->width()) > label->height() && label->width() < room)
                label->resize(label->width() + 1, label->height());
            label->resize(label->width(), qMax(label->height(), label->heightForWidth(label->width())));
        } else {
            label->resize(label->sizeHint().expandedTo(label->size()));
        }
    }
}

QString WithFullStop(QString text)
{
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    return text;
}

void ShowErrorBox(const QString &text)
{
    if (ErrorsGoToStandardError()) {
        qWarning().noquote() << WithFullStop(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(kApplicationTitle), WithFullStop(text), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}
