#include "onewindow.h"

#include "listplace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kShow = "show\n"_ba;
const QByteArray kShown = "shown\n"_ba;

// The owner may be busy for a while (saving a long list blocks its event loop), or on
// its way out after its window closed; a later start waits this long for either.
constexpr int kWaitForOwnerMs = 30000;

QString RuntimeFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath(); // the user's own; Qt's runtime location there is the home folder
#else
    // Per user, not shared, and emptied at log-out and power-off.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
#endif
}

} // namespace

ListOwner::ListOwner(const QString &listPath, QObject *parent)
    : QObject(parent)
{
    // 128 bits of the list's canonical path: different lists never meet, and the socket's
    // full path stays within the 107 bytes a Unix socket name may have.
    const QString base = u"films-"_s + QString::fromLatin1(ListKey(listPath).left(32));
    const QString folder = RuntimeFolder();
    lock_ = std::make_unique<QLockFile>(folder + u'/' + base + u".lock"_s);
    // A lock is stale when its program is gone, however young it is, and never while it
    // runs, however old.
    lock_->setStaleLockTime(0);
#ifdef Q_OS_WIN
    socketName_ = base; // a pipe name, private to the session
#else
    const QString full = folder + u'/' + base + u".socket"_s;
    socketName_ = QFile::encodeName(full).size() < 100 ? full : base;
#endif
}

ListOwner::~ListOwner() = default;

ListOwner::Claim ListOwner::ClaimList()
{
    const QDeadlineTimer deadline(kWaitForOwnerMs);
    for (;;) {
        if (lock_->tryLock(0)) {
            Listen();
            return Claim::Owned;
        }
        if (lock_->error() != QLockFile::LockFailedError)
            return Claim::Unguarded;
        if (AskOwnerToShow() == Asked::Shown)
            return Claim::HandedOver;
        // the owner is starting (locked, not yet listening) or ending (its window gone)
        if (deadline.hasExpired())
            return Claim::NoAnswer;
        if (lock_->tryLock(100)) {
            Listen();
            return Claim::Owned;
        }
    }
}

ListOwner::Asked ListOwner::AskOwnerToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(1000))
        return Asked::NotShown;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(1000))
        return Asked::NotShown;
    QByteArray answer;
    // a closed connection without the answer: the owner could not show its window
    while (!answer.endsWith('\n') && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer == kShown ? Asked::Shown : Asked::NotShown;
}

void ListOwner::SetShowWindow(std::function<bool()> show)
{
    show_ = std::move(show);
}

void ListOwner::Listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // a killed owner leaves its socket behind; holding the lock, this program may remove it
    if (!server_->listen(socketName_) && server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(socketName_);
        server_->listen(socketName_);
    }
    connect(server_, &QLocalServer::newConnection, this, &ListOwner::Answer);
}

void ListOwner::Answer()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
        window->activateWindow();
        shown = true;
    }
    // a box the program waits for (an error at start, the information window) stays on top
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
        shown = true;
    }
    return shown;
}
