#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

// Keeps the session's work on every road out of the program besides the main window's
// close: the end of the desktop session, a termination signal (SIGTERM, SIGINT, SIGHUP)
// and an exit from deep inside a library, as Qt's X11 platform makes when the display
// connection breaks. save writes the list and shows what failed; on these roads it writes
// the list beside the list file when it cannot replace it, and what it has to say goes to
// standard error, not into a box that no one may be there to answer. Whatever box is open
// (a failed save's, the information window), a signal saves at once, unless the open box's
// save had the list on the disk already, and the program ends with every box, whatever
// the save did.
//
// From its construction until its destruction an exit writes the list first, unless it
// was already written on the way out; save must tell when there is nothing to save
// yet or any more (no window). A failed write that raises SIGPIPE or SIGXFSZ is
// reported as an error instead of ending the program.
class SessionEnd
{
public:
    SessionEnd(QObject *context, std::function<bool()> save);
    ~SessionEnd();
    Q_DISABLE_COPY_MOVE(SessionEnd)
};

enum class AfterSave {
    Ends,   // the program ends once the list is written: nothing need write it again
    GoesOn, // the program may go on and change the list after it
};

// Runs save unless a save is running already, with its error box open: a close never
// runs inside another. Returns whether the list was written; false without running save
// when another one is running.
bool SaveOneAtATime(const std::function<bool()> &save, AfterSave after);

// Called by a save once the list is on the disk (in the list file or beside it), before it
// shows what it has to say: an exit while that box is open need not write it again.
void NoteListWritten();

// The exit code a signal or the loss of the window ended the program with, or -1. An
// end asked for while a box of the start was open, before the event loop ran, is seen
// only here.
[[nodiscard]] int EndCode();

// The main window is gone from under the program (another client destroyed it): the list
// is written as on a lost display, errors on standard error, and the program ends, with
// exit code 1 when the list could not be written.
void EndWithoutWindow();
