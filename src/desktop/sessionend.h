#pragma once

#include "listfile.h"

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
// From its construction until its destruction an exit writes the list first; save
// (Document::SaveOnTheWayOut) knows whether it was written on the way out already or is
// being written by a save whose box is open, and when there is nothing to save. Once
// context is destroyed nothing is saved. A failed write that raises SIGPIPE or SIGXFSZ is
// reported as an error instead of ending the program.
class SessionEnd
{
public:
    SessionEnd(QObject *context, std::function<bool(AfterSave)> save);
    ~SessionEnd();
    Q_DISABLE_COPY_MOVE(SessionEnd)
};

// The exit code a signal or the loss of the window ended the program with, or -1. An
// end asked for while a box of the start was open, before the event loop ran, is seen
// only here.
[[nodiscard]] int EndCode();

// The main window is gone from under the program (another client destroyed it): the list
// is written as on a lost display, errors on standard error, and the program ends, with
// exit code 1 when the list could not be written.
void EndWithoutWindow();
