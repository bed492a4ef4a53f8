#include "sessionend.h"

#include "platform.h"
#include "sessionend_p.h"

#include <QGuiApplication>
#include <QObject>
#include <QScopeGuard>
#include <QSessionManager>
#include <QThread>

#include <cstdlib>

using SessionRoads::Session;

namespace {

// What every road out of the program shares, kept for the whole process: a close saves
// one at a time whether or not a SessionEnd is alive, and the exit hook may run after the
// last one is gone. Only the functions of this file change it.
struct Roads {
    // the live SessionEnd's, or null
    Session *active = nullptr;
    bool saving = false;
    // The list was written and the program is on its way out: no road need write it again.
    bool writtenOnTheWayOut = false;
    // The running save has the list on the disk and is only telling what it did.
    bool runningSaveWrote = false;
    // What the program ends with, once a signal or the loss of the window asked it to end.
    int endCode = -1;
};

Roads roads;

// Writes the list on a road out of the program, whatever box is open. A save runs no event
// loop but its box's, so one running when a signal, a session's end or an exit comes has
// its box open and its writing over: the list is written again unless that save had it
// where it belongs.
bool WriteOnTheWayOut(AfterSave after)
{
    if (roads.writtenOnTheWayOut || (roads.saving && roads.runningSaveWrote))
        return true;
    if (!roads.saving)
        return SaveOneAtATime(roads.active->save, after);
    const bool written = roads.active->save();
    if (written && after == AfterSave::Ends)
        roads.writtenOnTheWayOut = true;
    return written;
}

// Runs inside exit(): the platform plugin calls it when the display connection breaks,
// with the windows and their list still alive on the stack of main().
void WriteOnExit()
{
    // an exit from another thread leaves the main one running over the list
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!roads.active || !roads.active->armed)
        return;
    // the display may be gone: a box could neither be shown nor answered
    ReportErrorsOnStandardError();
    WriteOnTheWayOut(AfterSave::Ends);
}

} // namespace

void SessionRoads::EndOnRequest()
{
    if (!roads.active || !roads.active->armed)
        return;
    // No one may be at the screen to answer a box (a log-out, a shutdown): what the save
    // has to say goes to standard error, and the end is not put off by a save that fails,
    // which has written the list beside the list file where it could.
    ReportErrorsOnStandardError();
    // exit(), not quit(): quit() would close the window first, which saves once more.
    // exit() also ends the event loop of every box that is open.
    roads.endCode = WriteOnTheWayOut(AfterSave::Ends) ? 0 : 1;
    QCoreApplication::exit(roads.endCode);
}

SessionEnd::SessionEnd(QObject *context, std::function<bool()> save)
{
    Q_ASSERT(!roads.active);
    roads = Roads{};
    roads.active = new Session;
    roads.active->save = std::move(save);

    QObject::connect(context, &QObject::destroyed, &roads.active->receiver, [] { roads.active->armed = false; });
#ifndef QT_NO_SESSIONMANAGER
    // on Windows this is also WM_QUERYENDSESSION
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &roads.active->receiver, [](QSessionManager &manager) {
        if (!roads.active->armed)
            return;
        // the session may go on if another program cancels its end, and boxes with it
        const bool before = ReportErrorsOnStandardError(true);
        const bool written = WriteOnTheWayOut(AfterSave::GoesOn);
        ReportErrorsOnStandardError(before);
        if (!written && manager.allowsInteraction())
            manager.cancel();
    });
#endif
    SessionRoads::CatchTerminationSignals(*roads.active);
    static const bool hooked = std::atexit(WriteOnExit) == 0;
    if (!hooked)
        qWarning("An exit from inside the program will not save the list");
}

SessionEnd::~SessionEnd()
{
    delete roads.active;
    roads.active = nullptr;
}

void EndWithoutWindow()
{
    // as on a lost display: no window to show a box over
    ReportErrorsOnStandardError();
    SessionRoads::EndOnRequest();
}

bool SaveOneAtATime(const std::function<bool()> &save, AfterSave after)
{
    if (roads.saving)
        return false;
    roads.saving = true;
    roads.runningSaveWrote = false;
    bool written = false;
    {
        const auto done = qScopeGuard([] { roads.saving = false; });
        written = save();
    }
    if (written && after == AfterSave::Ends)
        roads.writtenOnTheWayOut = true;
    return written;
}

int EndCode()
{
    return roads.endCode;
}

void NoteListWritten()
{
    if (roads.saving)
        roads.runningSaveWrote = true;
}
