#pragma once

// What the two halves of the one-window service share (onewindow_unix.cpp, onewindow_win.cpp).

class QWidget;

// Each system's half. Gives window the keyboard focus as of now: the request of a later
// start is the user's latest wish, whatever window took the focus after this program's
// last input.
void ActivateNow(QWidget *window);
