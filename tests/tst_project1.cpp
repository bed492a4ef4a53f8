#include <QDir>
#include <QFile>
#include <QProcess>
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
