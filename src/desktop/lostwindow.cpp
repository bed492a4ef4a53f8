#include "lostwindow.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>

namespace {

// The X protocol's DestroyNotify, as the X server sends it (xcb_destroy_notify_event_t).
constexpr std::uint8_t kDestroyNotify = 17;
struct DestroyNotify {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t event;
    std::uint32_t window;
};

// The DestroyNotify of a window, or nothing.
const DestroyNotify *Destroyed(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t")
        return nullptr;
    const auto *event = static_cast<const DestroyNotify *>(message);
    // the top bit tells an event that another client sent
    return (event->responseType & 0x7f) == kDestroyNotify ? event : nullptr;
}

// Goes with the window it watches, and keeps whether that window was lost.
class DestroyWatch final : public QObject, public QAbstractNativeEventFilter
{
public:
    DestroyWatch(QWidget *window, std::function<void()> onLost)
        : QObject(window)
        , window_(window)
        , onLost_(std::move(onLost))
    {
        qApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (lost_ || !window_->testAttribute(Qt::WA_WState_Created))
            return false;
        const DestroyNotify *event = Destroyed(eventType, message);
        if (!event || event->window != window_->winId())
            return false;
        lost_ = true;
        // after this event: the list may be saved with the event loop free of it
        QMetaObject::invokeMethod(this, onLost_, Qt::QueuedConnection);
        return false;
    }

    [[nodiscard]] bool Lost() const { return lost_; }

private:
    QWidget *window_;
    bool lost_ = false;
    std::function<void()> onLost_;
};

bool Watched(const QWidget *window)
{
    const QObjectList &children = window->children();
    return std::any_of(children.begin(), children.end(),
                       [](const QObject *child) { return dynamic_cast<const DestroyWatch *>(child) != nullptr; });
}

// A box is answered with its default button, anything else closed; the native window that
// is gone is let go of, so that the next show makes one anew instead of mapping nothing.
void Answer(const QPointer<QWidget> &window)
{
    if (!window)
        return;
    auto *box = qobject_cast<QMessageBox *>(window.data());
    if (QPushButton *answer = box ? box->defaultButton() : nullptr)
        answer->click();
    else
        window->close();
    if (window && window->windowHandle())
        window->windowHandle()->destroy();
}

// Looks for a DestroyNotify of a shown top-level window that no DestroyWatch watches.
class LostWindowAnswerer final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit LostWindowAnswerer(QObject *parent)
        : QObject(parent)
    {
        qApp->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const DestroyNotify *event = Destroyed(eventType, message);
        if (!event)
            return false;
        // a window that Qt itself destroyed has let go of its id before this comes
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto lost = std::find_if(windows.begin(), windows.end(), [event](const QWidget *window) {
            return window->isVisible() && window->testAttribute(Qt::WA_WState_Created)
                   && window->internalWinId() == event->window && !Watched(window);
        });
        if (lost != windows.end())
            QMetaObject::invokeMethod(
                this, [window = QPointer<QWidget>(*lost)] { Answer(window); }, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

void AnswerLostWindows()
{
    new LostWindowAnswerer(qApp);
}

void WatchForLostWindow(QWidget *window, std::function<void()> onLost)
{
    new DestroyWatch(window, std::move(onLost));
}

bool WindowLost(const QWidget *window)
{
    if (window == nullptr)
        return false;
    const QObjectList &children = window->children();
    return std::any_of(children.begin(), children.end(), [](const QObject *child) {
        const auto *watch = dynamic_cast<const DestroyWatch *>(child);
        return watch != nullptr && watch->Lost();
    });
}
