#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// Loaded and saved again, this file comes back in another form, which shows that the
// program saved it.
const QByteArray kUnordered = "01\n2014.01.01 |  Later\n2013.01.01 |  Earlier\n";
const QByteArray kSaved = "01\r\n2013.01.01 |  Earlier\r\n2014.01.01 |  Later\r\n";

bool CatchesSignal(qint64 pid, int signal)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

class TestProject1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The command line answers on its own, with no display to connect to; what it does
    // not understand ends the program with an error instead of being ignored.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("answer"); // a regular expression for stdout and stderr
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"^Usage: .*Project1 \\[options\\]\n"_s;
        QTest::newRow("-h") << QStringList{u"-h"_s} << 0 << u"--version +Displays version"_s;
        QTest::newRow("--help-all") << QStringList{u"--help-all"_s} << 0 << u"--qmljsdebugger"_s;
        QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << u"^org\\.example\\.Films 1\\.0\n$"_s;
        QTest::newRow("-v") << QStringList{u"-v"_s} << 0 << u"^org\\.example\\.Films 1\\.0\n$"_s;
        QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s} << 1 << u"Unknown option 'frobnicate'"_s;
        QTest::newRow("a file name") << QStringList{u"list.txt"_s} << 1 << u"^Usage: "_s;
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, answer);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        // an error needs the application, which needs a platform; the answers do not
        env.insert(u"QT_QPA_PLATFORM"_s, exitCode == 0 ? u"xcb"_s : u"offscreen"_s);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(PROJECT1), arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exitCode, qPrintable(output));
        QVERIFY2(QRegularExpression(answer).match(output).hasMatch(), qPrintable(output));
    }

    void terminationSavesTheList_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void terminationSavesTheList()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The program keeps its list beside itself.
        const QString program = dir.filePath(u"Project1"_s);
        QVERIFY(QFile::copy(QStringLiteral(PROJECT1), program));
        QFile list(dir.filePath(u"list.txt"_s));
        QVERIFY(list.open(QIODevice::WriteOnly));
        QVERIFY(list.write(kUnordered) == kUnordered.size());
        list.close();

        QProcess process;
        process.setProgram(program);
        process.start();
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(CatchesSignal(process.processId(), signal), 20000);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), kSaved);
    }
};

QTEST_GUILESS_MAIN(TestProject1)
#include "tst_project1.moc"
