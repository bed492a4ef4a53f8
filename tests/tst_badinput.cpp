// Whatever a user's list.txt holds, from another editor, a half-copied disk or a crash, it
// loads without a crash and keeps what the file rules say it keeps.

#include "cp1251.h"
#include "entryline.h"
#include "filmlist.h"
#include "listfile.h"
#include "properties.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kSpacerBytes(kSpacerLength, ' ');

constexpr qsizetype kReadChunk = 1 << 20; // what the loader reads at a time

QByteArray Fixture(const char *name)
{
    QFile f(QStringLiteral(FIXTURES "/bad/") + QLatin1StringView(name));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (bytes.isEmpty())
        qFatal("fixture %s is missing", name);
    return bytes;
}

QByteArray Entry(QByteArrayView date, QByteArrayView title, QByteArrayView description)
{
    QByteArray line;
    line.reserve(date.size() + title.size() + kSpacerLength + description.size() + 10);
    line.append(date).append(" |  ").append(title).append(kSpacerBytes).append("opis: ").append(description);
    return line;
}

// A mask and a film whose description runs to several megabytes, then a line of megabytes
// with no marker at all.
QByteArray MegabyteLines()
{
    return "10\r\n" + Entry("2013.08.17", "Long", QByteArray(6 << 20, '\xE6')) + "\r\n2014.01.01 |  "
           + QByteArray(4 << 20, 'x') + "\r\n";
}

// The CR LF of the first entry falls across two reads of the file.
QByteArray BreakAcrossReads()
{
    QByteArray bytes = "1\r\n" + Entry("2013.08.17", "Across", {});
    bytes += QByteArray(kReadChunk - 1 - bytes.size(), 'y');
    bytes += "\r\n";
    return bytes;
}

// UTF-8 whose two-byte letters fall across the reads of the file, one of them split by the
// end of the first read; a NUL in the second read.
QByteArray Utf8AcrossReads()
{
    QByteArray bytes = "\xEF\xBB\xBF"
                       "1\r\n"
                       + Entry("2013.08.17", "Across", {});
    bytes += QByteArray(kReadChunk - 1 - bytes.size(), 'y');
    for (int i = 0; i < 8; ++i)
        bytes += "\xD0\x96"; // Ж
    bytes += "\r\n2014.01.01 |  After";
    bytes += '\0';
    return bytes + "\r\n";
}

// Rows and marks as loading from a file finds them, and its message without the file's
// name: the same as from bytes in memory.
struct Loaded {
    LoadReport report;
    QStringList lines;
    QString marks;
};

Loaded LoadThroughFile(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"list.txt"_s);
    if (!WriteAll(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    FilmList list;
    Loaded loaded;
    loaded.report = LoadFilmList(list, path);
    loaded.lines = Lines(list);
    loaded.marks = Marks(list);
    return loaded;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every file fuzzing found and every bad file kept here: the rules of the file and of
    // the entry line hold for it, as the fuzz targets check them.
    void everyFixtureKeepsTheRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto addDir = [](const QString &dir, const QString &label) {
            const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
            if (names.isEmpty())
                qFatal("no fixtures in %s", qPrintable(dir));
            for (const QString &name : names)
                QTest::newRow(qPrintable(label + name)) << ReadAll(dir + u'/' + name);
        };
        addDir(QStringLiteral(FIXTURES "/bad"), u"bad/"_s);
        addDir(QStringLiteral(FUZZ_CORPUS "/listfile"), u"fuzz seed/listfile/"_s);
        addDir(QStringLiteral(FUZZ_CORPUS "/entryline"), u"fuzz seed/entryline/"_s);
        QTest::newRow("list.txt") << ReadAll(QStringLiteral(FIXTURES "/list.txt"));
        QTest::newRow("lines of megabytes") << MegabyteLines();
        QTest::newRow("break across two reads") << BreakAcrossReads();
        QTest::newRow("utf-8 across two reads") << Utf8AcrossReads();
    }
    void everyFixtureKeepsTheRules()
    {
        QFETCH(QByteArray, bytes);
        const QString asList = Properties::CheckLoadSaveLoad(bytes);
        QVERIFY2(asList.isEmpty(), qPrintable(asList));
        const QString asEntry = Properties::CheckEntryLineInput(bytes);
        QVERIFY2(asEntry.isEmpty(), qPrintable(asEntry));

        // the details pane parses whichever row is selected
        FilmList list;
        const LoadReport report = LoadFilmListFromBytes(list, bytes);
        for (int i = 0; i < list.Count(); ++i) {
            const QString parsed = Properties::CheckParse(list.Get(i));
            QVERIFY2(parsed.isEmpty(), qPrintable(u"row "_s + QString::number(i) + u": "_s + parsed));
        }

        const Loaded fromFile = LoadThroughFile(bytes);
        QCOMPARE(fromFile.report, report);
        QCOMPARE(fromFile.lines, Lines(list));
        QCOMPARE(fromFile.marks, Marks(list));
    }

    // What each kind of bad file gives: its rows, their marks, the message, and the file
    // that closing the window writes back.
    void badFileLoadsAsTheRulesSay_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<LoadReport>("report");
        QTest::addColumn<QByteArray>("saved");

        const QByteArray a = Entry("2001.01.01", "A", "a");
        const QByteArray b = Entry("2002.01.01", "B", "b");
        const QByteArray c = Entry("2003.01.01", "C", "c");

        QTest::newRow("binary garbage starting with a NUL")
            << Fixture("nul-first.bin") << 0 << QString() << DamagedAt(0, 1) << QByteArray("\r\n");
        // a line of anything but 0 and 1 is no mask: the garbage is kept as a row
        const QByteArray garbage = Fixture("garbage-nobreak.bin");
        QTest::newRow("binary garbage without a break")
            << garbage << 1 << u"0"_s << LoadReport() << QByteArray("0\r\n" + garbage + "\r\n");

        const QByteArray controls = Fixture("control-bytes.txt");
        const qsizetype cut = controls.indexOf('\0');
        QTest::newRow("control bytes and 0x98, cut by a NUL")
            << controls << 31 << QString(u'1' + QString(30, u'0')) << DamagedAt(cut, 32)
            << QByteArray('1' + QByteArray(30, '0') + controls.first(cut).sliced(1) + "\r\n");

        // no line of only 0 and 1, so the file has no mask: every line stays
        QTest::newRow("no mask") << Fixture("no-mask.txt") << 3 << u"000"_s << LoadReport()
                                 << QByteArray("000\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n");
        QTest::newRow("mask of letters") << Fixture("letter-mask.txt") << 3 << u"000"_s << LoadReport()
                                         << QByteArray("000\r\n" + a + "\r\n" + b + "\r\nabc\r\n");
        // a film typed at the top of the program's list is unchecked, and A keeps its mark
        QTest::newRow("a film typed above the mask")
            << QByteArray(Entry("2000.01.01", "Z", "z") + "\r\n100\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n") << 4
            << u"0100"_s << LoadReport()
            << QByteArray("0100\r\n" + Entry("2000.01.01", "Z", "z") + "\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n");
        // empty lines carry no film
        QTest::newRow("only line breaks")
            << Fixture("only-breaks.txt") << 0 << QString() << LoadReport() << QByteArray("\r\n");

        // an editor's UTF-8: read as such, written back in the code page
        const QByteArray utf8 = Fixture("utf8-bom.txt");
        QTest::newRow("utf-8 with a byte-order mark")
            << utf8 << 2 << u"10"_s << LoadReport()
            << "10" + Cp1251::Encode(QString::fromUtf8(utf8.sliced(3))).sliced(1); // the short mask filled in

        const QByteArray megabytes = MegabyteLines();
        QTest::newRow("lines of megabytes") << megabytes << 2 << u"10"_s << LoadReport() << megabytes;
        const QByteArray across = BreakAcrossReads();
        QTest::newRow("break across two reads") << across << 1 << u"1"_s << LoadReport() << across;
        const QByteArray utf8Across = Utf8AcrossReads();
        QTest::newRow("utf-8 across two reads")
            << utf8Across << 2 << u"10"_s << DamagedAt(utf8Across.size() - 3, 3)
            << "10" + Cp1251::Encode(QString::fromUtf8(utf8Across.sliced(4).chopped(3))) + "\r\n";
        const QByteArray canonical = "011\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n";
        QTest::newRow("canonical, for contrast") << canonical << 3 << u"011"_s << LoadReport() << canonical;
    }
    void badFileLoadsAsTheRulesSay()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        QFETCH(QString, marks);
        QFETCH(LoadReport, report);
        QFETCH(QByteArray, saved);

        const Loaded loaded = LoadThroughFile(bytes);
        QCOMPARE(loaded.report, report);
        QCOMPARE(loaded.lines.size(), rows);
        QCOMPARE(loaded.marks, marks);

        FilmList list;
        QCOMPARE(LoadFilmListFromBytes(list, bytes), report);
        QCOMPARE(Lines(list), loaded.lines);
        const QByteArray written = FilmListBytes(list);
        if (written != saved) // the whole of a megabyte file is no help in a failure
            QCOMPARE(Properties::Shown(Cp1251::Decode(written)), Properties::Shown(Cp1251::Decode(saved)));
        QVERIFY(written == saved);
    }

    // A file of 200 MB, made here and not kept: it loads, every row with its mark, and
    // saves back byte for byte. The default run has tst_listfile's list of 100,000 films
    // for size; this one runs in the sanitizer pass (FILMS_LARGE_TESTS, set by CTest's
    // tst_badinput_200mb), where reading it in chunks is checked for every byte touched.
    void twoHundredMegabytes()
    {
        if (!qEnvironmentVariableIsSet("FILMS_LARGE_TESTS"))
            QSKIP("runs as tst_badinput_200mb, in the sanitizer pass");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr qint64 kSize = 200LL << 20;
        // in a chroot or a container Qt may find no mount for the folder: then the run
        // tries, and a full disk fails it with the write that did not fit
        const QStorageInfo storage(dir.path());
        if (!storage.isValid() || storage.bytesAvailable() < 0)
            qInfo("free space unknown: trying the 200 MB file all the same");
        else if (storage.bytesAvailable() < 2 * kSize)
            QSKIP("not enough free disk for a 200 MB file");

        // entries of ~3.2 KB: date, title, spacer, a description of varying length
        QByteArrayList entries;
        qint64 size = 0;
        for (int i = 0; size < kSize; ++i) {
            // one film a day, so that the file is in the order loading keeps
            const QByteArray date = QDate(1601, 1, 1).addDays(i).toString(u"yyyy.MM.dd").toLatin1();
            entries << Entry(date, QByteArray("\xD4\xE8\xEB\xFC\xEC " + QByteArray::number(i)),
                             QByteArray(i % 200, char('a' + i % 26)));
            size += entries.back().size() + 2;
        }
        QByteArray mask;
        for (qsizetype i = 0; i < entries.size(); ++i)
            mask += i % 3 == 0 ? '1' : '0';

        const QString path = dir.filePath(u"list.txt"_s);
        QCryptographicHash written(QCryptographicHash::Sha256);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const auto put = [&](QByteArrayView bytes) {
                written.addData(bytes);
                return f.write(bytes.data(), bytes.size()) == bytes.size();
            };
            QVERIFY(put(mask) && put("\r\n"));
            for (const QByteArray &entry : std::as_const(entries))
                QVERIFY(put(entry) && put("\r\n"));
        }
        QVERIFY(QFileInfo(path).size() >= kSize);

        FilmList list;
        QCOMPARE(LoadFilmList(list, path), LoadReport());
        QCOMPARE(list.Count(), int(entries.size()));
        QCOMPARE(list.CheckedCount(), int((entries.size() + 2) / 3));
        QCOMPARE(Marks(list).toLatin1(), mask);
        entries.clear();
        QCOMPARE(QCryptographicHash::hash(FilmListBytes(list), QCryptographicHash::Sha256), written.result());
    }
};

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
