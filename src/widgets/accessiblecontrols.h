#pragma once

#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QAbstractScrollArea;
class QLabel;
class QLineEdit;
class QString;
class QWidget;

// What a screen reader is told of the controls whose Qt defaults do not say what they are
// or do not do what they say.

// A press or a toggle through the accessibility interface clicks the button, as the
// pointer does: a check-style button's handler runs, instead of only its state flipping.
// The click comes once the press has been answered. A check-style button is a toggle
// button: checkable, and pressed while down; each change of its state is announced.
void PressClicks(QAbstractButton *button);
// The control is announced as a tool bar.
void AnnounceAsToolBar(QWidget *bar);
// The window is announced as a dialog.
void AnnounceAsDialog(QWidget *window);
// The label is a notice: a screen reader is told its text each time it appears.
void AnnounceAsAlert(QLabel *label);
// The notice, already on the screen, says something new.
void AnnounceAgain(QLabel *alert);
// A screen reader says the text at once, as told by the control, wherever the focus is.
void Announce(QWidget *from, const QString &text);
// A read-only field is announced as read-only text, not as editable.
void AnnounceAsReadOnly(QLineEdit *field);
// The text view alone, not its viewport, reports the focus it has.
void FocusIsTheControls(QAbstractScrollArea *control);
// Shift+F10 opens the control's context menu, as the Menu key does; a date picker's
// calendar opens with F4 and Alt+Down, as with a click on its arrow. A date picker takes
// its date as typed digits, day, month and year, each section left at a separator or
// once full, and says the section that Tab moves to; its calendar tells a screen reader of
// its days only while it is open, and names itself by its month and year.
void ReachFromKeyboard(QWidget *control);
// The list's rows are announced as list items with their marks, whose action "Toggle"
// calls toggle(row) as Space does for the selected row (Qt's own items would select the
// row instead); the selection stays as it is.
void AnnounceTickableRows(QAbstractItemView *list, std::function<void(int row)> toggle);
