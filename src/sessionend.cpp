#include "sessionend.h"

#include "platform.h"

#include <QGuiApplication>
#include <QObject>
#include <QScopeGuard>
#include <QSessionManager>
#include <QThread>

#include <cstdlib>
#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

struct Session {
    std::function<bool()> save;
    // false once the windows that save works on are going
    bool armed = true;
    // what the session's connections hang on, so that they go with it
    QObject receiver;
#ifdef Q_OS_UNIX
    std::unique_ptr<QSocketNotifier> notifier;
#endif
};

Session *active = nullptr;
bool saving = false;
// The list was written and the program is on its way out: no road need write it again.
bool writtenOnTheWayOut = false;
// The running save has the list on the disk and is only telling what it did.
bool runningSaveWrote = false;
// What the program ends with, once a signal or the loss of the window asked it to end.
int endCode = -1;

// Writes the list on a road out of the program, whatever box is open. A save runs no event
// loop but its box's, so one running when a signal, a session's end or an exit comes has
// its box open and its writing over: the list is written again unless that save had it
// where it belongs.
bool WriteOnTheWayOut(AfterSave after)
{
    if (writtenOnTheWayOut || (saving && runningSaveWrote))
        return true;
    if (!saving)
        return SaveOneAtATime(active->save, after);
    const bool written = active->save();
    if (written && after == AfterSave::Ends)
        writtenOnTheWayOut = true;
    return written;
}

void EndOnRequest()
{
    if (!active || !active->armed)
        return;
    // No one may be at the screen to answer a box (a log-out, a shutdown): what the save
    // has to say goes to standard error, and the end is not put off by a save that fails,
    // which has written the list beside the list file where it could.
    ReportErrorsOnStandardError();
    // exit(), not quit(): quit() would close the window first, which saves once more.
    // exit() also ends the event loop of every box that is open.
    endCode = WriteOnTheWayOut(AfterSave::Ends) ? 0 : 1;
    QCoreApplication::exit(endCode);
}

// Runs inside exit(): the platform plugin calls it when the display connection breaks,
// with the windows and their list still alive on the stack of main().
void WriteOnExit()
{
    // an exit from another thread leaves the main one running over the list
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (!active || !active->armed)
        return;
    // the display may be gone: a box could neither be shown nor answered
    ReportErrorsOnStandardError();
    WriteOnTheWayOut(AfterSave::Ends);
}

#ifdef Q_OS_UNIX
// A signal handler may only write to a descriptor; the event loop reads the other end.
// Both ends are non-blocking: a full socket already holds a byte to wake the loop, and
// one is as good as many, so the handler never waits for a reader that is itself.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto sent = ::send(signalSockets[0], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = savedErrno;
}

void Catch(int signal)
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// A signal that the program was started with ignored (nohup; a shell's background job
// for SIGINT) stays ignored: whoever started it asked for that.
void CatchUnlessIgnored(int signal)
{
    struct sigaction inherited = {};
    if (::sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
        return;
    Catch(signal);
}

void Ignore(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void CatchTerminationSignals(Session &session)
{
    // A write to a closed pipe and one past the file size limit fail with EPIPE and EFBIG
    // instead of ending the program, so that a failed save says so and the window stays.
    Ignore(SIGPIPE);
    Ignore(SIGXFSZ);

    if (signalSockets[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        qWarning("Termination signals will end the program without saving: %s", std::strerror(errno));
        return;
    }
    session.notifier = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
    QObject::connect(session.notifier.get(), &QSocketNotifier::activated, &session.receiver, [] {
        char bytes[64];
        while (::read(signalSockets[1], bytes, sizeof bytes) > 0) {}
        EndOnRequest();
    });
    Catch(SIGTERM);
    CatchUnlessIgnored(SIGINT);
    CatchUnlessIgnored(SIGHUP);
}
#endif

} // namespace

SessionEnd::SessionEnd(QObject *context, std::function<bool()> save)
{
    Q_ASSERT(!active);
    active = new Session;
    active->save = std::move(save);
    saving = false;
    writtenOnTheWayOut = false;
    endCode = -1;

    QObject::connect(context, &QObject::destroyed, &active->receiver, [] { active->armed = false; });
#ifndef QT_NO_SESSIONMANAGER
    // on Windows this is also WM_QUERYENDSESSION
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &active->receiver, [](QSessionManager &manager) {
        if (!active->armed)
            return;
        // the session may go on if another program cancels its end, and boxes with it
        const bool before = ReportErrorsOnStandardError(true);
        const bool written = WriteOnTheWayOut(AfterSave::GoesOn);
        ReportErrorsOnStandardError(before);
        if (!written && manager.allowsInteraction())
            manager.cancel();
    });
#endif
#ifdef Q_OS_UNIX
    CatchTerminationSignals(*active);
#endif
    static const bool hooked = std::atexit(WriteOnExit) == 0;
    if (!hooked)
        qWarning("An exit from inside the program will not save the list");
}

SessionEnd::~SessionEnd()
{
    delete active;
    active = nullptr;
}

void EndWithoutWindow()
{
    // as on a lost display: no window to show a box over
    ReportErrorsOnStandardError();
    EndOnRequest();
}

bool SaveOneAtATime(const std::function<bool()> &save, AfterSave after)
{
    if (saving)
        return false;
    saving = true;
    runningSaveWrote = false;
    bool written = false;
    {
        const auto done = qScopeGuard([] { saving = false; });
        written = save();
    }
    if (written && after == AfterSave::Ends)
        writtenOnTheWayOut = true;
    return written;
}

int EndCode()
{
    return endCode;
}

void NoteListWritten()
{
    if (saving)
        runningSaveWrote = true;
}
