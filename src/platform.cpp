#include "platform.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

QFont WindowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    return font;
}

QString WithFullStop(QString text)
{
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    return text;
}

void ShowErrorBox(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(kApplicationTitle), WithFullStop(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

QString LongHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

HintTracker::HintTracker(QObject *parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

QString HintTracker::CurrentLongHint()
{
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
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        Q_EMIT PointerMoved();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
