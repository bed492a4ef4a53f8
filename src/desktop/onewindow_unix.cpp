#include "onewindow.h"
#include "onewindow_p.h"

#include "listplace.h"

#include <QAbstractNativeEventFilter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

QString SystemError()
{
    return qt_error_string(errno);
}

// The path of an open file as the kernel has it: no links, no dots.
QByteArray RealPath(int fd)
{
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path.data(),
                                 size_t(path.size()));
    if (n <= 0 || n >= path.size())
        return {};
    path.truncate(n);
    return path;
}

// No one but this user and root can change the folders above the open folder fd: each is
// theirs and writable by no one else, unless sticky (as /tmp is, where no one may move or
// remove another's folder).
bool AncestorsAreSafe(int fd)
{
    QByteArray path = RealPath(fd);
    if (!path.startsWith('/'))
        return false;
    while (path != "/") {
        const qsizetype slash = path.lastIndexOf('/');
        path.truncate(slash == 0 ? 1 : slash);
        struct stat st{};
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (st.st_uid != 0 && st.st_uid != ::geteuid())
            return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
            return false;
    }
    return true;
}

// Opens a folder that no other user can reach into: this user's, mode 0700, below folders
// that only this user or root can change. A folder that the program makes (make) is made
// with mode 0700 and given it if it has another; a folder that it is given is taken as it
// is or not at all. -1, with the reason in *error, when the folder is not of that kind.
int OpenOwnFolder(const QString &path, bool make, GuardFailure *error)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (make) {
        QDir().mkpath(QFileInfo(path).path());
        if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST) {
            *error = {GuardFailure::Kind::MakeFolder, path, SystemError()};
            return -1;
        }
    }
    const int fd = ::open(bytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = {GuardFailure::Kind::OpenFolder, path, SystemError()};
        return -1;
    }
    struct stat st{};
    bool own = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    if (own && (st.st_mode & 077) != 0)
        own = make && ::fchmod(fd, 0700) == 0;
    if (!own || !AncestorsAreSafe(fd)) {
        ::close(fd);
        *error = {GuardFailure::Kind::FolderNotOwn, path, {}};
        return -1;
    }
    return fd;
}

// The folder for the locks and sockets of the user's lists: the session's runtime folder
// where it has one of the user's own, else one in the user's cache folder. Never a shared
// folder such as /tmp, where another user could make whatever the program looks for.
int OpenLockFolder(QString *path, GuardFailure *error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/')) {
        const int fd = OpenOwnFolder(runtime, false, error);
        if (fd >= 0) {
            *path = runtime;
            return fd;
        }
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.startsWith(u'/')) {
        *error = {GuardFailure::Kind::NoCacheFolder, {}, {}};
        return -1;
    }
    *path = cache + u"/locks"_s;
    return OpenOwnFolder(*path, true, error);
}

// A socket name within the 107 bytes a Unix socket name may have, however long the
// folder's path is: the folder is reached through this program's descriptor of it.
sockaddr_un SocketAddress(int folder, const QByteArray &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(folder) + "/" + name;
    static_assert(sizeof address.sun_path > 14 + 10 + 1 + 6 + 32 + 7);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

bool PeerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Whether the socket became ready for events within ms.
bool WaitFor(int fd, short events, int ms)
{
    pollfd ready{fd, events, 0};
    int n = 0;
    do
        n = ::poll(&ready, 1, ms);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

bool SendAll(int fd, QByteArrayView bytes, int waitMs)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (n > 0)
            bytes = bytes.sliced(n);
        else if (n < 0 && errno != EINTR && (errno != EAGAIN || !WaitFor(fd, POLLOUT, waitMs)))
            return false;
    }
    return true;
}

// One later start's connection: its request read as it comes in, answered, and closed.
class Request final : public QObject
{
public:
    Request(int fd, std::function<bool(const QByteArray &)> shows, QObject *parent)
        : QObject(parent)
        , fd_(fd)
        , ready_(fd, QSocketNotifier::Read, this)
        , shows_(std::move(shows))
    {
        connect(&ready_, &QSocketNotifier::activated, this, &Request::Read);
    }
    ~Request() override
    {
        ready_.setEnabled(false);
        ::close(fd_);
    }
    Q_DISABLE_COPY_MOVE(Request)

private:
    void Read()
    {
        char bytes[64];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n > 0)
            line_.append(bytes, n);
        const qsizetype end = line_.indexOf('\n');
        if (n > 0 && end < 0 && line_.size() < kShowRequest.size())
            return; // the rest of the line is on its way
        if (end >= 0 && shows_(line_.first(end + 1)))
            SendAll(fd_, kShownAnswer, 0);
        ready_.setEnabled(false);
        deleteLater();
    }

    int fd_;
    QSocketNotifier ready_;
    std::function<bool(const QByteArray &)> shows_;
    QByteArray line_;
};

} // namespace

struct ListOwner::Impl {
    int folder = -1; // the folder of the locks and sockets, held open
    int lock = -1;
    QString folderPath; // the same, to name in messages
    QByteArray name;    // films-<key>, the lock's and the socket's name but for the suffix
    int server = -1;    // the socket later starts connect to, once listening
    QSocketNotifier *incoming = nullptr;
};

ListOwner::ListOwner(const QString &listPath, QObject *parent)
    : QObject(parent)
    , listPath_(listPath)
    , d(std::make_unique<Impl>())
{
    d->name = "films-" + ListKey(listPath).left(32);
    d->folder = OpenLockFolder(&d->folderPath, &error_);
}

ListOwner::~ListOwner()
{
    // the socket goes first, while the lock still says it is this program's to remove
    delete d->incoming;
    if (d->server >= 0) {
        ::unlinkat(d->folder, QByteArray(d->name + ".socket").constData(), 0);
        ::close(d->server);
    }
    if (d->lock >= 0)
        ::close(d->lock);
    if (d->folder >= 0)
        ::close(d->folder);
}

ListOwner::Lock ListOwner::TryLock()
{
    if (d->folder < 0)
        return Lock::Failed;
    const QString path = d->folderPath + u'/' + QString::fromLatin1(d->name) + u".lock"_s;
    if (d->lock < 0) {
        // whatever stands there, a link, a pipe or a device, is neither followed nor waited for
        d->lock = ::openat(d->folder, QByteArray(d->name + ".lock").constData(),
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (d->lock < 0) {
            error_ = {GuardFailure::Kind::OpenLock, path, SystemError()};
            return Lock::Failed;
        }
        struct stat st{};
        if (::fstat(d->lock, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(d->lock);
            d->lock = -1;
            error_ = {GuardFailure::Kind::LockNotOwn, path, {}};
            return Lock::Failed;
        }
    }
    // held for as long as the descriptor is open, and so freed when the program dies
    if (::flock(d->lock, LOCK_EX | LOCK_NB) == 0)
        return Lock::Taken;
    if (errno == EWOULDBLOCK)
        return Lock::Held;
    error_ = {GuardFailure::Kind::TakeLock, path, SystemError()};
    return Lock::Failed;
}

bool ListOwner::OpenServer()
{
    const QByteArray name = d->name + ".socket";
    // a killed owner leaves its socket behind; holding the lock, this program may remove it
    ::unlinkat(d->folder, name.constData(), 0);
    const sockaddr_un address = SocketAddress(d->folder, name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 8) != 0) {
        error_ = {GuardFailure::Kind::System, {}, SystemError()};
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    d->server = fd;
    d->incoming = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(d->incoming, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const int connection = ::accept4(d->server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0)
                return; // none waiting any more
            // another user's program is told nothing and shows nothing
            if (!PeerIsThisUser(connection)) {
                ::close(connection);
                continue;
            }
            new Request(connection, [this](const QByteArray &request) { return Shows(request); }, this);
        }
    });
    return true;
}

ListOwner::Asked ListOwner::AskOwnerToShow() const
{
    const sockaddr_un address = SocketAddress(d->folder, d->name + ".socket");
    // not blocking: an owner too busy to take connections is asked again later
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Asked::NotShown;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return Asked::NotShown;
    // its answer is believed only from a program of this user's
    if (!PeerIsThisUser(fd))
        return Asked::Foreign;
    if (!SendAll(fd, kShowRequest, kRequestWaitMs))
        return Asked::NotShown;
    QByteArray answer;
    while (!answer.endsWith('\n') && WaitFor(fd, POLLIN, kAnswerWaitMs)) {
        char bytes[64];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (n > 0)
            answer.append(bytes, n);
    }
    return answer == kShownAnswer ? Asked::Shown : Asked::NotShown;
}

namespace {

// The X server takes a focus request only with a time no earlier than the last change of
// the focus, and Qt asks with the time of the last event this program saw. A window of
// another program that took the focus after that (at the server's current time) would
// keep it, and a window manager refuses an activation that is older than the user's
// last input elsewhere. So the activation waits for a fresh time from the server: a
// change of a property of the window's own comes back as an event stamped with the
// server's time, which Qt takes as its own latest time before it asks for the focus.
class FreshTimeActivation final : public QObject, public QAbstractNativeEventFilter
{
public:
    FreshTimeActivation(QWidget *window, xcb_connection_t *connection)
        : QObject(window)
        , window_(window)
        , atom_(Intern(connection))
    {
        if (atom_ == XCB_ATOM_NONE) {
            Activate();
            return;
        }
        qApp->installNativeEventFilter(this);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom_, XCB_ATOM_CARDINAL,
                            32, 0, nullptr);
        xcb_flush(connection);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (done_ || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(message);
        if (notify->atom != atom_ || notify->window != xcb_window_t(window_->winId()))
            return false;
        done_ = true;
        // once Qt has taken the event's time
        QMetaObject::invokeMethod(this, &FreshTimeActivation::Activate, Qt::QueuedConnection);
        return false;
    }

private:
    static xcb_atom_t Intern(xcb_connection_t *connection)
    {
        static constexpr char kName[] = "_FILMS_ACTIVATION_TIME";
        xcb_intern_atom_reply_t *reply
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    void Activate()
    {
        window_->activateWindow();
        deleteLater();
    }

    QWidget *window_;
    xcb_atom_t atom_;
    bool done_ = false;
};

} // namespace

void ActivateNow(QWidget *window)
{
    // the offscreen platform has the interface too, without a connection
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created)) {
        window->activateWindow();
        return;
    }
    new FreshTimeActivation(window, connection);
}
