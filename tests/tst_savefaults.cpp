// Saving never destroys the list on disk: not when the program is killed in the middle of
// it, not when the disk is full or the file cannot be replaced. Each failure shows its
// message, keeps the window open and leaves the old file as it was.

#include "Unit1.h"
#include "errorboxcatcher.h"
#include "filmlist.h"
#include "listfile.h"
#include "mainwindow.h"
#include "messages.h"
#include "testfiles.h"
#include "testlists.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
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
// set: the child reads the list first and saves as the window's close does: beside a
// list that is to stay as it is (one a NUL cut short, one that could not be read)
constexpr char kChildBesideVariable[] = "FILMS_SAVE_BESIDE";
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

// What the close writes of mine merged with theirs, both gone apart from base.
QByteArray Merged(const QByteArray &base, const QByteArray &mine, const QByteArray &theirs)
{
    FilmList b;
    FilmList m;
    FilmList t;
    if (!base.isEmpty())
        (void)LoadFilmListFromBytes(b, base);
    (void)LoadFilmListFromBytes(m, mine);
    (void)LoadFilmListFromBytes(t, theirs);
    FilmList merged;
    merged.Assign(Merge(BaseOf(b.Lines()), m.Lines(), m.InOrder(), t.Lines()).lines, true);
    return FilmListBytes(merged);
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
    QString error;
    if (qEnvironmentVariableIsSet(kChildBesideVariable)) {
        ListFile file(path);
        FilmList loaded;
        const QByteArray said = "loaded: " + Messages::Loaded(path, file.Load(loaded)).toUtf8() + '\n';
        Say(said.constData());
        Say("saving\n");
        const ListFile::Saved saved = file.Save(list);
        error = saved.done ? QString() : Messages::Saved(path, saved);
    } else {
        Say("saving\n");
        error = Messages::Error(SaveFilmList(list, path));
    }
    const QByteArray failed = QByteArray("failed: ") + error.toUtf8() + '\n';
    Say(error.isEmpty() ? "saved\n" : failed.constData());
    return error.isEmpty() ? 0 : 1;
}

// What a child that saves is given besides its path.
struct ChildSetting {
    int rows = kNewRows;
    QByteArray faults = {}; // FILMS_FAULT for the preloaded fault shim; none: no shim
    QString log = {};       // FILMS_FAULT_LOG: where the shim writes the calls it saw
    bool beside = false;    // the list is one to leave in place: the save goes beside it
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
        if (setting.beside)
            env.insert(QString::fromLatin1(kChildBesideVariable), u"1"_s);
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
    // What became of a child that did not say what was waited for.
    [[nodiscard]] QString Why() const
    {
        return u"the child said \""_s + QString::fromUtf8(said_) + u"\"; "_s + process_.errorString()
               + u", exit code "_s + QString::number(process_.exitCode());
    }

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

// A write to path that the system stopped with error: the words first, then the file and why.
QString WriteError(const QString &path, int error)
{
    return u"Stream write error in file \""_s + QDir::toNativeSeparators(path) + u"\". "_s + SystemText(error);
}

// Every name in a directory but "." and "..", sorted.
QStringList Names(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat Stat(const QString &path)
{
    struct stat st{};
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

// A tool's exit code, its chatter dropped; -1 when it did not run.
int Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// A FAT file system of 64 MB in an image in folder, mounted through FUSE at folder/fat:
// no chmod, no chown, no links, no unnamed files, no rename that replaces nothing.
class FatMount
{
public:
    explicit FatMount(const QString &folder)
        : image_(folder + u"/fat.img"_s)
        , path_(folder + u"/fat"_s)
    {
        const QString mkfs = QStandardPaths::findExecutable(u"mkfs.vfat"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        if (QStandardPaths::findExecutable(u"fusefat"_s).isEmpty() || mkfs.isEmpty()) {
            why_ = u"fusefat and mkfs.vfat are not installed (scripts/install-deps.sh installs them)"_s;
            return;
        }
        QFile file(image_);
        if (!QDir().mkdir(path_) || !file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20)
            || Run(mkfs, {image_}) != 0) {
            why_ = u"cannot make a FAT image in "_s + folder;
            return;
        }
        mounted_ = Run(u"fusefat"_s, {u"-o"_s, u"rw+"_s, image_, path_}) == 0;
        if (!mounted_)
            why_ = u"cannot mount through FUSE here"_s;
    }
    ~FatMount()
    {
        // fusermount3 is fuse3's (Debian 13), fusermount fuse's (Debian 12)
        if (mounted_)
            Run(QStandardPaths::findExecutable(u"fusermount3"_s).isEmpty() ? u"fusermount"_s : u"fusermount3"_s,
                {u"-u"_s, u"-z"_s, path_});
    }
    FatMount(const FatMount &) = delete;
    FatMount &operator=(const FatMount &) = delete;

    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] const QString &Why() const { return why_; }
    [[nodiscard]] const QString &Path() const { return path_; }

private:
    QString image_;
    QString path_;
    QString why_;
    bool mounted_ = false;
};

// A new folder for a list: a temporary one, or a FAT file system mounted in one.
class ListFolder
{
public:
    explicit ListFolder(bool onFat)
    {
        if (onFat && top_.isValid())
            fat_.emplace(top_.path());
    }

    [[nodiscard]] bool Valid() const { return top_.isValid(); }
    // Why the FAT file system is not there, or an empty string.
    [[nodiscard]] QString WhyNot() const { return fat_ && !fat_->Mounted() ? fat_->Why() : QString(); }
    [[nodiscard]] QDir Dir() const { return QDir(fat_ ? fat_->Path() : top_.path()); }

private:
    QTemporaryDir top_;
    std::optional<FatMount> fat_;
};

// What a save that replaces the list left of it: list.txt. Where the file system renames
// over no file, the old list went aside first, and a kill before it was removed leaves it
// there, whole (taken away here, so that every save starts alike); a kill before the new
// one took its name leaves only that, and the old list is what there is.
QByteArray ReplacedList(const QDir &dir, const QString &path, const QByteArray &oldBytes)
{
    const QStringList aside = dir.entryList({u".list.txt.films-old-*"_s}, QDir::Files | QDir::Hidden);
    if (aside.isEmpty())
        return ReadAll(path);
    const QByteArray old = ReadAll(dir.filePath(aside[0]));
    if (aside.size() > 1 || old != oldBytes || !QFile::remove(dir.filePath(aside[0])))
        return "the old list aside is not one whole file: " + aside.join(u' ').toUtf8();
    return QFileInfo::exists(path) ? ReadAll(path) : old;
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

// What the tests start from, as macros so that a folder or a file that cannot be made
// ends the test itself. A new temporary folder dir:
#define TEMPORARY_FOLDER(dir)                                                                                          \
    QTemporaryDir dir;                                                                                                 \
    QVERIFY(dir.isValid())

// ... with list.txt in it at path, holding bytes:
#define LIST_IN_FOLDER(dir, path, bytes)                                                                               \
    TEMPORARY_FOLDER(dir);                                                                                             \
    const QString path = dir.filePath(u"list.txt"_s);                                                                  \
    QVERIFY(WriteAll(path, bytes))

// ... or with list.txt one folder down, in its folder sub named "films":
#define LIST_IN_SUBFOLDER(dir, sub, path, bytes)                                                                       \
    TEMPORARY_FOLDER(dir);                                                                                             \
    const QString sub = dir.filePath(u"films"_s);                                                                      \
    QVERIFY(QDir().mkdir(sub));                                                                                        \
    const QString path = sub + u"/list.txt"_s;                                                                         \
    QVERIFY(WriteAll(path, bytes))

class TestSaveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The child is killed at random moments while it saves; each time list.txt is whole,
    // the old file or the new one byte for byte, and the new one once the save returned.
    // Also where the new file has a name from the start, as on FAT, NFS or CIFS. A save
    // beside the list leaves the list as it is and beside it nothing or the whole file,
    // never an empty or a partial one.
    void killedSaveLeavesTheOldOrTheNewFile_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("onFat");
        QTest::newRow("unnamed new file where the file system has them") << QByteArray() << false << false;
        QTest::newRow("named new file") << QByteArray("notmpfile") << false << false;
        QTest::newRow("beside the list, unnamed new file") << QByteArray() << true << false;
        QTest::newRow("beside the list, named new file") << QByteArray("notmpfile") << true << false;
        // no links, no rename that replaces nothing: the name is looked at, then taken
        QTest::newRow("beside the list on FAT through FUSE") << QByteArray() << true << true;
        // and from Debian 13 on no rename over a file: the old list goes aside first
        QTest::newRow("the list on FAT through FUSE") << QByteArray() << false << true;
    }
    void killedSaveLeavesTheOldOrTheNewFile()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, beside);
        QFETCH(bool, onFat);
        const ChildSetting setting{.rows = kNewRows, .faults = faults, .beside = beside};
        const ListFolder folder(onFat);
        QVERIFY(folder.Valid());
        if (!folder.WhyNot().isEmpty())
            QSKIP(qPrintable(folder.WhyNot()));
        const QDir dir = folder.Dir();
        const QString path = dir.filePath(u"list.txt"_s);
        // a NUL cuts the old list short: what follows may be films, so it stays as it is
        const QByteArray oldBytes = ListBytes(kOldRows, 1) + (beside ? QByteArray("\0films?\r\n", 10) : QByteArray());
        const QByteArray newBytes = ListBytes(kNewRows, 2);
        // the old list again, as a new file (fusefat truncates no file)
        const auto putBack
            = [&] { return (!QFileInfo::exists(path) || QFile::remove(path)) && WriteAll(path, oldBytes); };
        // What the save left: list.txt, or, beside it, the one file it wrote there, taken
        // away so that every save starts alike; list.txt itself is never replaced then.
        const auto outcome = [&]() -> QByteArray {
            if (!beside)
                return ReplacedList(dir, path, oldBytes);
            const QStringList written = QDir(dir.path()).entryList({u"list-unsaved*"_s}, QDir::Files | QDir::Hidden);
            if (ReadAll(path) != oldBytes || written.size() > 1)
                return "list.txt replaced or more than one file beside it: " + written.join(u' ').toUtf8();
            if (written.isEmpty())
                return oldBytes;
            const QByteArray bytes = ReadAll(dir.filePath(written[0]));
            return QFile::remove(dir.filePath(written[0])) ? bytes : QByteArray("cannot remove the file beside");
        };

        // how long a save takes here, from the child's word to its word that it is done
        qint64 saveNs = 0;
        for (int i = 0; i < 3; ++i) {
            if (ReadAll(path) != oldBytes)
                QVERIFY(putBack());
            SavingChild child(path, setting);
            QVERIFY2(child.WaitFor("saving\n"), qPrintable(child.Why()));
            QElapsedTimer clock;
            clock.start();
            QVERIFY2(child.WaitFor("saved\n"), qPrintable(child.Why()));
            saveNs = qMax(saveNs, clock.nsecsElapsed());
            child.Finish();
            QVERIFY(child.EndedWell());
            QVERIFY(outcome() == newBytes);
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
                QVERIFY(putBack());
            SavingChild child(path, setting);
            QVERIFY2(child.WaitFor("saving\n"), qPrintable(child.Why()));
            std::this_thread::sleep_for(std::chrono::nanoseconds(random.bounded(windowNs)));
            child.Kill();
            const bool done = child.Finish().contains("saved\n");
            beforeDone += !done;

            const QByteArray now = outcome();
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
        QCOMPARE(SaveFilmList(list, path), FileError());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"list.txt"_s});
        // without both outcomes the kills missed the save and proved nothing
        QVERIFY2(keptOld > 0 && tookNew > 0, "no kill fell inside the save");
    }

    // A full disk: a small tmpfs that holds the old file but not the new one beside it.
    void fullDiskKeepsTheOldFile()
    {
        TEMPORARY_FOLDER(mountPoint);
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
        CheckFailingClose(path, oldBytes, WriteError(path, ENOSPC) + u'.',
                          {.clear = [&] { return QFile::remove(other); }});
    }

    // The same through a limit on the size of files a process may write (where no tmpfs can
    // be mounted, as in a container, this is the full disk the program meets).
    void fileSizeLimitKeepsTheOldFile()
    {
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);

        FileSizeLimit limit;
        // the new list is longer than the old one
        CheckFailingClose(path, oldBytes, WriteError(path, EFBIG) + u'.',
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
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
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
            const FileError error = SaveFilmList(list, path);
            QVERIFY(limit.Lift());
            QVERIFY2(error.kind == FileError::Kind::WriteFailed,
                     qPrintable(QString::number(at) + u": "_s + QString::number(int(error.kind))));
            QVERIFY2(ReadAll(path) == oldBytes,
                     qPrintable(u"the old file was changed by a stop at "_s + QString::number(at)));
        }
        QVERIFY(limit.Set(newBytes.size()));
        QCOMPARE(SaveFilmList(list, path), FileError());
        QVERIFY(limit.Lift());
        QVERIFY(ReadAll(path) == newBytes);
        qInfo("%lld stops tried in a file of %lld bytes", qlonglong(stops.size()), qlonglong(newBytes.size()));
    }

    // The list's directory was replaced by a file while the program ran.
    void pathThatIsNoDirectoryKeepsTheOldFile()
    {
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_SUBFOLDER(dir, sub, path, oldBytes);
        const QString moved = dir.filePath(u"films.moved"_s);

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
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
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
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);

        SavingChild child(path, {.rows = 80, .faults = faults});
        const QByteArray said = child.Finish();
        // the fault's number, as "fsync=5" names it
        const int error = faults.split(',').constFirst().split('=').constLast().toInt();
        const QByteArray failed = "failed: " + WriteError(path, error).toUtf8() + '\n';
        QVERIFY2(said.contains(failed), said.constData());
        QVERIFY2(ReadAll(path) == (replaced ? ListBytes(80, 2) : oldBytes), "list.txt is not the file it must be");
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
    }

    // A read that fails part-way through the list: the start says where and why, the list
    // stays as it is, and the session goes beside it. A list within the megabyte read
    // before the fault is read whole and replaced.
    void readFailingPartWayKeepsTheList_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("fails");
        QTest::newRow("list of over a megabyte") << 450 << true;
        QTest::newRow("list within the first megabyte") << 60 << false;
    }
    void readFailingPartWayKeepsTheList()
    {
        QFETCH(int, rows);
        QFETCH(bool, fails);
        const QByteArray oldBytes = ListBytes(rows, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);

        SavingChild child(path, {.rows = 80, .faults = "read=5", .beside = true});
        const QByteArray said = child.Finish();
        QVERIFY2(child.EndedWell() && said.endsWith("saved\n"), said.constData());
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        if (!fails) {
            QVERIFY2(said.startsWith("loaded: \n"), said.constData());
            QVERIFY(ReadAll(path) == ListBytes(80, 2));
            QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
            return;
        }
        const QByteArray why = "reading it failed at offset 1048576: " + SystemText(EIO).toUtf8();
        const QByteArray start = "loaded: The list file \"" + QFile::encodeName(path) + "\" will be left as it is: "
                                 + why + ". This session's list will be saved beside it.\n";
        QVERIFY2(said.startsWith(start), said.constData());
        QVERIFY2(ReadAll(path) == oldBytes, "the list was replaced by what was read of it");
        QVERIFY(ReadAll(beside) == ListBytes(80, 2));
        QCOMPARE(Names(dir.path()), (QStringList{u"list-unsaved.txt"_s, u"list.txt"_s}));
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
        LIST_IN_FOLDER(dir, path, ListBytes(60, 1));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0); // the new file is made 0600
        const QString log = dir.filePath(u"calls"_s);

        SavingChild child(path, {.rows = 80, .faults = faults, .log = log});
        const QByteArray said = child.Finish();
        QVERIFY2(child.EndedWell() && said.contains("saved\n"), said.constData());
        QVERIFY(ReadAll(path) == ListBytes(80, 2));
        QCOMPARE(ReadAll(log), QByteArray("fchmod\nfsync\nclose\nrename\ndirsync\n"));
        QCOMPARE(Stat(path).st_mode & 07777, mode_t(0640));
    }

    // A file system that renames over no file (fusefat from Debian 13 on says "File
    // exists"): the old list goes aside, the new one takes its name, the old one goes, all
    // before the directory's sync. Where the new one cannot take the name, the old one is
    // back in its place, and nothing is left beside it either way.
    void renameRefusedOverTheListGoesAside_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QByteArray>("calls");
        QTest::newRow("unnamed new file") << QByteArray("renameover") << QByteArray("saved\n")
                                          << QByteArray("fchmod\nfsync\nclose\nrename\nrename\nrename\ndirsync\n");
        QTest::newRow("named new file") << QByteArray("renameover,notmpfile") << QByteArray("saved\n")
                                        << QByteArray("fchmod\nfsync\nclose\nrename\nrename\nrename\ndirsync\n");
        QTest::newRow("the new file cannot take the name")
            << QByteArray("renameover,renamenew=5")
            << QByteArray("failed: Cannot create file \"%1\". ") + SystemText(EIO).toUtf8() + '\n'
            << QByteArray("fchmod\nfsync\nclose\nrename\nrename\nrename\nrename\n");
    }
    void renameRefusedOverTheListGoesAside()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QByteArray, said);
        QFETCH(QByteArray, calls);
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const QString log = dir.filePath(u"calls"_s);

        SavingChild child(path, {.rows = 80, .faults = faults, .log = log});
        const QByteArray out = child.Finish();
        QVERIFY2(out.endsWith(said.replace("%1", QFile::encodeName(path))), out.constData());
        QVERIFY(ReadAll(path) == (said == "saved\n" ? ListBytes(80, 2) : oldBytes));
        QCOMPARE(Stat(path).st_mode & 07777, mode_t(0640));
        QCOMPARE(ReadAll(log), calls);
        QVERIFY(QFile::remove(log));
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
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
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
        if (!named && !HasUnnamedFiles(dir.path()))
            QSKIP("the file system of the temporary directory has no unnamed files");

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
        QCOMPARE(SaveFilmList(list, path), FileError());
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
        QVERIFY(ReadAll(path) == ListBytes(80, 2));
    }

    // What the next save removes: ".list.txt.films-new-" and eight letters or digits, a
    // regular file of this user that no save under way holds. Every name a user gives a
    // copy (the six letters of mixed case of older saves' files among them), a link, a
    // directory, another save's file, another user's file and every near miss stay.
    void nextSaveRemovesOnlyLeftoversOfSaves()
    {
        LIST_IN_FOLDER(dir, path, ListBytes(60, 1));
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
        QCOMPARE(SaveFilmList(list, path), FileError());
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
        LIST_IN_FOLDER(dir, path, ListBytes(60, 1));
        const QByteArray bytes = QFile::encodeName(path);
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
        QCOMPARE(SaveFilmList(list, path), FileError());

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
        LIST_IN_FOLDER(dir, path, ListBytes(6, 1));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        const QByteArray bytes = QFile::encodeName(path);
        QCOMPARE(::chown(bytes.constData(), kNobody, kNogroup), 0);
        if (::setxattr(bytes.constData(), "security.films", "label", 5, 0) != 0
            || ::setxattr(bytes.constData(), "user.films", "kept", 4, 0) != 0)
            QSKIP(qPrintable(u"cannot label a file here: "_s + SystemText(errno)));
        FilmList list;
        list.Assign(MakeRows(3, 2));
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(SaveFilmList(list, path), FileError());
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
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777)));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 4242, 4343), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);

        FilmList list;
        ListFile file(path);
        ListFile::Saved saved;
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(file.Load(list), LoadReport());
            list.SetChecked(1, !list.Checked(1));
            saved = file.Save(list);
        }
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep, (KeepReason{KeepReason::Kind::AttributesNotKept, -1, 0,
                                         u"owner 4242, group 4343: "_s + SystemText(EPERM)}));
        QCOMPARE(saved.beside, beside);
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
        QTest::addColumn<bool>("asRoot");
        QTest::newRow("read-only directory") << 0555 << 0666 << false;
        QTest::newRow("read-only file") << 0777 << 0444 << false;
        // root may write to anything, but a list without a write bit is read-only for everyone
        QTest::newRow("read-only file, as root") << 0777 << 0444 << true;
    }
    void cannotCreateGivesTheSystemsReason()
    {
        QFETCH(int, directoryMode);
        QFETCH(int, fileMode);
        QFETCH(bool, asRoot);
        if (::geteuid() != 0)
            QSKIP("the test gives up root's rights, which only root has");
        const QByteArray oldBytes = ListBytes(6, 1);
        LIST_IN_SUBFOLDER(dir, sub, path, oldBytes);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), mode_t(directoryMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);

        FilmList list;
        list.Assign(MakeRows(3, 2));
        FileError error;
        if (asRoot) {
            error = SaveFilmList(list, path);
        } else {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            error = SaveFilmList(list, path);
        }
        QCOMPARE(error, (FileError{FileError::Kind::CannotCreate, path, SystemText(EACCES)}));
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
        TEMPORARY_FOLDER(dir);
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
            std::optional<TestWindow> window;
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
        LIST_IN_SUBFOLDER(dir, sub, path, ListBytes(6, 1));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup), 0);
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0333), 0);
        FilmList list;
        list.Assign(MakeRows(3, 2));
        {
            const ActingAs nobody(kNobody, kNogroup);
            QVERIFY(nobody.Ok());
            QCOMPARE(SaveFilmList(list, path), FileError());
        }
        QVERIFY(ReadAll(path) == FilmListBytes(list));
        QCOMPARE(Names(sub), QStringList{u"list.txt"_s});
    }

    // A FIFO put in the list's place while the program ran is not replaced by a file.
    void fifoAtCloseIsNotReplaced()
    {
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
        const auto isFifo = [&] { return S_ISFIFO(Stat(path).st_mode); };
        CheckFailingClose(
            path, oldBytes, CannotCreate(path, u"Not a regular file"_s) + u'.',
            {.bring = [&] { return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; },
             .clear = [&] { return isFifo() && QFile::remove(path); },
             .oldFileIntact = isFifo});
    }

    // A list put in the list's place while the window is open, or written over there, is
    // merged with the session at the close, with no box: so is one rewritten in place to the
    // same size with its times put back (touch -r, cp -p, a backup tool), soon after its last
    // change or long after it, and on FAT, whose times come in steps of two seconds.
    void listChangedOnTheDiskIsMerged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("onFat");
        QTest::newRow("no list at start, a backup copied in") << u"copied in"_s << false;
        QTest::newRow("written over in place") << u"written over"_s << false;
        QTest::newRow("another file renamed into its place") << u"renamed"_s << false;
        QTest::newRow("same size in place, times put back") << u"same size"_s << false;
        // the stamp alone tells this one: the change time moved on
        QTest::newRow("same size in place, times put back, long after its last change")
            << u"same size, settled"_s << false;
        QTest::newRow("same size in place on FAT through FUSE") << u"same size"_s << true;
    }
    void listChangedOnTheDiskIsMerged()
    {
        QFETCH(QString, change);
        QFETCH(bool, onFat);
        const ListFolder folder(onFat);
        QVERIFY(folder.Valid());
        if (!folder.WhyNot().isEmpty())
            QSKIP(qPrintable(folder.WhyNot()));
        const QDir dir = folder.Dir();
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray original = ListBytes(60, 1);
        QByteArray backup = ListBytes(60, 3);
        if (change.startsWith(u"same size")) {
            backup = original;
            backup[0] = backup[0] == '1' ? '0' : '1'; // the first film's mark, flipped
        }
        if (change != u"copied in")
            QVERIFY(WriteAll(path, original));
        if (change == u"same size, settled")
            QTest::qSleep(1500); // the file's last change is well before the start
        const struct stat read = Stat(path);
        ErrorBoxCatcher catcher;
        std::optional<TestWindow> window;
        window.emplace(path);
        const std::size_t atStart = catcher.boxes.size();
        QCOMPARE(atStart, std::size_t(change == u"copied in" ? 1 : 0));
        window->Films().SetChecked(1, !window->Films().Checked(1));
        const QByteArray expected
            = Merged(change == u"copied in" ? QByteArray() : original, FilmListBytes(window->Films()), backup);

        if (change == u"renamed") {
            QVERIFY(WriteAll(path + u".new"_s, backup));
            QVERIFY(QFile::remove(path) && QFile::rename(path + u".new"_s, path));
        } else if (change.startsWith(u"same size")) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC); // not truncated
            QVERIFY(fd >= 0);
            const bool written = ::pwrite(fd, backup.constData(), std::size_t(backup.size()), 0) == backup.size();
            QCOMPARE(::close(fd), 0);
            QVERIFY(written);
            const timespec times[2] = {read.st_atim, read.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            const struct stat now = Stat(path);
            QVERIFY(now.st_ino == read.st_ino && now.st_size == read.st_size
                    && now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec);
        } else {
            QVERIFY(WriteAll(path, backup)); // the same file, truncated and written
        }
        QVERIFY2(window->close(), "the window stayed open");
        QCOMPARE(catcher.boxes.size(), atStart);
        QVERIFY2(ReadAll(path) == expected, "the list is not the merge of both");
        QStringList names = Names(dir.path());
        names.removeAll(u"fat.img"_s);
        QCOMPARE(names, QStringList{u"list.txt"_s});
    }

    // Two windows on one list through a bind mount of its folder: the second close finds
    // the first one's save and merges with it.
    void secondWindowThroughABindMountKeepsTheFirstsSave()
    {
        TEMPORARY_FOLDER(dir);
        TEMPORARY_FOLDER(other);
        if (::mount(QFile::encodeName(dir.path()).constData(), QFile::encodeName(other.path()).constData(), nullptr,
                    MS_BIND, nullptr)
            != 0)
            QSKIP(qPrintable(u"cannot bind-mount a folder here: "_s + SystemText(errno)));
        const Undo unmount([&] { ::umount2(QFile::encodeName(other.path()).constData(), MNT_DETACH); });
        const QString path = dir.filePath(u"list.txt"_s);
        const QString sameList = other.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, ListBytes(60, 1)));

        ErrorBoxCatcher catcher;
        std::optional<TestWindow> first;
        std::optional<TestWindow> second;
        first.emplace(path);
        second.emplace(sameList);
        first->Films().SetChecked(0, true);
        second->Films().SetChecked(1, true);
        const QByteArray firstBytes = FilmListBytes(first->Films());
        const QByteArray secondBytes = FilmListBytes(second->Films());
        QVERIFY(first->close());
        QCOMPARE(catcher.boxes.size(), std::size_t(0));
        const QByteArray before = ListBytes(60, 1);
        QVERIFY(second->close());
        QCOMPARE(catcher.boxes.size(), std::size_t(0));
        QVERIFY2(ReadAll(path) == Merged(before, secondBytes, firstBytes), "the last close lost the first one's ticks");
    }

    // A symbolic link stays a link: the file it leads to is written, made where it is not
    // there yet; where its folder is missing (a drive taken away) the close says it cannot
    // create the file and the window stays, until the folder is back.
    void linkStaysALink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a list") << u"list"_s;
        QTest::newRow("relative links, one to the other, to a list") << u"chain"_s;
        QTest::newRow("link to a file not made yet") << u"no file"_s;
        QTest::newRow("link into a folder that is not there") << u"no folder"_s;
    }
    void linkStaysALink()
    {
        QFETCH(QString, kind);
        TEMPORARY_FOLDER(dir);
        const QString drive = dir.filePath(u"drive"_s);
        const QString target = drive + u"/films.txt"_s;
        const QString path = dir.filePath(u"list.txt"_s);
        if (kind != u"no folder")
            QVERIFY(QDir().mkdir(drive));
        if (kind == u"list" || kind == u"chain")
            QVERIFY(WriteAll(target, ListBytes(60, 1)));
        if (kind == u"chain") {
            QVERIFY(QFile::link(u"drive/films.txt"_s, dir.filePath(u"middle"_s)));
            QCOMPARE(::symlink("middle", QFile::encodeName(path).constData()), 0);
        } else {
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        }
        const QByteArray linkText = QFile::symLinkTarget(path).toUtf8();

        ErrorBoxCatcher catcher;
        std::optional<TestWindow> window;
        window.emplace(path);
        const std::size_t atStart = catcher.boxes.size();
        window->Films().SetChecked(0, !window->Films().Checked(0));
        const QByteArray sessionBytes = FilmListBytes(window->Films());
        if (kind == u"no folder") {
            QVERIFY2(!window->close(), "the window closed although the list could not be saved");
            // the drive holds no file beside the list: the user's own folder does
            QCOMPARE(catcher.boxes.back().text, CannotCreate(path, SystemText(ENOENT))
                                                    + u". This session's list was saved to \""_s + QDir::homePath()
                                                    + u"/list-unsaved.txt\"."_s);
            QVERIFY(ReadAll(QDir::homePath() + u"/list-unsaved.txt"_s) == sessionBytes);
            QVERIFY(QFile::remove(QDir::homePath() + u"/list-unsaved.txt"_s));
            QVERIFY(S_ISLNK(Stat(path).st_mode));
            QVERIFY(QDir().mkdir(drive)); // the drive is back
        }
        QVERIFY2(window->close(), "the window stayed open");
        QCOMPARE(catcher.boxes.size(), atStart + (kind == u"no folder" ? 1 : 0));
        QVERIFY2(S_ISLNK(Stat(path).st_mode), "the link was replaced by a file");
        QCOMPARE(QFile::symLinkTarget(path).toUtf8(), linkText);
        QVERIFY(ReadAll(target) == sessionBytes);
        QCOMPARE(Names(drive), QStringList{u"films.txt"_s});
    }

    // A close that cannot write the list writes the session beside it and the window
    // stays. A second close that fails again ends the program when the list is still what
    // went beside and that file is still there as written; else the session goes beside
    // once more, under the next free name, and the window stays. The road out of the
    // program (a signal, the session's end) writes no second copy of a session that is
    // beside the list already, and names that copy.
    void secondFailedCloseEndsOnlyWhenTheSessionIsSafe_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<bool>("closes");
        QTest::newRow("nothing changed") << u"nothing"_s << false << true;
        QTest::newRow("a film ticked") << u"tick"_s << false << false;
        QTest::newRow("a film ticked and unticked again") << u"tick twice"_s << false << true;
        QTest::newRow("the file beside removed") << u"remove"_s << false << false;
        QTest::newRow("the file beside written over") << u"overwrite"_s << false << false;
        QTest::newRow("at the end, nothing changed") << u"nothing"_s << true << true;
        QTest::newRow("at the end, a film ticked") << u"tick"_s << true << false;
    }
    void secondFailedCloseEndsOnlyWhenTheSessionIsSafe()
    {
        QFETCH(QString, between);
        QFETCH(bool, atEnd);
        QFETCH(bool, closes);
        LIST_IN_FOLDER(dir, path, ListBytes(6, 1));
        std::optional<TestWindow> window;
        OpenShown(window, path);
        QVERIFY(window);
        TForm1 &w = *window;
        w.Films().SetChecked(2, !w.Films().Checked(2));
        QVERIFY(QFile::remove(path) && QDir().mkdir(path)); // nothing can be written there, even as root
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        const QString cannot = CannotCreate(path, SystemText(EISDIR));
        {
            ErrorBoxCatcher catcher;
            QVERIFY(!w.close());
            QCOMPARE(catcher.boxes.size(), std::size_t(1));
            QCOMPARE(catcher.boxes[0].text, cannot + u". This session's list was saved to \""_s + beside + u"\"."_s);
        }
        QVERIFY(ReadAll(beside) == FilmListBytes(w.Films()));

        if (between.startsWith(u"tick"))
            w.Films().SetChecked(0, !w.Films().Checked(0));
        if (between == u"tick twice")
            w.Films().SetChecked(0, !w.Films().Checked(0));
        if (between == u"remove")
            QVERIFY(QFile::remove(beside));
        if (between == u"overwrite")
            QVERIFY(WriteAll(beside, "the user's own notes\r\n"));
        const QByteArray sessionBytes = FilmListBytes(w.Films());
        ErrorBoxCatcher catcher;
        if (atEnd) {
            QVERIFY(w.FormClose(ListFile::Road::End));
            const QString where = closes ? beside : dir.filePath(u"list-unsaved-2.txt"_s);
            QCOMPARE(catcher.boxes.size(), std::size_t(1));
            QCOMPARE(catcher.boxes[0].text,
                     u"The list file \""_s + path + u"\" was left as it is: it cannot be replaced: "_s
                         + SystemText(EISDIR) + u". This session's list was saved to \""_s + where + u"\"."_s);
            QVERIFY(ReadAll(where) == sessionBytes);
            QCOMPARE(Names(dir.path()).size(), closes ? 2 : 3);
            return;
        }
        QCOMPARE(w.close(), closes);
        if (closes) {
            QCOMPARE(catcher.boxes.size(), std::size_t(0));
            QVERIFY(ReadAll(beside) == sessionBytes);
            QCOMPARE(Names(dir.path()), (QStringList{u"list-unsaved.txt"_s, u"list.txt"_s}));
            return;
        }
        // a new name: the one the first close took may be the user's now
        const QString next = between == u"remove" ? beside : dir.filePath(u"list-unsaved-2.txt"_s);
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, cannot + u". This session's list was saved to \""_s + next + u"\"."_s);
        QVERIFY(ReadAll(next) == sessionBytes);
        if (between == u"overwrite")
            QVERIFY(ReadAll(beside) == "the user's own notes\r\n");
        QVERIFY(w.isVisible());
    }

    // On the road out of the program (a session's end, a signal, a lost display) a list
    // that cannot be replaced is written beside, and where the list's folder takes no file,
    // in the user's own folder; the box says why and where.
    void endOfSessionWritesBesideWhatCannotBeReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("inHome");
        QTest::newRow("read-only list, as root") << u"read-only list"_s << SystemText(EACCES) << false;
        QTest::newRow("read-only folder, as its owner") << u"read-only folder"_s << SystemText(EACCES) << true;
        QTest::newRow("a directory in its place") << u"directory"_s << SystemText(EISDIR) << false;
    }
    void endOfSessionWritesBesideWhatCannotBeReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        QFETCH(bool, inHome);
        if (::geteuid() != 0)
            QSKIP("root's rights decide what is read-only here");
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_SUBFOLDER(dir, sub, path, oldBytes);
        TEMPORARY_FOLDER(home);
        const QByteArray homeBefore = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const Undo homeBack([&] { qputenv("HOME", homeBefore); });
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        std::optional<ActingAs> actingAs;
        if (kind == u"read-only folder") {
            QCOMPARE(::chown(QFile::encodeName(sub).constData(), kNobody, kNogroup), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNogroup), 0);
            QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), kNobody, kNogroup), 0);
            QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0555), 0);
        }

        ErrorBoxCatcher catcher;
        std::optional<TestWindow> window;
        if (kind == u"read-only folder") {
            actingAs.emplace(kNobody, kNogroup);
            QVERIFY(actingAs->Ok());
        }
        window.emplace(path);
        QCOMPARE(catcher.boxes.size(), std::size_t(0));
        window->Films().SetChecked(0, !window->Films().Checked(0));
        const QByteArray sessionBytes = FilmListBytes(window->Films());
        if (kind == u"read-only list") {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        } else if (kind == u"directory") {
            QVERIFY(QFile::remove(path) && QDir().mkdir(path));
        }
        QVERIFY2(window->FormClose(ListFile::Road::End), "the session's list was not written");
        const QString beside = (inHome ? home.path() : sub) + u"/list-unsaved.txt"_s;
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QCOMPARE(catcher.boxes[0].text, u"The list file \""_s + path
                                            + u"\" was left as it is: it cannot be replaced: "_s + why
                                            + u". This session's list was saved to \""_s + beside + u"\"."_s);
        QVERIFY(ReadAll(beside) == sessionBytes);
        actingAs.reset();
        if (kind != u"directory")
            QVERIFY(ReadAll(path) == oldBytes);
    }

    // A file system without chmod and chown (FAT through FUSE, ENOSYS): a list whose owner
    // and mode the new file has already is saved, and one whose mode it cannot hold too.
    void attributesTheFileSystemCannotHoldDoNotStopTheSave_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("fchmod: ENOSYS") << QByteArray("fchmod=38") << QByteArray("saved\n");
        QTest::newRow("fchmod: ENOTSUP") << QByteArray("fchmod=95") << QByteArray("saved\n");
        QTest::newRow("fchmod: EPERM is no such case")
            << QByteArray("fchmod=1")
            << QByteArray("failed: Cannot create file \"%1\". mode 0640: ") + SystemText(EPERM).toUtf8() + '\n';
    }
    void attributesTheFileSystemCannotHoldDoNotStopTheSave()
    {
        QFETCH(QByteArray, faults);
        QFETCH(QByteArray, said);
        const QByteArray oldBytes = ListBytes(60, 1);
        LIST_IN_FOLDER(dir, path, oldBytes);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        SavingChild child(path, {.rows = 80, .faults = faults});
        const QByteArray out = child.Finish();
        QVERIFY2(out.endsWith(said.replace("%1", QFile::encodeName(path))), out.constData());
        QVERIFY(ReadAll(path) == (said == "saved\n" ? ListBytes(80, 2) : oldBytes));
        QCOMPARE(Names(dir.path()), QStringList{u"list.txt"_s});
    }

    // A real FAT file system through FUSE, which has neither chmod nor links nor unnamed
    // files: the close saves the list, and a list changed meanwhile is kept, the session
    // going beside it; SIGTERM's save is the same save.
    void fatFileSystemTakesTheList()
    {
        TEMPORARY_FOLDER(dir);
        const FatMount fat(dir.path());
        if (!fat.Mounted())
            QSKIP(qPrintable(fat.Why()));
        const QString &mountPoint = fat.Path();
        const QString path = mountPoint + u"/list.txt"_s;
        QVERIFY(WriteAll(path, ListBytes(60, 1)));
        const struct stat before = Stat(path);

        ErrorBoxCatcher catcher;
        std::optional<TestWindow> window;
        window.emplace(path);
        window->Films().SetChecked(0, !window->Films().Checked(0));
        QVERIFY2(window->close(), "the window stayed open");
        QCOMPARE(catcher.boxes.size(), std::size_t(0));
        QVERIFY(ReadAll(path) == FilmListBytes(window->Films()));
        QCOMPARE(Stat(path).st_mode, before.st_mode);

        window.emplace(path);
        window->Films().SetChecked(1, !window->Films().Checked(1));
        const QByteArray sessionBytes = FilmListBytes(window->Films());
        // damaged, so that it cannot be merged: the session goes beside it
        const QByteArray other = ListBytes(70, 4) + QByteArray("\0damaged\r\n", 10);
        QVERIFY(QFile::remove(path) && WriteAll(path, other)); // fusefat truncates no file
        QVERIFY(WriteAll(mountPoint + u"/list-unsaved.txt"_s, "a copy of the user's"));
        QVERIFY(window->FormClose(ListFile::Road::End));
        QCOMPARE(catcher.boxes.size(), std::size_t(1));
        QVERIFY2(catcher.boxes[0].text.endsWith(mountPoint + u"/list-unsaved-2.txt\"."_s),
                 qPrintable(catcher.boxes[0].text));
        QVERIFY(ReadAll(path) == other);
        QVERIFY(ReadAll(mountPoint + u"/list-unsaved.txt"_s) == "a copy of the user's");
        QVERIFY(ReadAll(mountPoint + u"/list-unsaved-2.txt"_s) == sessionBytes);
        QCOMPARE(Names(mountPoint), (QStringList{u"list-unsaved-2.txt"_s, u"list-unsaved.txt"_s, u"list.txt"_s}));
    }

    // A folder with a default ACL gives every new file in it its entries: the new list has
    // exactly the old one's ACL (here none), and the file beside it none either.
    void newFileHasExactlyTheOldFilesAcl()
    {
        LIST_IN_FOLDER(dir, path, ListBytes(60, 1));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        const QByteArray acl = AccessAcl(4444); // a named user who may read and write
        if (::setxattr(QFile::encodeName(dir.path()).constData(), "system.posix_acl_default", acl.constData(),
                       std::size_t(acl.size()), 0)
            != 0)
            QSKIP(qPrintable(u"no default ACLs here: "_s + SystemText(errno)));
        QCOMPARE(Attribute(path, "system.posix_acl_access"), QByteArray("<none>"));

        ListFile file(path);
        FilmList list;
        QCOMPARE(file.Load(list), LoadReport());
        list.SetChecked(0, true);
        QVERIFY(file.Save(list).done);
        QVERIFY(ReadAll(path) == FilmListBytes(list));
        QCOMPARE(Attribute(path, "system.posix_acl_access"), QByteArray("<none>"));
        QCOMPARE(Stat(path).st_mode & 07777, mode_t(0640));

        // damaged on the disk, so that it cannot be merged: the next save goes beside
        QVERIFY(WriteAll(path, QByteArray(ListBytes(61, 1) + QByteArray("\0damaged\r\n", 10))));
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        QVERIFY(file.Save(list).done);
        QVERIFY(ReadAll(beside) == FilmListBytes(list));
        QCOMPARE(Attribute(beside, "system.posix_acl_access"), QByteArray("<none>"));
        QCOMPARE(Stat(beside).st_mode & 07777, mode_t(0640));
    }

private:
    // The window on path, shown, after a start without a box; none when that failed.
    static void OpenShown(std::optional<TestWindow> &window, const QString &path)
    {
        ErrorBoxCatcher catcher;
        window.emplace(path);
        window->show();
        if (!catcher.boxes.empty() || !QTest::qWaitForWindowExposed(&*window))
            window.reset();
    }

    struct Fault {
        std::function<bool()> bring = [] { return true; }; // once the window is open
        std::function<bool()> clear;
        std::function<bool()> oldFileIntact = {}; // unset: list.txt still holds the old bytes
    };

    // Opens the window on the old file, changes the list, brings in the fault and closes:
    // the close fails with the message, the window stays open with its rows and the old
    // file is as it was. The session's list went beside it, or to the home folder when
    // the list's folder took no file, and the box says where after the message; or it
    // says that it could not go there either. Once the fault is gone, a later close writes
    // the list. A message that ends in ". " is checked for its beginning and for a reason
    // after it.
    void CheckFailingClose(const QString &path, const QByteArray &oldBytes, const QString &message, const Fault &fault)
    {
        std::optional<TestWindow> window;
        OpenShown(window, path);
        QVERIFY(window);
        TForm1 &w = *window;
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
            const QString error = message.chopped(message.endsWith(u". ") ? 2 : 1); // the full stop and what follows
            QVERIFY2(box.text.startsWith(error + u". "_s), qPrintable(box.text));
            const QString after = box.text.mid(error.size() + 2);
            QString said;
            for (const QString &folder : {QFileInfo(path).absolutePath(), QDir::homePath()}) {
                const QString beside = folder + u"/list-unsaved.txt"_s;
                if (QFileInfo::exists(beside)) {
                    QVERIFY2(ReadAll(beside) == newBytes, "the list beside is not the session's");
                    said = u"This session's list was saved to \""_s + beside + u"\"."_s;
                    QVERIFY(QFile::remove(beside));
                    break;
                }
            }
            if (said.isEmpty())
                QVERIFY2(after.startsWith(u"This session's list could not be saved beside it either: "_s),
                         qPrintable(box.text));
            else
                QVERIFY2(after.endsWith(said), qPrintable(box.text));
            if (!message.endsWith(u". "))
                QVERIFY2(said.isEmpty() ? !after.contains(u"saved to"_s) : after == said, qPrintable(box.text));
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
    // a failed save writes the session in the home folder where the list's folder takes none
    const QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSaveFaults test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefaults.moc"
