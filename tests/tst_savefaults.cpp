// Saving never destroys the list on disk: not when the program is killed in the middle of
// it, not when the disk is full or the file cannot be replaced. Each failure shows its
// message, keeps the window open and leaves the old file as it was.

#include "Unit1.h"
#include "errorboxcatcher.h"
#include "filmlist.h"
#include "listfile.h"
#include "testfiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set in the environment of a child that only saves: the path it saves to.
constexpr char kChildVariable[] = "FILMS_SAVE_CHILD";
constexpr int kOldRows = 1500; // about 4.6 MB
constexpr int kNewRows = 2500; // about 7.7 MB
constexpr int kKills = 150;

const QString kSpacer(3001, u' ');

// count films, one a day from a date that differs with the salt, so that two lists share
// no line; every third is checked.
std::vector<FilmList::Row> MakeRows(int count, int salt)
{
    std::vector<FilmList::Row> rows;
    rows.reserve(std::size_t(count));
    const QDate first = QDate(1990, 1, 1).addDays(salt * 7);
    for (int i = 0; i < count; ++i)
        rows.push_back({first.addDays(i).toString(u"yyyy.MM.dd") + u" |  "_s
                            + (i % 2 ? u"Фильм "_s : u"Film "_s) + QString::number(salt * 100000 + i) + kSpacer
                            + u"opis: "_s + QString(i % 97, QChar(u'а' + i % 32)),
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
    list.Assign(MakeRows(kNewRows, 2));
    Say("saving\n");
    const QString error = SaveFilmList(list, path);
    Say(error.isEmpty() ? "saved\n" : "failed\n");
    return error.isEmpty() ? 0 : 1;
}

// A child that saves the new list to path.
class SavingChild
{
public:
    explicit SavingChild(const QString &path)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), path);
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
    explicit Undo(Fn fn) : fn_(std::move(fn)) {}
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

} // namespace

class TestSaveFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The child is killed at random moments while it saves; each time list.txt is whole,
    // the old file or the new one byte for byte, and the new one once the save returned.
    void killedSaveLeavesTheOldOrTheNewFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray oldBytes = ListBytes(kOldRows, 1);
        const QByteArray newBytes = ListBytes(kNewRows, 2);

        // how long a save takes here, from the child's word to its word that it is done
        qint64 saveNs = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(WriteAll(path, oldBytes));
            SavingChild child(path);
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
        for (int i = 0; i < kKills; ++i) {
            if (ReadAll(path) != oldBytes)
                QVERIFY(WriteAll(path, oldBytes));
            SavingChild child(path);
            QVERIFY(child.WaitFor("saving\n"));
            // spread over the save and a little past its end
            std::this_thread::sleep_for(std::chrono::nanoseconds(random.bounded(saveNs * 5 / 4)));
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
                                     .arg(i).arg(seed).arg(now.size()).arg(oldBytes.size()).arg(newBytes.size())
                                     .arg(FirstDifference(now, oldBytes)).arg(FirstDifference(now, newBytes))));
            }
        }
        // a kill between Qt's naming of the new file and its rename leaves that copy behind
        QStringList others = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        others.removeAll(u"list.txt"_s);
        qInfo("%d kills (seed %u, save %.1f ms): %d left the old file, %d the new one, %d came before the "
              "save returned; %lld copies left beside it %s",
              kKills, seed, double(saveNs) / 1e6, keptOld, tookNew, beforeDone, qlonglong(others.size()),
              qPrintable(others.join(u' ')));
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
            QVERIFY2(ReadAll(path) == oldBytes, qPrintable(u"the old file was changed by a stop at "_s + QString::number(at)));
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

        CheckFailingClose(path, oldBytes, CannotCreate(path, SystemText(ENOTDIR)) + u'.',
                          {.bring = [&] { return QDir().rename(sub, moved) && WriteAll(sub, "in the way"); },
                           .clear = [&] { return QFile::remove(sub) && QDir().rename(moved, sub); },
                           .oldFileIntact =
                               [&] {
                                   return ReadAll(moved + u"/list.txt"_s) == oldBytes
                                          && ReadAll(sub) == "in the way";
                               }});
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

    static QStringList Lines(const FilmList &list)
    {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            out << list.Get(i);
        return out;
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
