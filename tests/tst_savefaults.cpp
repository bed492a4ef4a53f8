// Saving never destroys the list on disk: not when the program is killed in the middle of
// it, not when the disk is full or the file cannot be replaced. Each failure shows its
// message, keeps the window open and leaves the old file as it was.

#include "Unit1.h"
#include "errorboxcatcher.h"
#include "filmlist.h"
#include "listfile.h"
#include "testfiles.h"
#include "testlists.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set in the environment of a child that only saves: the path it saves to, and how many
// films the list it saves has.
constexpr char kChildVariable[] = "FILMS_SAVE_CHILD";
constexpr char kChildRowsVariable[] = "FILMS_SAVE_ROWS";
constexpr int kOldRows = 1500; // about 4.6 MB
constexpr int kNewRows = 2500; // about 7.7 MB
constexpr int kKills = 150;

// count films, one a day from a date that differs with the salt, so that two lists share
// no line; every third is checked.
std::vector<FilmList::Row> MakeRows(int count, int salt)
{
    std::vector<FilmList::Row> rows;
    rows.reserve(std::size_t(count));
    const QDate first = QDate(1990, 1, 1).addDays(salt * 7);
    for (int i = 0; i < count; ++i)
        rows.push_back({first.addDays(i).toString(u"yyyy.MM.dd") + u" |  "_s + (i % 2 ? u"Фильм "_s : u"Film "_s)
                            + QString::number(salt * 100000 + i) + kSpacer + u"opis: "_s
                            + QString(i % 97, QChar(u'а' + i % 32)),
                        i % 3 == 0});
    return rows;
}

QByteArray ListBytes(int count, int salt)
{
    FilmList list;
    list.Assign(MakeRows(count, salt));
    return FilmListBytes(list);
}

void Say(const char *text)
{
    // straight to the pipe: nothing may wait in a buffer when the kill comes
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, text, std::strlen(text));
}

int SaveChild(const QString &path)
{
    FilmList list;
    const QByteArray rows = qgetenv(kChildRowsVariable);
    list.Assign(MakeRows(rows.isEmpty() ? kNewRows : rows.toInt(), 2));
    Say("saving\n");
    const QString error = SaveFilmList(list, path);
    const QByteArray failed = QByteArray("failed: ") + error.toUtf8() + '\n';
    Say(error.isEmpty() ? "saved\n" : failed.constData());
    return error.isEmpty() ? 0 : 1;
}

// What a child that saves is given besides its path.
struct ChildSetting {
    int rows = kNewRows;
    QByteArray faults = {}; // FILMS_FAULT for the preloaded fault shim; none: no shim
    QString log = {};       // FILMS_FAULT_LOG: where the shim writes the calls it saw
};

// A child that saves the new list to path.
class SavingChild
{
public:
    explicit SavingChild(const QString &path, const ChildSetting &setting = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), path);
        env.insert(QString::fromLatin1(kChildRowsVariable), QString::number(setting.rows));
        if (!setting.faults.isEmpty() || !setting.log.isEmpty()) {
            env.insert(u"LD_PRELOAD"_s, QStringLiteral(FAULT_SHIM));
            env.insert(u"FILMS_FAULT"_s, QString::fromLatin1(setting.faults));
            if (!setting.log.isEmpty())
                env.insert(u"FILMS_FAULT_LOG"_s, setting.log);
            // the sanitizers' runtime would refuse a library loaded before it
            const QString asan = env.value(u"ASAN_OPTIONS"_s);
            env.insert(u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
        }
        process_.setProcessEnvironment(env);
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }

    ~SavingChild()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    bool WaitFor(const QByteArray &text)
    {
        while (!said_.contains(text)) {
            if (!process_.waitForReadyRead(30000))
                return false;
            said_ += process_.readAllStandardOutput();
        }
        return true;
    }

    void Kill() { ::kill(pid_t(process_.processId()), SIGKILL); }

    // What the child had said by the time it ended.
    QByteArray Finish()
    {
        process_.waitForFinished(30000);
        said_ += process_.readAllStandardOutput();
        return said_;
    }

    [[nodiscard]] bool EndedWell() const
    {
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    [[nodiscard]] bool WasKilled() const { return process_.exitStatus() == QProcess::CrashExit; }

private:
    QProcess process_;
    QByteArray said_;
};

qsizetype FirstDifference(const QByteArray &a, const QByteArray &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return n;
}

// Runs fn when it goes out of scope, whatever the test did in between.
template <typename Fn>
class Undo
{
public:
    explicit Undo(Fn fn)
        : fn_(std::move(fn))
    {}
    ~Undo() { fn_(); }
    Undo(const Undo &) = delete;
    Undo &operator=(const Undo &) = delete;

private:
    Fn fn_;
};

// A limit on the size of the files this process writes: a write past it stops short with
// EFBIG, as on a full disk; the signal that would end the process is ignored meanwhile.
class FileSizeLimit
{
public:
    FileSizeLimit()
        : handler_(std::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
    }
    ~FileSizeLimit()
    {
        Lift();
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool Set(qint64 bytes)
    {
        rlimit limit = before_;
        limit.rlim_cur = rlim_t(bytes);
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    bool Lift() { return ::setrlimit(RLIMIT_FSIZE, &before_) == 0; }

private:
    rlimit before_{};
    void (*handler_)(int);
};

// errno, or 0 when the flag is set or cleared.
int SetImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int flags = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        error = errno;
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            error = errno;
    }
    ::close(fd);
    return error;
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString CannotCreate(const QString &path, const QString &why)
{
    return u"Cannot create file \""_s + QDir::toNativeSeparators(path) + u"\". "_s + why;
}

// Every name in a directory but "." and "..", sorted.
QStringList Names(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat Stat(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

// Runs the calls in between as another user and group, as far as files are concerned;
// only root can, and only root gets its own identity back at the end.
class ActingAs
{
public:
    ActingAs(uid_t uid, gid_t gid)
        : ok_(::setegid(gid) == 0 && ::seteuid(uid) == 0)
    {}
    ~ActingAs()
    {
        if (::seteuid(0) != 0 || ::setegid(0) != 0)
            qFatal("cannot become root again");
    }
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;
    [[nodiscard]] bool Ok() const { return ok_; }

private:
    bool ok_;
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A POSIX access ACL as the kernel keeps it in system.posix_acl_access: owner rw, one
// more user rw, the owning group r, mask rw, others nothing.
QByteArray AccessAcl(uid_t extraUser)
{
    QByteArray acl;
    const auto put32 = [&acl](quint32 v) {
        for (int i = 0; i < 4; ++i)
            acl += char((v >> (8 * i)) & 0xFF);
    };
    const auto put16 = [&acl](quint16 v) {
        acl += char(v & 0xFF);
        acl += char(v >> 8);
    };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        put16(tag);
        put16(perm);
        put32(id);
    };
    constexpr quint32 kUndefined = 0xFFFFFFFF;
    put32(2);                   // the version
    entry(0x01, 6, kUndefined); // the owner
    entry(0x02, 6, extraUser);  // a named user
    entry(0x04, 4, kUndefined); // the owning group
    entry(0x10, 6, kUndefined); // the mask
    entry(0x20, 0, kUndefined); // others
    return acl;
}

QByteArray Attribute(const QString &path, const char *name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), name, value.data(), std::size_t(value.size()));
    return n < 0 ? QByteArray("<none>") : value.first(n);
}

// Whether the directory's file system gives files without a name (O_TMPFILE).
bool HasUnnamedFiles(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The child is killed at random moments while it saves; each time list.txt is whole,
    // the old file or the new one byte for byte, and the new one once the save returned.
    // Also where the new file has a name from the start, as on FAT, NFS or CIFS.
    void killedSaveLeavesTheOldOrTheNewFile_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("unnamed new file where the file system has them") << QByteArray();
        QTest::newRow("named new file") << QByteArray("notmpfile");
    }
    void killedSaveLeavesTheOldOrTheNewFile()
    {
        QFETCH(QByteArray, faults);
        const ChildSetting setting{.rows = kNewRows, .faults = faults};
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(kOldRows, 1);
        const QByteArray newBytes = ListBytes(kNewRows, 2);

        // how long a save takes here, from the child's word to its word that it is done
        qint64 saveNs = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(WriteAll(path, oldBytes));
            SavingChild child(path, setting);
            QVERIFY(child.WaitFor("saving\n"));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(child.WaitFor("saved\n"));
            saveNs = qMax(saveNs, clock.nsecsElapsed());
            child.Finish();
            QVERIFY(child.EndedWell());
            QVERIFY(ReadAll(path) == newBytes);
        }

        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int keptOld = 0;
        int tookNew = 0;
        int beforeDone = 0;
        // The kills are spread over the save and a little past its end. A busy machine
        // makes the saves slower than the warm-up ones, so that every kill may land before
        // the rename, or faster, so that every one lands after it: the window widens or
        // narrows after each round of kills that missed one outcome, until both were seen.
        qint64 windowNs = saveNs * 5 / 4;
        constexpr int kRound = 25;
        int kills = 0;
        for (; kills < kKills || ((keptOld == 0 || tookNew == 0) && kills < 8 * kKills); ++kills) {
            if (kills > 0 && kills % kRound == 0) {
                if (tookNew == 0)
                    windowNs *= 2;
                else if (keptOld == 0)
                    windowNs = qMax(windowNs / 2, qint64(1000));
            }
            if (ReadAll(path) != oldBytes)
                QVERIFY(WriteAll(path, oldBytes));
            SavingChild child(path, setting);
            QVERIFY(child.WaitFor("saving\n"));
            std::this_thread::sleep_for(std::chrono::nanoseconds(random.bounded(windowNs)));
            child.Kill();
            const bool done = child.Finish().contains("saved\n");
            beforeDone += !done;

            const QByteArray now = ReadAll(path);
            if (now == oldBytes) {
                QVERIFY2(!done, "the save returned but the old file is still there");
                ++keptOld;
            } else if (now == newBytes) {
                ++tookNew;
            } else {
                QFAIL(qPrintable(QStringLiteral("kill %1 (seed %2): list.txt of %3 bytes, old %4, new %5, "
                                                "first difference from the old at %6, from the new at %7")
                                     .arg(kills)
                                     .arg(seed)
                                     .arg(now.size())
                                     .arg(oldBytes.size())
                                     .arg(newBytes.size())
                                     .arg(FirstDifference(now, oldBytes))
                                     .arg(FirstDifference(now, newBytes))));
            }
        }
        // A kill between the naming of the new file and its rename leaves it behind; each
        // save removes those of the saves before it, so at most the last one's is there.
        QStringList others = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        others.removeAll(u"list.txt"_s);
        qInfo("%d kills (seed %u, save %.1f ms, window at last %.1f ms): %d left the old file, %d the new one, "
              "%d came before the save returned; %lld copies left beside it %s",
              kills, seed, double(saveNs) / 1e6, double(windowNs) / 1e6, keptOld, tookNew, beforeDone,
              qlonglong(others.size()), qPrintable(others.join(u' ')));
        QVERIFY2(others.size() <= 1, qPrintable(others.join(u' ')));
        FilmList list;
        list.Assign(MakeRows(kNewRows, 2));
        QCOMPARE(SaveFilmList(list, path), QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"list.txt"_s});
        // without both outcomes the kills missed the save and proved nothing
        QVERIFY2(keptOld > 0 && tookNew > 0, "no kill fell inside the save");
    }

    // A full disk: a small tmpfs that holds the old file but not the new one beside it.
    void fullDiskKeepsTheOldFile()
    {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        const QByteArray oldBytes = ListBytes(60, 1);
        const QByteArray newBytes = ListBytes(61, 1); // one film more, as the window will have
        // room for the old file, a file of something else and half the new file
        const qint64 size = (oldBytes.size() + newBytes.size() * 3 / 2 + 4095) / 4096 * 4096;
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0)
            QSKIP(qPrintable(u"cannot mount a tmpfs here: "_s + SystemText(errno)));
        const Undo unmount([&] { ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH); });

        const QString path = mountPoint.filePath(u"list.txt"_s);
        const QString other = mountPoint.filePath(u"other"_s);
        QVERIFY(WriteAll(path, oldBytes));
        QVERIFY(WriteAll(other, QByteArray(newBytes.size(), 'x')));
        CheckFailingClose(path, oldBytes, u"Stream write error."_s, {.clear = [&] { return QFile::remove(other); }});
    }

    // The same through a limit on the size of files a process may write (where no tmpfs can
    // be mounted, as in a container, this is the full disk the program meets).
    void fileSizeLimitKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));

        FileSizeLimit limit;
        // the new list is longer than the old one
        CheckFailingClose(path, oldBytes, u"Stream write error."_s,
                          {.bring = [&] { return limit.Set(oldBytes.size()); }, .clear = [&] { return limit.Lift(); }});
    }

    // A write that stops short at any byte of the file, in the middle of what goes out at
    // once or in the last bytes, which wait in a buffer until the end: every save fails
    // with its message and the old file stays.
    void writeStoppingAtAnyByteKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("step");
        QTest::newRow("small list, written at the end in one go") << 4 << 509;
        QTest::newRow("list of over a megabyte, written in pieces") << 450 << 4093;
    }
    void writeStoppingAtAnyByteKeepsTheOldFile()
    {
        QFETCH(int, rows);
        QFETCH(int, step);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));
        FilmList list;
        list.Assign(MakeRows(rows, 3));
        const QByteArray newBytes = FilmListBytes(list);

        FileSizeLimit limit;
        QList<qint64> stops;
        for (qint64 at = 0; at < newBytes.size(); at += step)
            stops << at;
        stops << newBytes.size() - 1;
        for (const qint64 at : std::as_const(stops)) {
            QVERIFY(limit.Set(at));
            const QString error = SaveFilmList(list, path);
            QVERIFY(limit.Lift());
            QVERIFY2(error == u"Stream write error", qPrintable(QString::number(at) + u": "_s + error));
            QVERIFY2(ReadAll(path) == oldBytes,
                     qPrintable(u"the old file was changed by a stop at "_s + QString::number(at)));
        }
        QVERIFY(limit.Set(newBytes.size()));
        QCOMPARE(SaveFilmList(list, path), QString());
        QVERIFY(limit.Lift());
        QVERIFY(ReadAll(path) == newBytes);
        qInfo("%lld stops tried in a file of %lld bytes", qlonglong(stops.size()), qlonglong(newBytes.size()));
    }

    // The list's directory was replaced by a file while the program ran.
    void pathThatIsNoDirectoryKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sub = dir.filePath(u"films"_s);
        const QString moved = dir.filePath(u"films.moved"_s);
        QVERIFY(QDir().mkdir(sub));
        const QString path = sub + u"/list.txt"_s;
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));

        CheckFailingClose(
            path, oldBytes, CannotCreate(path, SystemText(ENOTDIR)) + u'.',
            {.bring = [&] { return QDir().rename(sub, moved) && WriteAll(sub, "in the way"); },
             .clear = [&] { return QFile::remove(sub) && QDir().rename(moved, sub); },
             .oldFileIntact
             = [&] { return ReadAll(moved + u"/list.txt"_s) == oldBytes && ReadAll(sub) == "in the way"; }});
    }

    // An immutable list.txt (chattr +i): not even root may replace it.
    void immutableFileKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));
        if (const int error = SetImmutable(path, true))
            QSKIP(qPrintable(u"cannot make a file immutable here: "_s + SystemText(error)));
        const Undo mutableAgain([&] { SetImmutable(path, false); });
        QVERIFY(!QFile(path).open(QIODevice::Append)); // it is immutable indeed

        CheckFailingClose(path, oldBytes, CannotCreate(path, {}),
                          {.clear = [&] { return SetImmutable(path, false) == 0; }});
    }

    // A sync or a close that fails (a failing disk, a quota on NFS or SMB, a pulled stick)
    // is "Stream write error" and the old file stays, whether the new file had a name or
    // not. A failing sync of the directory comes after the rename: the new file is in
    // place, but not known to be on the disk, so the save fails and a later one tries again.
    void failingSyncOrCloseKeepsTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("fsync: EIO") << QByteArray("fsync=5") << false;
        QTest::newRow("fsync: EDQUOT") << QByteArray("fsync=122") << false;
        QTest::newRow("fsync: EIO, named new file") << QByteArray("fsync=5,notmpfile") << false;
        QTest::newRow("close: EIO") << QByteArray("close=5") << false;
        QTest::newRow("close: EDQUOT, named new file") << QByteArray("close=122,notmpfile") << false;
        QTest::newRow("directory sync: EIO") << QByteArray("dirsync=5") << true;
    }
    void failingSyncOrCloseKeepsTheOldFile()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));

        SavingChild child(path, {.rows = 80, .faults = faults});
        const QByteArray said = child.Finish();
        QVERIFY2(said.contains("failed: Stream write error\n"), said.constData());
        QVERIFY2(ReadAll(path) == (replaced ? ListBytes(80, 2) : oldBytes), "list.txt is not the file it must be");
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
    }

    // The new file is on the disk before it replaces the old one, with its mode: fsync,
    // not fdatasync, after the mode is set; and the rename is on the disk before the save
    // returns.
    void saveSyncsThenRenamesThenSyncsTheDirectory_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("unnamed new file") << QByteArray();
        QTest::newRow("named new file") << QByteArray("notmpfile");
    }
    void saveSyncsThenRenamesThenSyncsTheDirectory()
    {
        QFETCH(QByteArray, faults);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, ListBytes(60, 1)));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0); // the new file is made 0600
        const QString log = dir.filePath(u"calls"_s);

        SavingChild child(path, {.rows = 80, .faults = faults, .log = log});
        const QByteArray said = child.Finish();
        QVERIFY2(child.EndedWell() && said.contains("saved\n"), said.constData());
        QVERIFY(ReadAll(path) == ListBytes(80, 2));
        QCOMPARE(ReadAll(log), QByteArray("fchmod\nfsync\nclose\nrename\ndirsync\n"));
        QCOMPARE(Stat(path).st_mode & 07777, mode_t(0640));
    }

    // Killed after its new file was made and written, before the rename: the old file
    // stays. An unnamed new file goes with the process; a named one (on FAT, NFS, CIFS)
    // is left behind, and the next save removes it.
    void killBeforeTheRenameLeavesNothingTheNextSaveKeeps_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed new file") << QByteArray("fsync=kill") << false;
        QTest::newRow("named new file") << QByteArray("fsync=kill,notmpfile") << true;
    }
    void killBeforeTheRenameLeavesNothingTheNextSaveKeeps()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, named);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (!named && !HasUnnamedFiles(dir.path()))
            QSKIP("the file system of the temporary directory has no unnamed files");
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));

        SavingChild child(path, {.rows = 80, .faults = faults});
        const QByteArray said = child.Finish();
        QVERIFY2(child.WasKilled() && !said.contains("saved") && !said.contains("failed"), said.constData());
        QVERIFY(ReadAll(path) == oldBytes);
        QStringList left = Names(dir.path());
        left.removeAll(u"list.txt"_s);
        if (named) {
            QCOMPARE(left.size(), 1);
            QVERIFY2(QRegularExpression(u"^\\.list\\.txt\\.films-new-[A-Za-z0-9]{8}$"_s).match(left[0]).hasMatch(),
                     qPrintable(left[0]));
        } else {
            QCOMPARE(left, QStringList());
        }

        FilmList list;
        list.Assign(MakeRows(80, 2));
        QCOMPARE(SaveFilmList(list, path), QString());
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
        QVERIFY(ReadAll(path) == ListBytes(80, 2));
    }

    // What the next save removes: ".list.txt.films-new-" and eight letters or digits, a
    // regular file of this user that no save under way holds. Every name a user gives a
    // copy (the six letters of mixed case of older saves' files among them), a link, a
    // directory, another save's file, another user's file and every near miss stay.
    void nextSaveRemovesOnlyLeftoversOfSaves()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, ListBytes(60, 1)));
        const QStringList leftovers{u".list.txt.films-new-aB3dEf9H"_s, u".list.txt.films-new-00000000"_s};
        QVERIFY(WriteAll(dir.filePath(leftovers[0]), "0101\r\n2013.01.01 |  cut sh"));
        QVERIFY(WriteAll(dir.filePath(leftovers[1]), ""));
        QStringList kept{u"list.txt.MyCopy"_s,
                         u"list.txt.BackUp"_s,
                         u"list.txt.OldOne"_s,
                         u"list.txt.aBcDeF"_s,
                         u"list.txt.films-new-aB3dEf9H"_s,
                         u".list.txt.films-new-aB3dEf9"_s,
                         u".list.txt.films-new-aB3dEf9Hx"_s,
                         u".list.txt.films-new-aB3d-f9H"_s,
                         u".list.txt.films-new-aB3dEf9H.bak"_s,
                         u"x.list.txt.films-new-aB3dEf9H"_s,
                         u".other.txt.films-new-aB3dEf9H"_s,
                         u"list-unsaved.txt"_s};
        for (const QString &name : std::as_const(kept))
            QVERIFY(WriteAll(dir.filePath(name), "0\r\n"));
        // a link to a file elsewhere, a directory, and the file of a save under way
        QVERIFY(WriteAll(dir.filePath(u"target"_s), "0\r\n"));
        QVERIFY(QFile::link(u"target"_s, dir.filePath(u".list.txt.films-new-ZxCvBn12"_s)));
        QVERIFY(QDir(dir.path()).mkdir(u".list.txt.films-new-PoIuYt34"_s));
        QFile busy(dir.filePath(u".list.txt.films-new-MnBvCx56"_s));
        QVERIFY(busy.open(QIODevice::WriteOnly));
        QCOMPARE(::flock(busy.handle(), LOCK_EX | LOCK_NB), 0);
        kept << u"target"_s << u".list.txt.films-new-ZxCvBn12"_s << u".list.txt.films-new-PoIuYt34"_s
             << u".list.txt.films-new-MnBvCx56"_s << u"list.txt"_s;
        // as root: one that another user left is theirs
        if (::geteuid() == 0) {
            const QString theirs = dir.filePath(u".list.txt.films-new-Theirs78"_s);
            QVERIFY(WriteAll(theirs, "0\r\n"));
            QCOMPARE(::chown(QFile::encodeName(theirs).constData(), kNobody, kNogroup), 0);
            kept << u".list.txt.films-new-Theirs78"_s;
        }
        kept.sort();

        FilmList list;
        list.Assign(MakeRows(3, 2));
        QCOMPARE(SaveFilmList(list, path), QString());
        QCOMPARE(Names(dir.path()), kept);
        QCOMPARE(ReadAll(dir.filePath(u"target"_s)), QByteArray("0\r\n"));
    }

    // A save keeps the owner, the group, the mode and the extended attributes of the
    // file it replaces, its access list included: a run as root leaves the user a file
    // they can still open, and the list's group gains no rights.
    void saveKeepsOwnerGroupModeAndAttributes()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a file that belongs to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray bytes = QFile::encodeName(path);
        QVERIFY(WriteAll(path, ListBytes(60, 1)));
        QCOMPARE(::chown(bytes.constData(), 4242, 4343), 0);
        QCOMPARE(::chmod(bytes.constData(), 0640), 0);
        const QByteArray acl = AccessAcl(4444);
        if (::setxattr(bytes.constData(), "user.films", "kept", 4, 0) != 0
            || ::setxattr(bytes.constData(), "system.posix_acl_access", acl.constData(), std::size_t(acl.size()), 0)
                   != 0)
            QSKIP(qPrintable(u"no extended attributes or access lists here: "_s + SystemText(errno)));
        const struct stat before = Stat(path);
        QCOMPARE(before.st_mode & 07777, mode_t(0660)); // the group bits show the mask

        FilmList list;
        list.Assign(MakeRows(80, 2));
        QCOMPARE(SaveFilmList(list, path), QString());

        const struct stat after = Stat(path);
        QVERIFY(ReadAll(path) == ListBytes(80, 2));
        QVERIFY2(after.st_ino != before.st_ino, "the file was written in place, not replaced");
        QCOMPARE(after.st_uid, uid_t(4242));
        QCOMPARE(after.st_gid, gid_t(4343));
        QCOMPARE(after.st_mode & 07777, mode_t(0660));
        QCOMPARE(Attribute(path, "user.films"), QByteArray("kept"));
        QCOMPARE(Attribute(path, "system.posix_acl_access"), acl);
    }

    // The system's own labels (security.*) only root may set: a user's save goes on
    // without them, and the new file has what the system gives it.
    void labelOnlyRootMaySetDoesNotStopAUsersSave()
    {
        if (::geteuid() != 0)
            QSKIP("only root can label a file");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray bytes = QFile::encodeName(path);
        QVERIFY(WriteAll(path, ListBytes(6, 1)));
        QCOMPARE(::chown(bytes.constData(), kNobody, kNogroup), 0);
        if (::setxattr(bytes.constData(), "security.films", "label", 5, 0) != 0
            || ::setxattr(bytes.constData(), "user.films", "kept", 4, 0) != 0)
            QSKIP(qPrintable(u"cannot label a file here: "_s + SystemText(errno)));
        FilmList list;
        list.Assign(MakeRows(3, 2));
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(SaveFilmList(list, path), QString());
        }
        QVERIFY(ReadAll(path) == FilmListBytes(list));
        QCOMPARE(Attribute(path, "user.films"), QByteArray("kept"));
        QCOMPARE(Attribute(path, "security.films"), QByteArray("<none>"));
    }

    // A user who may write the list but not give a new file its owner: the list is left
    // as it is, the session's films go beside it, and the box says so and where.
    void ownerThatCannotBeKeptLeavesTheListAndSavesBesideIt()
    {
        if (::geteuid() != 0)
            QSKIP("only root can make a file that belongs to another user");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4242, 4343), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);

        FilmList list;
        ListFile file(path);
        ListFile::Saved saved;
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(file.Load(list), QString());
            list.SetChecked(1, !list.Checked(1));
            saved = file.Save(list);
        }
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        QVERIFY(saved.done);
        QCOMPARE(saved.message, u"The list file \""_s + path
                                    + u"\" was left as it is: saving could not keep its owner "
                                      "4242, group 4343: "_s
                                    + SystemText(EPERM) + u". This session's list was saved to \""_s + beside
                                    + u"\"."_s);
        QVERIFY(ReadAll(path) == oldBytes);
        QCOMPARE(Stat(path).st_uid, uid_t(4242));
        QVERIFY(ReadAll(beside) == FilmListBytes(list));
        QCOMPARE(Names(dir.path()), (QStringList{u"list-unsaved.txt"_s, u"list.txt"_s}));
    }

    // "Cannot create file" gives the system's own reason for the call that failed.
    void cannotCreateGivesTheSystemsReason_data()
    {
        QTest::addColumn<int>("directoryMode");
        QTest::addColumn<int>("fileMode");
        QTest::newRow("read-only directory") << 0555 << 0666;
        QTest::newRow("read-only file") << 0777 << 0444;
    }
    void cannotCreateGivesTheSystemsReason()
    {
        QFETCH(int, directoryMode);
        QFETCH(int, fileMode);
        if (::geteuid() != 0)
            QSKIP("the test gives up root's rights, which only root has");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sub = dir.filePath(u"films"_s);
        QVERIFY(QDir().mkdir(sub));
        const QString path = sub + u"/list.txt"_s;
        const QByteArray oldBytes = ListBytes(6, 1);
        QVERIFY(WriteAll(path, oldBytes));
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), mode_t(directoryMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);

        FilmList list;
        list.Assign(MakeRows(3, 2));
        QString error;
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            error = SaveFilmList(list, path);
        }
        QCOMPARE(error, CannotCreate(path, SystemText(EACCES)));
        QVERIFY(ReadAll(path) == oldBytes);
        QCOMPARE(Names(sub), QStringList{u"list.txt"_s});
    }

    // Something in the list's place that is no regular file, or a file the program may
    // not read: the start says it cannot open it, without waiting on it, and shows the
    // sample rows; the close leaves it as it is and writes the session's list beside it,
    // under a name the box tells, and the window closes. A second such session takes
    // the next free name. A missing file, by contrast, is created at close.
    void listNotReadAtStartIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a FIFO") << u"fifo"_s << u"Not a regular file"_s;
        QTest::newRow("a socket") << u"socket"_s << u"Not a regular file"_s;
        QTest::newRow("a device") << u"device"_s << u"Not a regular file"_s;
        QTest::newRow("a directory") << u"directory"_s << SystemText(EISDIR);
        QTest::newRow("a file the user may not read") << u"unreadable"_s << SystemText(EACCES);
        QTest::newRow("the user's own file, made unreadable") << u"own unreadable"_s << SystemText(EACCES);
        QTest::newRow("no file") << u"missing"_s << SystemText(ENOENT);
    }
    void listNotReadAtStartIsNeverReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray encoded = QFile::encodeName(path);
        const QByteArray oldBytes = ListBytes(60, 1);
        std::optional<ActingAs> actingAs;
        int socketFd = -1;
        const Undo closeSocket([&] {
            if (socketFd >= 0)
                ::close(socketFd);
        });
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(encoded.constData(), 0644), 0);
        } else if (kind == u"socket") {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(std::size_t(encoded.size()) < sizeof(address.sun_path));
            std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
            QCOMPARE(::listen(socketFd, 1), 0);
        } else if (kind == u"device") {
            if (::mknod(encoded.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) // the null device
                QSKIP(qPrintable(u"cannot make a device here: "_s + SystemText(errno)));
        } else if (kind == u"directory") {
            QVERIFY(QDir(dir.path()).mkdir(u"list.txt"_s));
        } else if (kind == u"unreadable" || kind == u"own unreadable") {
            if (::geteuid() != 0)
                QSKIP("the test gives up root's rights, which only root has");
            QVERIFY(WriteAll(path, oldBytes));
            if (kind == u"own unreadable")
                QCOMPARE(::chown(encoded.constData(), kNobody, kNogroup), 0);
            QCOMPARE(::chmod(encoded.constData(), kind == u"own unreadable" ? 0000 : 0600), 0);
            actingAs.emplace(kNobody, kNogroup);
            QVERIFY(actingAs->Ok());
        }
        const struct stat before = Stat(path);

        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        const QString beside2 = dir.filePath(u"list-unsaved-2.txt"_s);
        const QString notReplaced = u"The list file \""_s + path
                                    + u"\" was left as it is: it could not be read at "
                                      "start. This session's list was saved to \""_s;
        QByteArray firstBytes;
        for (int session = 1; session <= 2; ++session) {
            ErrorBoxCatcher catcher;
            std::optional<TForm1> window;
            window.emplace(path);
            QCOMPARE(catcher.boxes.size(), std::size_t(1));
            QCOMPARE(catcher.boxes[0].text, u"Cannot open file \""_s + path + u"\". "_s + reason + u'.');
            TForm1 &w = *window;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.Films().Count(), 3); // the sample rows
            w.Films().Add(u"2013.08.17 |  Сеанс "_s + QString::number(session) + kSpacer + u"opis: "_s);
            w.Films().SetChecked(0, true);
            const QByteArray sessionBytes = FilmListBytes(w.Films());

            QVERIFY2(w.close(), "the window stayed open");
            if (kind == u"missing") {
                QCOMPARE(catcher.boxes.size(), std::size_t(1));
                QVERIFY(ReadAll(path) == sessionBytes);
                return;
            }
            QCOMPARE(catcher.boxes.size(), std::size_t(2));
            QCOMPARE(catcher.boxes[1].text, notReplaced + (session == 1 ? beside : beside2) + u"\"."_s);
            QVERIFY(ReadAll(session == 1 ? beside : beside2) == sessionBytes);
            if (session == 1)
                firstBytes = sessionBytes;
        }
        actingAs.reset();
        QVERIFY2(ReadAll(beside) == firstBytes, "the second session replaced the first one's list");
        const struct stat after = Stat(path);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        if (kind == u"unreadable" || kind == u"own unreadable")
            QVERIFY(ReadAll(path) == oldBytes);
        QStringList names = Names(dir.path());
        names.removeAll(u"list.txt"_s);
        QCOMPARE(names, (QStringList{u"list-unsaved-2.txt"_s, u"list-unsaved.txt"_s}));
    }

    // A directory that may be written and entered but not listed still takes the list.
    void directoryThatCannotBeListedStillTakesTheList()
    {
        if (::geteuid() != 0)
            QSKIP("the test gives up root's rights, which only root has");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sub = dir.filePath(u"films"_s);
        QVERIFY(QDir().mkdir(sub));
        const QString path = sub + u"/list.txt"_s;
        QVERIFY(WriteAll(path, ListBytes(6, 1)));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0333), 0);
        FilmList list;
        list.Assign(MakeRows(3, 2));
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(SaveFilmList(list, path), QString());
        }
        QVERIFY(ReadAll(path) == FilmListBytes(list));
        QCOMPARE(Names(sub), QStringList{u"list.txt"_s});
    }

    // A FIFO put in the list's place while the program ran is not replaced by a file.
    void fifoAtCloseIsNotReplaced()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(60, 1);
        QVERIFY(WriteAll(path, oldBytes));
        const auto isFifo = [&] { return S_ISFIFO(Stat(path).st_mode); };
        CheckFailingClose(
            path, oldBytes, CannotCreate(path, u"Not a regular file"_s) + u'.',
            {.bring = [&] { return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
             .clear = [&] { return isFifo() && QFile::remove(path); },
             .oldFileIntact = isFifo});
    }

private:
    struct Fault {
        std::function<bool()> bring = [] { return true; }; // once the window is open
        std::function<bool()> clear;
        std::function<bool()> oldFileIntact = {}; // unset: list.txt still holds the old bytes
    };

    // Opens the window on the old file, changes the list, brings in the fault and closes:
    // the close fails with the message, the window stays open with its rows and the old
    // file is as it was. Once the fault is gone, a later close writes the list.
    // A message that ends in ". " is checked for its beginning and for a reason after it.
    void CheckFailingClose(const QString &path, const QByteArray &oldBytes, const QString &message, const Fault &fault)
    {
        std::optional<TForm1> window;
        {
            ErrorBoxCatcher catcher;
            window.emplace(path);
            QCOMPARE(catcher.boxes.size(), std::size_t(0));
        }
        TForm1 &w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        FilmList &films = w.Films();
        QCOMPARE(films.Count(), 60);
        films.Add(u"2013.08.17 |  Новый"_s + kSpacer + u"opis: "_s);
        films.SetChecked(1, true);
        const QStringList rows = Lines(films);
        const QByteArray newBytes = FilmListBytes(films);
        QVERIFY(newBytes != oldBytes);

        QVERIFY(fault.bring());
        {
            ErrorBoxCatcher catcher;
            QVERIFY2(!w.close(), "the window closed although the list could not be saved");
            QCOMPARE(catcher.boxes.size(), std::size_t(1));
            const ErrorBoxCatcher::Box &box = catcher.boxes[0];
            QCOMPARE(box.caption, u"Список фильмов"_s);
            QCOMPARE(box.icon, QMessageBox::Critical);
            if (message.endsWith(u". "))
                QVERIFY2(box.text.startsWith(message) && box.text.size() > message.size() + 1, qPrintable(box.text));
            else
                QCOMPARE(box.text, message);
        }
        QVERIFY(w.isVisible());
        QCOMPARE(Lines(films), rows);
        QVERIFY(films.Checked(1));
        if (fault.oldFileIntact)
            QVERIFY2(fault.oldFileIntact(), "the old file was changed");
        else
            QVERIFY2(ReadAll(path) == oldBytes, "the old file was changed");

        QVERIFY(fault.clear());
        {
            ErrorBoxCatcher catcher;
            QVERIFY(w.close());
            QCOMPARE(catcher.boxes.size(), std::size_t(0));
        }
        QVERIFY(ReadAll(path) == newBytes);
    }
};

int main(int argc, char *argv[])
{
    if (const QByteArray path = qgetenv(kChildVariable); !path.isEmpty())
        return SaveChild(QString::fromLocal8Bit(path));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSaveFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefaults.moc"
