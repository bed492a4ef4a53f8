// The program as it is started: the real binary in a directory of its own, ended by the
// signals that end programs, and told what its starter ignored.

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Loaded and saved again, this file comes back in another form, which shows that the
// program saved it.
const QByteArray kUnordered = "01\n2014.01.01 |  Later\n2013.01.01 |  Earlier\n";
const QByteArray kSaved = "01\r\n2013.01.01 |  Earlier\r\n2014.01.01 |  Later\r\n";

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
    }

    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    [[nodiscard]] QString ListPath() const { return dir_.filePath(u"list.txt"_s); }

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

    void terminationSavesTheList_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT; // Ctrl+C in the terminal that started it
    }

    void terminationSavesTheList()
    {
        QFETCH(int, signal);
        Program program(kUnordered);
        QVERIFY(program.Start());
        QVERIFY(CatchesSignal(program.Pid(), signal));
        program.Send(signal);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
        QCOMPARE(program.List(), kSaved);
    }

    // Signals that report a failed write (to a closed pipe, past the file size limit) end
    // a program that does not ignore them; this one goes on and saves when told to end.
    void failedWriteSignalsAreIgnored_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGPIPE") << SIGPIPE;
        QTest::newRow("SIGXFSZ") << SIGXFSZ;
    }

    void failedWriteSignalsAreIgnored()
    {
        QFETCH(int, signal);
        Program program(kUnordered);
        QVERIFY(program.Start());
        QVERIFY(InMask(program.Pid(), "SigIgn", signal));
        // both arrive before it can end: the first one would end it by the signal
        program.Send(signal);
        program.Send(SIGTERM);
        QVERIFY(program.WaitForEnd());
        QVERIFY(program.EndedWell());
        QCOMPARE(program.List(), kSaved);
    }

    // nohup, or a shell's background job: what was ignored at the start stays ignored.
    void inheritedIgnoreIsKept_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void inheritedIgnoreIsKept()
    {
        QFETCH(int, signal);
        Program program(kUnordered);
        QVERIFY(program.Start(signal));
        QVERIFY(!CatchesSignal(program.Pid(), signal));
        QVERIFY(InMask(program.Pid(), "SigIgn", signal));
        program.Send(signal);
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
        // goes on until the wait gives up.
        QElapsedTimer flooding;
        flooding.start();
        int sent = 0;
        while (program.Running() && !flooding.hasExpired(60000)) {
            for (int i = 0; i < 1000; ++i)
                program.Send(SIGTERM);
            sent += 1000;
            program.WaitForEnd(0);
        }
        QVERIFY2(!program.Running(), qPrintable(u"still running after %1 signals"_s.arg(sent)));
        QVERIFY(program.EndedWell());
        QVERIFY(program.List() == saved);
    }
};

QTEST_GUILESS_MAIN(TestProject1)
#include "tst_project1.moc"
