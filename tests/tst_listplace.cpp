#include "listplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestListPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The lock and the socket of a list are named by its key: two ways to one file that
    // gave two keys would let two windows edit one list.
    void oneListOneKey_data()
    {
        QTest::addColumn<QString>("way"); // another path to <dir>/lists/list.txt
        QTest::newRow("through a linked folder") << u"linked/list.txt"_s;
        QTest::newRow("with dots") << u"lists/../lists/./list.txt"_s;
        QTest::newRow("through a linked file") << u"lists/link.txt"_s;
    }

    void oneListOneKey()
    {
        QFETCH(QString, way);
#ifdef Q_OS_WIN
        if (way != u"lists/../lists/./list.txt"_s)
            QSKIP("QFile::link makes a shortcut on Windows, which no path goes through");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(u"lists"_s));
        QVERIFY(QFile::link(dir.filePath(u"lists"_s), dir.filePath(u"linked"_s)));
        QFile list(dir.filePath(u"lists/list.txt"_s));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.close();
        QVERIFY(QFile::link(list.fileName(), dir.filePath(u"lists/link.txt"_s)));

        const QByteArray key = ListKey(list.fileName());
        QCOMPARE(key.size(), 64);
        QCOMPARE(ListKey(dir.filePath(way)), key);
    }

    // The list is made only when the window first closes, in a folder that is made before
    // the key is taken (FindListFile makes the data folder): the key of a list must not
    // change once the file exists.
    void keyKeptWhenTheFileIsMade()
    {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shortcut on Windows, which no path goes through");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::link(dir.path(), dir.filePath(u"home"_s)));
        QVERIFY(QDir().mkpath(dir.filePath(u"share/app"_s)));
        const QString path = dir.filePath(u"home/share/app/list.txt"_s);
        const QByteArray before = ListKey(path);
        QFile list(path);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.close();
        QCOMPARE(ListKey(path), before);
        QCOMPARE(ListKey(dir.filePath(u"share/app/list.txt"_s)), before);
    }

    // The key is the folder's identity, not its path: a folder moved away with the list
    // in it leaves its old path to another list, and keeps its own key.
    void keyFollowsTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(u"lists"_s));
        const QByteArray key = ListKey(dir.filePath(u"lists/list.txt"_s));
        QVERIFY(QDir(dir.path()).rename(u"lists"_s, u"moved"_s));
        QCOMPARE(ListKey(dir.filePath(u"moved/list.txt"_s)), key);
        QVERIFY(QDir(dir.path()).mkdir(u"lists"_s));
        QVERIFY(ListKey(dir.filePath(u"lists/list.txt"_s)) != key);
    }

    void otherListsOtherKeys()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray a = ListKey(dir.filePath(u"a/list.txt"_s));
        QVERIFY(a != ListKey(dir.filePath(u"b/list.txt"_s)));
        QVERIFY(a != ListKey(dir.filePath(u"a/list.txt.old"_s)));
    }

    void besideTheProgramOrInTheDataFolder()
    {
#ifdef Q_OS_WIN
        // the user's application data folder cannot be moved from outside: the test one
        QStandardPaths::setTestModeEnabled(true);
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir(folder).removeRecursively();
#else
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const QString folder = data.filePath(QCoreApplication::applicationName());
#endif
        const QString beside = QCoreApplication::applicationDirPath() + u"/list.txt"_s;
        QVERIFY2(!QFileInfo::exists(beside), "a list beside the test program spoils this test");

        // the portable copy makes its list beside itself
        ListPlace place = FindListFile(ListHome::BesideProgram);
        QCOMPARE(place.path, beside);
        QCOMPARE(place.unknown, ListPlace::Unknown::None);
        QVERIFY(!QFileInfo::exists(folder));

        // the installed one in the user's data folder, made ready to be written in
        place = FindListFile(ListHome::DataFolder);
        QCOMPARE(place.path, folder + u"/list.txt"_s);
        QVERIFY(QFileInfo(folder).isDir());

        // ... unless a list lies beside it
        QFile list(beside);
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.close();
        place = FindListFile(ListHome::DataFolder);
        QVERIFY(list.remove());
        QCOMPARE(place.path, beside);
    }
};

QTEST_GUILESS_MAIN(TestListPlace)
#include "tst_listplace.moc"
