#include "onewindow.h"
#include "onewindow_p.h"

#include "listplace.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <windows.h>

#include <sddl.h>

using namespace Qt::StringLiterals;

namespace {

// The user a process runs as, as the text of its SID; empty when it cannot be learnt.
QString ProcessUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), '\0');
    const bool known = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    if (!known || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

QString ProcessUser(ULONG pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return {};
    const QString user = ProcessUser(process);
    CloseHandle(process);
    return user;
}

const QString &ThisUser()
{
    static const QString user = ProcessUser(GetCurrentProcess());
    return user;
}

bool IsThisUser(ULONG pid)
{
    return !ThisUser().isEmpty() && ProcessUser(pid) == ThisUser();
}

// Answers the requests of the connections waiting at server with what shows makes of them.
void AnswerRequests(QLocalServer *server, const std::function<bool(const QByteArray &)> &shows)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        ULONG client = 0;
        // another user's program is told nothing and shows nothing
        if (!GetNamedPipeClientProcessId(HANDLE(socket->socketDescriptor()), &client) || !IsThisUser(client)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, server, [socket, shows] {
            if (!socket->canReadLine())
                return;
            if (shows(socket->readLine()))
                socket->write(kShownAnswer);
            socket->disconnectFromServer();
        });
    }
}

} // namespace

struct ListOwner::Impl {
    QString lockPath;
    HANDLE lock = nullptr; // the lock file's handle, open without sharing while held
    QString pipeName;
    QLocalServer *server = nullptr; // once listening

    // null: no owner now; *foreign: one of another user's
    [[nodiscard]] std::unique_ptr<QLocalSocket> ConnectToOwner(bool *foreign) const;
};

ListOwner::ListOwner(const QString &listPath, QObject *parent)
    : QObject(parent)
    , listPath_(listPath)
    , d(std::make_unique<Impl>())
{
    const QString base = u"films-"_s + QString::fromLatin1(ListKey(listPath).left(32));
    // the temporary folder is the user's own on Windows (Qt's runtime location there is the home folder)
    d->lockPath = QDir::toNativeSeparators(QDir::tempPath() + u'/' + base + u".lock"_s);
    // Pipe names are the whole machine's: the user's SID makes this one the user's, and
    // its owner is checked, since another user may still make a pipe of that name.
    d->pipeName = ThisUser().isEmpty() ? QString() : u"films-%1-%2"_s.arg(ThisUser(), base.mid(6));
}

ListOwner::~ListOwner()
{
    // the pipe goes first, while the lock still says it is this program's
    delete d->server;
    if (d->lock == nullptr)
        return;
    CloseHandle(d->lock);
    // fails, harmlessly, when a later start has opened it meanwhile: it is that one's now
    DeleteFileW(reinterpret_cast<LPCWSTR>(d->lockPath.utf16()));
}

ListOwner::Lock ListOwner::TryLock()
{
    if (d->pipeName.isEmpty()) {
        error_ = {GuardFailure::Kind::UnknownUser, {}, qt_error_string()};
        return Lock::Failed;
    }
    // Held as long as the handle is open, which the system closes when the process ends
    // however it ends: a killed program leaves no lock that stands.
    HANDLE lock = CreateFileW(reinterpret_cast<LPCWSTR>(d->lockPath.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
        d->lock = lock;
        return Lock::Taken;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION)
        return Lock::Held;
    error_ = {GuardFailure::Kind::MakeLock, d->lockPath, qt_error_string(int(error))};
    return Lock::Failed;
}

bool ListOwner::OpenServer()
{
    // Qt's server would join a pipe of that name that another user made first, so the
    // first instance is made here, failing if the name is taken, and held until Qt's own
    // instances keep the pipe.
    const QString sddl = u"O:%1D:P(A;;GA;;;%1)"_s.arg(ThisUser());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<LPCWSTR>(sddl.utf16()), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        error_ = {GuardFailure::Kind::System, {}, qt_error_string()};
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const QString fullName = u"\\\\.\\pipe\\"_s + d->pipeName;
    HANDLE first = CreateNamedPipeW(
        reinterpret_cast<LPCWSTR>(fullName.utf16()), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (first == INVALID_HANDLE_VALUE) {
        error_ = {GuardFailure::Kind::NameTaken, fullName, qt_error_string(int(error))};
        return false;
    }
    d->server = new QLocalServer(this);
    connect(d->server, &QLocalServer::newConnection, this,
            [this] { AnswerRequests(d->server, [this](const QByteArray &request) { return Shows(request); }); });
    d->server->setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = d->server->listen(d->pipeName);
    if (!listening)
        error_ = {GuardFailure::Kind::System, {}, d->server->errorString()};
    CloseHandle(first);
    return listening;
}

std::unique_ptr<QLocalSocket> ListOwner::Impl::ConnectToOwner(bool *foreign) const
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(pipeName);
    if (!socket->waitForConnected(kRequestWaitMs))
        return {};
    // its answer is believed only from a program of this user's
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(HANDLE(socket->socketDescriptor()), &server) || !IsThisUser(server)) {
        *foreign = true;
        return {};
    }
    return socket;
}

ListOwner::Asked ListOwner::AskOwnerToShow() const
{
    bool foreign = false;
    const std::unique_ptr<QLocalSocket> socket = d->ConnectToOwner(&foreign);
    if (!socket)
        return foreign ? Asked::Foreign : Asked::NotShown;
    socket->write(kShowRequest);
    if (!socket->waitForBytesWritten(kRequestWaitMs))
        return Asked::NotShown;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket->waitForReadyRead(kAnswerWaitMs))
        answer += socket->readAll();
    return answer == kShownAnswer ? Asked::Shown : Asked::NotShown;
}

void ActivateNow(QWidget *window)
{
    // which process may take the foreground is the system's own rule to apply
    window->activateWindow();
}
