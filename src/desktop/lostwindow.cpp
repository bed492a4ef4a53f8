#include "lostwindow.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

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
        if (lost_ || eventType != "xcb_generic_event_t" || !window_->testAttribute(Qt::WA_WState_Created))
            return false;
        const auto *event = static_cast<const DestroyNotify *>(message);
        // the top bit tells an event that another client sent
        if ((event->responseType & 0x7f) != kDestroyNotify || event->window != window_->winId())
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

} // namespace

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
