#include "hinttracker.h"

#include "platform.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

HintTracker::HintTracker(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

QString HintTracker::CurrentLongHint()
{
    // Asked of the pointer's place: QStatusTipEvent misses enclosing controls' hints and hints changed in place.
    for (QWidget *w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
        if (!w->statusTip().isEmpty())
            return LongHint(w->statusTip());
        if (w->isWindow())
            break;
    }
    return {};
}

bool HintTracker::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
    case QEvent::StatusTip:
        return true;
    // the control under the pointer changes only where the pointer crosses an edge
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseButtonRelease: // a drag may have carried the pointer elsewhere
        Q_EMIT PointerMoved();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
