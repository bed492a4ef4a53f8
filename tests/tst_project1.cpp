// The program as it is started: the real binary in a directory of its own, ended by the
// signals that end programs, and told what its starter ignored.

#include "listplace.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Loaded and saved again, this file comes back in another form, which shows that the
// program saved it: sorted, each mark still on its film.
const QByteArray kUnordered = "01\n2014.01.01 |  Later\n2013.01.01 |  Earlier\n";
const QByteArray kSaved = "10\r\n2013.01.01 |  Earlier\r\n2014.01.01 |  Later\r\n";

// One of the signal masks of /proc/PID/status ("SigCgt", "SigIgn").
bool InMask(qint64 pid, const char *mask, int signal)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QByteArray key = QByteArray(mask) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return (line.mid(key.size()).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

bool CatchesSignal(qint64 pid, int signal)
{
    return InMask(pid, "SigCgt", signal);
}

// The real program, copied into a directory of its own with list as its list.txt.
class Program
{
public:
    explicit Program(const QByteArray &list)
    {
        program_ = dir_.filePath(u"Project1"_s);
        if (!dir_.isValid() || !QFile::copy(QStringLiteral(PROJECT1), program_))
            return;
        QFile file(ListPath());
        ready_ = file.open(QIODevice::WriteOnly) && file.write(list) == list.size();
        // where there is no runtime folder, its locks go to a cache folder of its own, not
        // to whatever home the tests run with
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CACHE_HOME"_s, dir_.filePath(u"cache"_s));
        process_.setProcessEnvironment(env);
    }

    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    [[nodiscard]] QString ListPath() const { return dir_.filePath(u"list.txt"_s); }
    [[nodiscard]] QString Dir() const { return dir_.path(); }
    void SetEnvironment(const QProcessEnvironment &env) { process_.setProcessEnvironment(env); }

    // Another start of the program, in the same environment, from path (by default this
    // copy): its exit code once it ends, -1 while it has not ended after a minute (it opened
    // a window of its own).
    int StartAgain(const QString &path = {})
    {
        QProcess again;
        again.setProcessEnvironment(process_.processEnvironment());
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(path.isEmpty() ? program_ : path);
        if (!again.waitForFinished(60000)) {
            again.kill();
            again.waitForFinished();
            return -1;
        }
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }

    // Starts it with the signal dispositions of a terminal's foreground job, but for
    // ignored, which it is started with ignored; true once it catches SIGTERM, which it
    // does once its window is up.
    bool Start(int ignored = 0)
    {
        if (!ready_)
            return false;
        process_.setProgram(program_);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        // whatever this test was started with (nohup, a background job) is not the child's
        process_.setChildProcessModifier([ignored] {
            for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGPIPE, SIGXFSZ})
                std::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        });
        process_.start();
        if (!process_.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!CatchesSignal(Pid(), SIGTERM)) {
            if (waited.hasExpired(30000) || process_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

    [[nodiscard]] qint64 Pid() const { return process_.processId(); }
    void Send(int signal) const { ::kill(pid_t(Pid()), signal); }
    bool WaitForEnd(int milliseconds = 60000) { return process_.waitForFinished(milliseconds); }
    [[nodiscard]] bool Running() const { return process_.state() != QProcess::NotRunning; }
    // Ended through its own exit with code 0, not by a signal.
    [[nodiscard]] bool EndedWell() const
    {
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    [[nodiscard]] QByteArray List() const
    {
        QFile file(ListPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
    QString program_;
    bool ready_ = false;
    QProcess process_;
};

// --- another user of the machine, for what they can make and ask ---------------------------

constexpr uid_t kOtherUser = 65534; // nobody

// Why another user's roads cannot run here; empty when they can.
QString NoOtherUser()
{
    if (::geteuid() != 0)
        return u"only root can act as another user of the machine"_s;
    if (::getpwuid(kOtherUser) == nullptr)
        return u"there is no user nobody"_s;
    return {};
}

// Gives a file to the other user, as if they had made it.
bool GiveToOtherUser(const QString &path)
{
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}

// A folder of the other user's: mode 0700, unless mode says otherwise.
bool MakeOthersFolder(const QString &path, mode_t mode = 0700)
{
    return QDir().mkdir(path) && GiveToOtherUser(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

sockaddr_un UnixAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(qMin(path.size(), qsizetype(sizeof address.sun_path - 1))));
    return address;
}

// A child process that runs as another user. What it does uses system calls only: the
// child of a program with threads may do nothing more. It reports to the test by bytes on
// a pipe and ends when the test closes the other pipe (or by itself), its exit status
// the outcome.
class Child
{
public:
    using Act = std::function<int(int report, int stop)>;

    // reach: it keeps the right to go into folders that are not its own, as if the
    // other user had found a way in
    Child(uid_t uid, bool reach, const Act &act)
    {
        int report[2];
        int stop[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGPIPE, SIG_IGN); // a peer that hung up is an outcome, not the end
            ::close(report[0]);
            ::close(stop[1]);
            ::_exit(BecomeUser(uid, reach) ? act(report[1], stop[0]) : kCannotBecome);
        }
        ::close(report[1]);
        ::close(stop[0]);
        report_ = report[0];
        stop_ = stop[1];
    }

    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Finish();
        }
        if (report_ >= 0)
            ::close(report_);
    }

    // The child's next report, or 0 when none came within a minute.
    char Next() const
    {
        pollfd wait{report_, POLLIN, 0};
        char byte = 0;
        return ::poll(&wait, 1, 60000) == 1 && ::read(report_, &byte, 1) == 1 ? byte : 0;
    }

    // Tells the child to end and returns its exit status, -1 if it did not end by exit.
    int Finish()
    {
        if (stop_ >= 0)
            ::close(stop_);
        stop_ = -1;
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static constexpr int kCannotBecome = 253;

private:
    static bool BecomeUser(uid_t uid, bool reach)
    {
        if (uid == ::geteuid())
            return true;
        if (reach && ::prctl(PR_SET_KEEPCAPS, 1) != 0)
            return false;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            return false;
        if (!reach)
            return true;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        data[0].effective = data[0].permitted = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    pid_t pid_ = -1;
    int report_ = -1;
    int stop_ = -1;
};

// Reads from fd into buffer until a line ends, the other end closes, or nothing comes for
// half a minute; the number of bytes read.
int ReadLine(int fd, char *buffer, size_t size)
{
    size_t got = 0;
    pollfd more{fd, POLLIN, 0};
    while (got < size && std::memchr(buffer, '\n', got) == nullptr && ::poll(&more, 1, 30000) == 1) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return int(got);
}

// What another user's program does that answers for the list's owner: it listens on path
// and answers "shown" to whatever connects. Reports 'l' once it listens and 'c' after each
// connection; its exit status is 0 when no one connected, else 1 plus the bytes it was
// sent on the last connection.
Child::Act AnswerAsOwner(const QByteArray &path)
{
    return [path](int report, int stop) {
        const sockaddr_un address = UnixAddress(path);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(server, 8) != 0)
            return 252;
        (void)!::write(report, "l", 1);
        int outcome = 0;
        for (;;) {
            pollfd wait[2]{{server, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(wait, 2, 120000) <= 0 || wait[1].revents != 0)
                return outcome;
            const int connection = ::accept(server, nullptr, nullptr);
            char sent[64];
            const int got = ReadLine(connection, sent, sizeof sent);
            (void)!::write(connection, "shown\n", 6);
            ::close(connection);
            outcome = 1 + got;
            (void)!::write(report, "c", 1);
        }
    };
}

// What a later start asks of the owner, asked from path: 1 when it was told "shown", 0 when
// the connection closed with no answer, 2 when it could not connect.
Child::Act AskToShow(const QByteArray &path)
{
    return [path](int, int) {
        const sockaddr_un address = UnixAddress(path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return 2;
        (void)!::write(fd, "show\n", 5);
        char answer[16];
        const int got = ReadLine(fd, answer, sizeof answer);
        return got == 6 && std::memcmp(answer, "shown\n", 6) == 0 ? 1 : 0;
    };
}

// Folders for one start of the program: work holds them all, others may go through it.
struct Folders {
    QTemporaryDir work;
    QString shared;  // TMPDIR: a temporary folder everyone may write in, as /tmp
    QString runtime; // a runtime folder of this user's own, made when asked

    bool Make()
    {
        shared = work.filePath(u"tmp"_s);
        runtime = work.filePath(u"run"_s);
        return work.isValid() && ::chmod(QFile::encodeName(work.path()).constData(), 0755) == 0 && QDir().mkdir(shared)
               && ::chmod(QFile::encodeName(shared).constData(), 01777) == 0;
    }

    bool MakeRuntime(const QString &path)
    {
        runtime = path;
        return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
    }

    // The environment of a start with runtime as XDG_RUNTIME_DIR (none when empty): the
    // user's cache folder and the temporary folder within work, so that nothing else is touched.
    [[nodiscard]] QProcessEnvironment Environment(const QString &runtimeDir) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CACHE_HOME"_s, work.filePath(u"cache"_s));
        env.insert(u"TMPDIR"_s, shared);
        if (runtimeDir.isEmpty())
            env.remove(u"XDG_RUNTIME_DIR"_s);
        else
            env.insert(u"XDG_RUNTIME_DIR"_s, runtimeDir);
        return env;
    }
};

// The name of the list's lock and socket, but for the suffix.
QString OwnerName(const Program &program)
{
    return u"films-"_s + QString::fromLatin1(ListKey(program.ListPath()).left(32));
}

} // namespace

class TestProject1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The command line answers on its own, with no display to connect to; what it does
    // not understand ends the program with an error instead of being ignored. Qt's own
    // options go through to the window system.
    void commandLine_data()
    {
        const QString project1 = QStringLiteral(PROJECT1);
        const QString films = QStringLiteral(FILMS); // the installed copy
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("answer"); // a regular expression for stdout and stderr
        QTest::newRow("--help") << project1 << QStringList{u"--help"_s} << 0 << u"^Usage: .*Project1 \\[options\\]\n"_s;
        QTest::newRow("-h") << project1 << QStringList{u"-h"_s} << 0 << u"--version +Displays version"_s;
        QTest::newRow("--help-all") << project1 << QStringList{u"--help-all"_s} << 0 << u"--qmljsdebugger"_s;
        QTest::newRow("--version") << project1 << QStringList{u"--version"_s} << 0 << u"^Project1 1\\.0\n$"_s;
        QTest::newRow("-v") << project1 << QStringList{u"-v"_s} << 0 << u"^Project1 1\\.0\n$"_s;
        QTest::newRow("Qt's options") << project1 << QStringList{u"-reverse"_s, u"-style=fusion"_s, u"--platform"_s,
                                                                 u"xcb"_s,      u"-display"_s,      u":0"_s,
                                                                 u"--version"_s}
                                      << 0 << u"^Project1 1\\.0\n$"_s;
        QTest::newRow("unknown option") << project1 << QStringList{u"--frobnicate"_s} << 1
                                        << u"^Project1: Unknown option 'frobnicate'\\.\n$"_s;
        QTest::newRow("unknown option, one dash")
            << project1 << QStringList{u"-bogus"_s} << 1 << u"Unknown option 'bogus'"_s;
        QTest::newRow("unknown beside Qt's")
            << project1 << QStringList{u"-platform"_s, u"xcb"_s, u"--bogus"_s} << 1 << u"Unknown option 'bogus'"_s;
        QTest::newRow("--version, installed copy") << films << QStringList{u"--version"_s} << 0 << u"^films 1\\.0\n$"_s;
        QTest::newRow("unknown option, installed copy")
            << films << QStringList{u"--bogus"_s} << 1 << u"^films: Unknown option 'bogus'\\.\n$"_s;
        QTest::newRow("a file name") << project1 << QStringList{u"list.txt"_s} << 1 << u"^Usage: "_s;
    }

    void commandLine()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, answer);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // the X11 platform with no display: a program that made its application before
        // answering would abort
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QVERIFY2(process.exitCode() == exitCode, qPrintable(output));
        QVERIFY2(QRegularExpression(answer).match(output).hasMatch(), qPrintable(output));
    }

    // How each signal that ends a program, or would, is met. Those that end a session
    // (SIGTERM, SIGHUP, SIGINT: Ctrl+C in the terminal that started it) are caught and the
    // list is saved. Those that report a failed write (to a closed pipe, past the file size
    // limit) end a program that does not ignore them; this one ignores them, goes on and
    // saves when told to end. And under nohup or as a shell's background job, what was
    // ignored at the start stays ignored.
    void signalsAreMet_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ignoredAtStart");
        QTest::addColumn<bool>("ends"); // caught, and the list saved; otherwise ignored
        QTest::newRow("SIGTERM") << SIGTERM << false << true;
        QTest::newRow("SIGHUP") << SIGHUP << false << true;
        QTest::newRow("SIGINT") << SIGINT << false << true;
        QTest::newRow("SIGPIPE") << SIGPIPE << false << false;
        QTest::newRow("SIGXFSZ") << SIGXFSZ << false << false;
        QTest::newRow("SIGHUP ignored at the start") << SIGHUP << true << false;
        QTest::newRow("SIGINT ignored at the start") << SIGINT << true << false;
    }

    void signalsAreMet()
    {
        QFETCH(int, signal);
        QFETCH(bool, ignoredAtStart);
        QFETCH(bool, ends);
        Program program(kUnordered);
        QVERIFY(program.Start(ignoredAtStart ? signal : 0));
        QCOMPARE(CatchesSignal(program.Pid(), signal), ends);
        QCOMPARE(InMask(program.Pid(), "SigIgn", signal), !ends);
        program.Send(signal);
        // both arrive before it can end: were the first not ignored, it would end the
        // program by the signal
        if (!ends)
            program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
        QCOMPARE(program.List(), kSaved);
    }

    // Signals pour in while a long save runs: the handler may find the socket to the event
    // loop full, and must not wait for it, since the loop that would empty it is the one
    // the handler interrupted.
    void floodOfSignalsDuringASaveEndsIt()
    {
        constexpr int kFilms = 20000; // about 60 MB to write
        const QByteArray spacer(3001, ' ');
        QByteArray unordered = QByteArray(kFilms, '0') + '\n';
        QByteArray saved = QByteArray(kFilms, '0') + "\r\n";
        for (int i = 0; i < kFilms; ++i) {
            const QByteArray line = QDate(1700, 1, 1).addDays(i).toString(u"yyyy.MM.dd").toLatin1() + " |  Film "
                                    + QByteArray::number(i) + spacer + "opis: " + QByteArray::number(i * 7);
            unordered += line + '\n';
            saved += line + "\r\n";
        }
        Program program(unordered);
        QVERIFY(program.Start());
        // Until it ends: a program that hangs in its handler never does, and the flood
        // goes on until the wait gives up. A flood slows both sides down (most of it is the
        // kernel's delivering), a sanitizer build and a busy machine more so: the wait is
        // long, so that only a hang reaches it, and within QtTest's five minutes a function.
        QElapsedTimer flooding;
        flooding.start();
        int sent = 0;
        while (program.Running() && !flooding.hasExpired(240000)) {
            for (int i = 0; i < 1000; ++i)
                program.Send(SIGTERM);
            sent += 1000;
            program.WaitForEnd(0);
        }
        QVERIFY2(!program.Running(), qPrintable(u"still running after %1 signals"_s.arg(sent)));
        QVERIFY(program.EndedWell());
        QVERIFY(program.List() == saved);
    }
    // One window per list never rests on anything another user can make: where a lock
    // would be stands a pipe, a link to /dev/zero or another user's lock, and beside it
    // their program answers for the owner, in the shared temporary folder (when no
    // runtime folder is set and the one Qt falls back to is theirs) or in a runtime
    // folder that is not the user's own. The program starts its window, a later start
    // finds it, and the other user's program is never asked.
    void othersPlantsChangeNothing_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("lock");
        for (const QString &runtime : {u"unset"_s, u"another user's"_s, u"open to all"_s}) {
            for (const QString &lock : {u"a pipe"_s, u"a link to /dev/zero"_s, u"another user's lock"_s})
                QTest::addRow("runtime folder %s, lock %s", qPrintable(runtime), qPrintable(lock)) << runtime << lock;
        }
    }

    void othersPlantsChangeNothing()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, lock);
        if (const QString why = NoOtherUser(); !why.isEmpty())
            QSKIP(qPrintable(why));
        Program program(kUnordered);
        Folders folders;
        QVERIFY(folders.Make());
        QString runtimeDir;
        QString planted = folders.shared;
        // where Qt makes a runtime folder when there is none of the user's own: taken
        const passwd *user = ::getpwuid(::geteuid());
        QVERIFY(user != nullptr);
        QVERIFY(MakeOthersFolder(folders.shared + u"/runtime-"_s + QString::fromLocal8Bit(user->pw_name)));
        if (runtime != u"unset"_s) {
            runtimeDir = planted = folders.work.filePath(u"run"_s);
            if (runtime == u"another user's"_s)
                QVERIFY(MakeOthersFolder(runtimeDir));
            else
                QVERIFY(QDir().mkdir(runtimeDir) && ::chmod(QFile::encodeName(runtimeDir).constData(), 0777) == 0);
        }
        const QString name = planted + u'/' + OwnerName(program);
        Child theirs(kOtherUser, false, AnswerAsOwner(QFile::encodeName(name + u".socket"_s)));
        QCOMPARE(theirs.Next(), 'l');
        const QByteArray lockPath = QFile::encodeName(name + u".lock"_s);
        if (lock == u"a pipe"_s) {
            QCOMPARE(::mkfifo(lockPath.constData(), 0666), 0);
        } else if (lock == u"a link to /dev/zero"_s) {
            QCOMPARE(::symlink("/dev/zero", lockPath.constData()), 0);
        } else { // as a lock file of Qt's says that a program holds it: one that runs
            QFile file(QFile::decodeName(lockPath));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nProject1\n"
                       + QSysInfo::machineHostName().toUtf8() + '\n');
        }
        QVERIFY(GiveToOtherUser(QFile::decodeName(lockPath)));

        program.SetEnvironment(folders.Environment(runtimeDir));
        QVERIFY(program.Start());
        QCOMPARE(program.StartAgain(), 0);
        QCOMPARE(theirs.Finish(), 0); // no one connected to it
        // and the program put no lock or socket of its own where other users may make things
        const auto ours = [](const QString &folder) {
            return QDir(folder).entryList({u"films-*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        const QStringList plants{OwnerName(program) + u".lock"_s, OwnerName(program) + u".socket"_s};
        QCOMPARE(ours(planted), plants);
        if (planted != folders.shared)
            QCOMPARE(ours(folders.shared), QStringList());
        program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
        QCOMPARE(program.List(), kSaved);
    }

    // A later start believes an answer only from a program of the user's own. The lock is
    // held, as by an owner that is starting, and another user's program listens where the
    // owner would: the later start tells it nothing and does not end as if handed over.
    void answerOfAnotherUserIsNotBelieved()
    {
        if (const QString why = NoOtherUser(); !why.isEmpty())
            QSKIP(qPrintable(why));
        Program program(kUnordered);
        Folders folders;
        QVERIFY(folders.Make());
        QVERIFY(folders.MakeRuntime(folders.work.filePath(u"run"_s)));
        const QString name = folders.runtime + u'/' + OwnerName(program);
        const int held = ::open(QFile::encodeName(name + u".lock"_s).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        // they listen in a folder of theirs, and their socket is moved where the owner's goes
        const QString theirFolder = folders.work.filePath(u"theirs"_s);
        QVERIFY(MakeOthersFolder(theirFolder));
        Child theirs(kOtherUser, false, AnswerAsOwner(QFile::encodeName(theirFolder + u"/socket"_s)));
        QCOMPARE(theirs.Next(), 'l');
        QCOMPARE(::rename(QFile::encodeName(theirFolder + u"/socket"_s).constData(),
                          QFile::encodeName(name + u".socket"_s).constData()),
                 0);

        QProcess later;
        later.setProcessEnvironment(folders.Environment(folders.runtime));
        later.setProcessChannelMode(QProcess::ForwardedChannels);
        later.start(program.Dir() + u"/Project1"_s);
        QVERIFY(later.waitForStarted());
        QCOMPARE(theirs.Next(), 'c');
        QCOMPARE(theirs.Finish(), 1);               // a connection, and not one byte sent on it
        QCOMPARE(later.state(), QProcess::Running); // saying that the owner does not answer
        later.kill();
        later.waitForFinished();
        ::close(held);
    }

    // The owner answers only a program of the user's own: another user's, even one that
    // reaches the socket, is told nothing.
    void askerOfAnotherUserIsNotAnswered_data()
    {
        QTest::addColumn<bool>("another");
        QTest::addColumn<int>("outcome"); // of AskToShow
        QTest::newRow("the user's own") << false << 1;
        QTest::newRow("another user's") << true << 0;
    }

    void askerOfAnotherUserIsNotAnswered()
    {
        QFETCH(bool, another);
        QFETCH(int, outcome);
        if (const QString why = NoOtherUser(); another && !why.isEmpty())
            QSKIP(qPrintable(why));
        Program program(kUnordered);
        Folders folders;
        QVERIFY(folders.Make());
        QVERIFY(folders.MakeRuntime(folders.work.filePath(u"run"_s)));
        program.SetEnvironment(folders.Environment(folders.runtime));
        QVERIFY(program.Start());
        const QByteArray socket = QFile::encodeName(folders.runtime + u'/' + OwnerName(program) + u".socket"_s);
        Child asker(another ? kOtherUser : ::geteuid(), true, AskToShow(socket));
        const int asked = asker.Finish();
        if (asked == Child::kCannotBecome)
            QSKIP("another user cannot be given the right to reach into the user's folders here");
        QCOMPARE(asked, outcome);
        program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
    }

    // Another path to the list's folder is the same list: a start through a bind mount of
    // the folder finds the window of a start through its own path.
    void bindMountFindsTheFirst()
    {
        Program program(kUnordered);
        Folders folders;
        QVERIFY(folders.Make());
        QVERIFY(folders.MakeRuntime(folders.work.filePath(u"run"_s)));
        const QString mounted = folders.work.filePath(u"mounted"_s);
        QVERIFY(QDir().mkdir(mounted));
        if (::mount(QFile::encodeName(program.Dir()).constData(), QFile::encodeName(mounted).constData(), nullptr,
                    MS_BIND, nullptr)
            != 0)
            QSKIP(qPrintable(u"cannot bind-mount a folder here: "_s + qt_error_string(errno)));
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH); });
        program.SetEnvironment(folders.Environment(folders.runtime));
        QVERIFY(program.Start());
        QCOMPARE(program.StartAgain(mounted + u"/Project1"_s), 0);
        program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
        QCOMPARE(program.List(), kSaved);
    }

    // However long the runtime folder's path, the socket is in it, never in the shared
    // temporary folder: a Unix socket's name holds 107 bytes.
    void longRuntimePathKeepsTheSocketThere()
    {
        Program program(kUnordered);
        Folders folders;
        QVERIFY(folders.Make());
        QVERIFY(folders.MakeRuntime(folders.work.filePath(QString(120, u'r') + u'/' + QString(120, u'u'))));
        program.SetEnvironment(folders.Environment(folders.runtime));
        QVERIFY(program.Start());
        QCOMPARE(program.StartAgain(), 0);
        QVERIFY(QFileInfo::exists(folders.runtime + u'/' + OwnerName(program) + u".socket"_s));
        QCOMPARE(QDir(folders.shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList());
        program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
    }
};

QTEST_GUILESS_MAIN(TestProject1)
#include "tst_project1.moc"
