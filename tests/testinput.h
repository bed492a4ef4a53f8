#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

// Types text key by key. QTest::keyClicks cannot send Cyrillic (it asserts on non-ASCII
// keys), so each character goes as a key event that carries its text.
inline void TypeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

// What the title bar's close box does: the window system asks the window to close.
inline void PressCloseBox(QWidget *window)
{
    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
}
