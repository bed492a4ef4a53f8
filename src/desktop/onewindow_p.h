#pragma once

// What the two halves of the one-window service share (onewindow_unix.cpp, onewindow_win.cpp).

#include <QByteArray>

class QWidget;

// What a later start asks of the owner, and the owner's answer when its window is shown;
// each a line. A connection closed without the answer: the window was not shown.
inline const QByteArray kShowRequest = QByteArrayLiteral("show\n");
inline const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
// How long a later start waits to hand its request over and for the answer.
inline constexpr int kRequestWaitMs = 1000;
inline constexpr int kAnswerWaitMs = 5000;

// Each system's half. Gives window the keyboard focus as of now: the request of a later
// start is the user's latest wish, whatever window took the focus after this program's
// last input.
void ActivateNow(QWidget *window);
