#pragma once

class QAbstractButton;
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
