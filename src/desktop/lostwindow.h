#pragma once

#include <functional>

class QWidget;

// Another client of the X server may destroy a window of ours (xdotool windowclose, a
// window manager gone wrong). Qt 6.4 reads the DestroyNotify and does nothing with it:
// the window still counts as shown, and the program would run on with no window at all.
// Calls lost() once, from the event loop, when that happens to window's own native
// window; where no other program can destroy a window (Windows), never.
void WatchForLostWindow(QWidget *window, std::function<void()> lost);

// Whether window is watched and was destroyed from outside.
[[nodiscard]] bool WindowLost(const QWidget *window);

// Every other shown window of ours that another client destroys (a box, the information
// window, a popup calendar) ends as if its user had answered it with its default button or
// closed it, from the event loop, so that its modal wait ends and the program goes on; it
// gets a native window anew when it is shown again. Installed once, for the application.
void AnswerLostWindows();
