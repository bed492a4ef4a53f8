#pragma once

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QWidget;

// What a screen reader is told of the controls whose Qt defaults do not say what they are
// or do not do what they say.

// A press or a toggle through the accessibility interface clicks the button, as the
// pointer does: a check-style button's handler runs, instead of only its state flipping.
void PressClicks(QAbstractButton *button);
// The control is announced as a tool bar.
void AnnounceAsToolBar(QWidget *bar);
// The window is announced as a dialog.
void AnnounceAsDialog(QWidget *window);
// The list's rows are announced as list items with their marks, whose action "Toggle"
// calls toggle(row) as Space does for the selected row (Qt's own items would select the
// row instead); the selection stays as it is.
void AnnounceTickableRows(QAbstractItemView *list, std::function<void(int row)> toggle);
