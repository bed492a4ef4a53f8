#include "onewindow.h"
#include "onewindow_p.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kShow = "show\n"_ba;
const QByteArray kShown = "shown\n"_ba;

// The owner may be busy for a while (saving a long list blocks its event loop), or on
// its way out after its window closed; a later start waits this long for either.
constexpr int kWaitForOwnerMs = 30000;

} // namespace

void ListOwner::SetShowWindow(std::function<bool()> show)
{
    show_ = std::move(show);
}

ListOwner::Claim ListOwner::ClaimList()
{
    const QDeadlineTimer deadline(kWaitForOwnerMs);
    for (;;) {
        switch (TryLock()) {
        case Lock::Taken:
            Listen();
            return Claim::Owned;
        case Lock::Failed:
            problem_ = {GuardProblem::Kind::NoLock, listPath_, error_};
            return Claim::Unguarded;
        case Lock::Held:
            break;
        }
        switch (AskOwnerToShow()) {
        case Asked::Shown:
            return Claim::HandedOver;
        case Asked::Foreign: // the lock is this user's, so its program is not the one answering
            return Claim::NoAnswer;
        case Asked::NotShown: // the owner is starting (locked, not yet listening) or ending
            break;
        }
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        QThread::msleep(100);
    }
}

ListOwner::Asked ListOwner::AskOwnerToShow() const
{
    bool foreign = false;
    const std::unique_ptr<QLocalSocket> socket = ConnectToOwner(&foreign);
    if (!socket)
        return foreign ? Asked::Foreign : Asked::NotShown;
    socket->write(kShow);
    if (!socket->waitForBytesWritten(1000))
        return Asked::NotShown;
    QByteArray answer;
    // a closed connection without the answer: the owner could not show its window
    while (!answer.endsWith('\n') && socket->waitForReadyRead(5000))
        answer += socket->readAll();
    return answer == kShown ? Asked::Shown : Asked::NotShown;
}

void ListOwner::Listen()
{
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, &ListOwner::Answer);
    if (!OpenServer())
        problem_ = {GuardProblem::Kind::NotReachable, listPath_, error_};
}

void ListOwner::Answer()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!FromThisUser(socket)) { // another user's program is told nothing and shows nothing
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kShow && show_ && show_())
                socket->write(kShown);
            socket->disconnectFromServer();
        });
    }
}

bool BringToFront(QWidget *window)
{
    bool shown = false;
    if (window != nullptr && window->isVisible()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        ActivateNow(window);
        shown = true;
    }
    // a box the program waits for (an error at start, the information window) stays on top
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        ActivateNow(modal);
        shown = true;
    }
    return shown;
}
