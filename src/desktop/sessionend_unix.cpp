#include "sessionend_p.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
// Both ends are non-blocking: a full socket already holds a byte to wake the loop, and
// one is as good as many, so the handler never waits for a reader that is itself. Made
// once for the process, as the handlers are, and used by every session after.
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

} // namespace

void SessionRoads::CatchTerminationSignals(Session &session)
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
    auto notifier = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &session.receiver, [] {
        char bytes[64];
        while (::read(signalSockets[1], bytes, sizeof bytes) > 0) {}
        EndOnRequest();
    });
    session.signalWatch = std::move(notifier);
    Catch(SIGTERM);
    CatchUnlessIgnored(SIGINT);
    CatchUnlessIgnored(SIGHUP);
}
