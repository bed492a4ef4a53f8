#include "sessionend.h"

#include "platform.h"
#include "sessionend_p.h"

#include <QGuiApplication>
#include <QObject>
#include <QSessionManager>
#include <QThread>

#include <cstdlib>

using SessionRoads::Session;

namespace {

// What the roads out of the program share: which SessionEnd is alive, for the exit hook
// and the signals, and the code the program ends with. Whether the list is written is the
// document's to know. Trivially destroyed, so that the exit hook, which may run after
// every destructor of static objects registered after it, still finds it.
struct Roads {
    // the live SessionEnd's, or null
    Session *active = nullptr;
    // What the program ends with, once a signal or the loss of the window asked it to end.
    int endCode = -1;
};

constinit Roads roads;

// Writes the list on a road out of the program, whatever box is open.
bool WriteOnTheWayOut(AfterSave after)
{
    return roads.active->save(after);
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

SessionEnd::SessionEnd(QObject *context, std::function<bool(AfterSave)> save)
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

int EndCode()
{
    return roads.endCode;
}
