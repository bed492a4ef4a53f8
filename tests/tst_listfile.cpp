/*
 * Tests reading a film list from bytes or a file, writing it back, and deciding at the close
 * whether the file may be replaced. The first line in sorted order is as a rule a mask of 0s and
 * 1s, one for each film, and many tests check that a mark stays with its film while lines are
 * sorted, saved and loaded. ListFile remembers what it read between Load and Save; if the file no
 * longer holds that, or was not read whole, the session's list goes to list-unsaved.txt beside it.
 * Tests that write files do so in a temporary directory of their own.
 */
#include "cp1251.h"
#include "filmlist.h"
#include "linesplitter.h"
#include "listfile.h"
#include "testfiles.h"
#include "testlists.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// A report has two parts, an error and a reason to keep the file. Lost characters are no error,
// since the lines do load, but the file must not be replaced. A file with no lines is the
// opposite: an error and nothing to keep.
const LoadReport kLosesCharacters{{}, {KeepReason::Kind::LostCharacters, -1, 0, {}}};
const LoadReport kNoLines{{FileError::Kind::NoLines, {}, {}}, {}};

// Changing a file's time through QFile needs the file open. ReadWrite leaves its bytes alone,
// where WriteOnly would empty it. False means that the file did not open or the time was not
// taken.
bool SetModified(const QString &path, const QDateTime &time)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

// What the system says is there to be taken (MemAvailable), in bytes; -1 where it does not say.
qint64 AvailableMemory()
{
    // The line reads like "MemAvailable:   16000000 kB". The key is 13 characters long, the first
    // word after it is the number, and the shift by 10 turns KiB into bytes, here 16384000000.
    QFile meminfo(u"/proc/meminfo"_s);
    if (!meminfo.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : meminfo.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() << 10;
    // A system without that line gives -1, which the caller takes as not known, not as no memory.
    return -1;
}

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<LoadReport>("report");

        // The rows for line ends share these three films. The mask 010 marks only the middle one,
        // so a mark that slips by one place shows.
        const QStringList abc{u"2001.01.01 |  A"_s, u"2002.01.01 |  B"_s, u"2003.01.01 |  C"_s};
        QTest::newRow("crlf") << QByteArray("010\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n") << abc
                              << u"010"_s << LoadReport();
        QTest::newRow("lf only") << QByteArray("010\n2001.01.01 |  A\n2002.01.01 |  B\n2003.01.01 |  C\n") << abc
                                 << u"010"_s << LoadReport();
        QTest::newRow("cr only") << QByteArray("010\r2001.01.01 |  A\r2002.01.01 |  B\r2003.01.01 |  C\r") << abc
                                 << u"010"_s << LoadReport();
        QTest::newRow("mixed") << QByteArray("010\r\n2001.01.01 |  A\n2002.01.01 |  B\r2003.01.01 |  C\r\n") << abc
                               << u"010"_s << LoadReport();
        QTest::newRow("no final break") << QByteArray("010\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C")
                                        << abc << u"010"_s << LoadReport();
        // The mask stands third in the file and is found because it sorts first. Its marks then
        // belong to the films in sorted order: A 0, B 1, C 1.
        QTest::newRow("unordered, mask still first")
            << QByteArray("2003.01.01 |  C\r\n2001.01.01 |  A\r\n011\r\n2002.01.01 |  B\r\n") << abc << u"011"_s
            << LoadReport();
        // The mask may be shorter or longer than the list. Films past its end are unchecked, and
        // marks past the last film are dropped: 0110111 over three films gives 011.
        QTest::newRow("short mask") << QByteArray("1\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n")
                                    << abc << u"100"_s << LoadReport();
        QTest::newRow("long mask") << QByteArray("0110111\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n")
                                   << abc << u"011"_s << LoadReport();
        // Only the character 1 checks a film; the x counts as unchecked.
        QTest::newRow("mask of other characters")
            << QByteArray("1x1\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n") << abc << u"101"_s
            << LoadReport();
        QTest::newRow("nul ends the text")
            << QByteArray("111\r\n2001.01.01 |  A\r\n2002.01.01 |  B\0\r\n2003.01.01 |  C\r\n", 51)
            << QStringList{u"2001.01.01 |  A"_s, u"2002.01.01 |  B"_s} << u"11"_s << DamagedAt(37, 3);
        // LF CR is not one line end but two: the LF ends the line, and the CR then ends an empty
        // one.
        QTest::newRow("lf cr ends: the empty lines between them carry nothing")
            << QByteArray("11\n\r2001.01.01 |  A\n\r2002.01.01 |  B\n\r")
            << QStringList{u"2001.01.01 |  A"_s, u"2002.01.01 |  B"_s} << u"11"_s << LoadReport();
        QTest::newRow("empty list") << QByteArray("\r\n") << QStringList{} << QString() << LoadReport();
        QTest::newRow("empty lines only") << QByteArray("\r\n\n\r\r\n") << QStringList{} << QString() << LoadReport();
        // A file of no bytes has no line at all and is reported, while a single line end is a
        // valid empty list, the same bytes that saving an empty list gives.
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QString() << kNoLines;
        // The literal is in two pieces because \0 followed directly by 010 would be read as the
        // octal escape \001 and a 0. The length of 6 is the NUL, three digits, CR and LF.
        QTest::newRow("only a nul") << QByteArray("\0"
                                                  "010\r\n",
                                                  6)
                                    << QStringList{} << QString() << DamagedAt(0, 1);

        // For rows that must give the three films and a clean report, so that only the bytes and
        // the marks vary.
        const auto abcRow = [&abc](const char *name, const QByteArray &bytes, const QString &marks) {
            QTest::newRow(name) << bytes << abc << marks << LoadReport();
        };
        // the mask first, the lines in another order: each mark stays on its film
        abcRow("mask first, lines in another order",
               QByteArray("101\r\n2003.01.01 |  C\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"), u"011"_s);
        // A mask on the first line marks the lines in the order of the file: b 0, a 1, B 1, A 0.
        // Sorted as a, A, b, B, the marks read 1001.
        QTest::newRow("mask first, equal dates in another order")
            << QByteArray("0110\r\n2001.01.01 |  b\r\n2001.01.01 |  a\r\n2001.01.01 |  B\r\n2001.01.01 |  A\r\n")
            << QStringList{u"2001.01.01 |  a"_s, u"2001.01.01 |  A"_s, u"2001.01.01 |  b"_s, u"2001.01.01 |  B"_s}
            << u"1001"_s << LoadReport();
        abcRow("empty line at the start",
               QByteArray("\r\n010\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n"), u"010"_s);
        abcRow("empty lines at the end",
               QByteArray("010\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n\r\n\n"), u"010"_s);
        abcRow("empty lines between the entries",
               QByteArray("010\r\n2001.01.01 |  A\r\n\r\n2002.01.01 |  B\n\n\r2003.01.01 |  C\r\n"), u"010"_s);
        // The space belongs to the line and is not trimmed. It sorts before the digits of the
        // mask, yet the mask is still known, because it is the first line of the file.
        QTest::newRow("a line that begins with a space")
            << QByteArray("011\r\n 2001.01.01 |  A\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n")
            << QStringList{u" 2001.01.01 |  A"_s, u"2002.01.01 |  B"_s, u"2003.01.01 |  C"_s} << u"011"_s
            << LoadReport();
        abcRow("mask not first, an empty line at the end",
               QByteArray("2003.01.01 |  C\r\n2001.01.01 |  A\r\n011\r\n2002.01.01 |  B\r\n\r\n"), u"011"_s);
        // a list of no mask that grew from an empty one: the empty line serves, no film does
        abcRow("no mask, an empty first line",
               QByteArray("\r\n2003.01.01 |  C\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"), u"000"_s);
        // typed by hand without a mask: the film that sorts first is a film, not the mask
        abcRow("no mask, films only", QByteArray("2003.01.01 |  C\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"),
               u"000"_s);
        // The only line sorts first and is made mostly of ones, yet it has the shape of a film: a
        // date, the separator, a title. It stays a film and is unchecked.
        QTest::newRow("no mask, one film of digits and ones")
            << QByteArray("1111.11.11 |  1") << QStringList{u"1111.11.11 |  1"_s} << u"0"_s << LoadReport();
        // an untitled film's separator runs on into its spacer
        QTest::newRow("no mask, an untitled film first")
            << ("2002.01.01 |  B\r\n2001.01.01 |  " + kSpacer.toLatin1() + "opis: x\r\n")
            << QStringList{u"2001.01.01 |  "_s + kSpacer + u"opis: x"_s, u"2002.01.01 |  B"_s} << u"00"_s
            << LoadReport();
        // a line not in a film's shape that sorts first is still the mask
        abcRow("mask not first, of other characters",
               QByteArray("2003.01.01 |  C\r\n1001 notes\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"), u"100"_s);
        // With one space after the bar instead of two this is not a film's shape, so the line is
        // used as the mask and is missing from the list. Its first two characters, 2 and 0, are
        // not 1, so both films are unchecked.
        QTest::newRow("a date without the separator sorts first: the mask")
            << QByteArray("2002.01.01 |  B\r\n2001.01.01 | A\r\n2003.01.01 |  C\r\n")
            << QStringList{u"2002.01.01 |  B"_s, u"2003.01.01 |  C"_s} << u"00"_s << LoadReport();

        // saved as UTF-8 by an editor
        QTest::newRow("utf-8 with a byte-order mark")
            << (QByteArray("\xEF\xBB\xBF")
                + u"01\r\n2013.08.17 |  Матрица opis: ёж\r\n2014.01.01 |  Ёлки\r\n"_s.toUtf8())
            << QStringList{u"2013.08.17 |  Матрица opis: ёж"_s, u"2014.01.01 |  Ёлки"_s} << u"01"_s << LoadReport();
        // Each character that Windows-1251 lacks becomes one question mark, also the film symbol,
        // which takes two units in UTF-16. The numero sign exists there and stays.
        QTest::newRow("utf-8 that windows-1251 cannot hold")
            << (QByteArray("\xEF\xBB\xBF") + u"1\r\n2013.08.17 |  東京 \U0001F3AC №1\r\n"_s.toUtf8())
            << QStringList{u"2013.08.17 |  ?? ? №1"_s} << u"1"_s << kLosesCharacters;
        // 0xD0 begins a two-byte character whose second byte never comes. It turns into a question
        // mark and counts as a lost character, so the file is kept.
        QTest::newRow("utf-8 that ends within a character")
            << QByteArray("\xEF\xBB\xBF"
                          "1\r\n2013.08.17 |  A\xD0")
            << QStringList{u"2013.08.17 |  A?"_s} << u"1"_s << kLosesCharacters;
        // The offset counts bytes of the file, not characters: 3 for the byte-order mark, 4 for
        // the mask line, 20 for the first film with its line end and 22 for the second, together
        // 49.
        QTest::newRow("utf-8 with a nul")
            << (QByteArray("\xEF\xBB\xBF") + u"11\r\n2013.08.17 |  Ёж\r\n2014.01.01 |  Ёлки"_s.toUtf8() + '\0'
                + QByteArray("\r\n2015.01.01 |  C\r\n"))
            << QStringList{u"2013.08.17 |  Ёж"_s, u"2014.01.01 |  Ёлки"_s} << u"11"_s << DamagedAt(49, 3);
        // The text ends at the NUL, so the 0xFF behind it is not read as a character: the report
        // names the damage at byte 21 and no lost characters.
        QTest::newRow("utf-8 with a nul, and no utf-8 after it")
            << QByteArray("\xEF\xBB\xBF"
                          "1\r\n2013.08.17 |  A\0\xFF\r\n",
                          25)
            << QStringList{u"2013.08.17 |  A"_s} << u"1"_s << DamagedAt(21, 2);
        QTest::newRow("a byte-order mark alone")
            << QByteArray("\xEF\xBB\xBF") << QStringList{} << QString() << kNoLines;
        QTest::newRow("windows-1251") << QByteArray(
            "1\r\n2013.08.17 |  \xCC\xE0\xF2\xF0\xE8\xF6\xE0 opis: \xB8\xE6\r\n")
                                      << QStringList{u"2013.08.17 |  Матрица opis: ёж"_s} << u"1"_s << LoadReport();
    }
    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QString, marks);
        QFETCH(LoadReport, report);

        FilmList list;
        // The list holds a film before loading, and that film must be gone afterwards, also where
        // the bytes give no lines at all.
        list.Add(u"2013.09.13 |   aaa"_s);
        QCOMPARE(LoadFilmListFromBytes(list, bytes), report);
        QCOMPARE(Lines(list), lines);
        QCOMPARE(Marks(list), marks);

        // the same through a file, read in chunks
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, bytes));
        FilmList fromFile;
        // Reading from the file must give the same report as reading from memory, the offset of
        // the damage included.
        QCOMPARE(LoadFilmList(fromFile, path), report);
        QCOMPARE(Lines(fromFile), lines);
        QCOMPARE(Marks(fromFile), marks);
    }

    // Wherever the text is cut into chunks, the splitter gives the same lines: a CR LF,
    // a NUL or a line of spaces across two chunks included.
    void splitterGivesTheSameLinesForEveryCut()
    {
        // The 12 counts the bytes of the last literal, with the NUL inside it. The f after the NUL
        // must not come out, and the e before it must, although no line end follows it.
        const QByteArray text
            = QByteArray("a\r\nbb\rccc\n\r\r\n") + QByteArray(40, ' ') + QByteArray("\ndd\r\n\r\ne\0f\r\n", 12);
        // Feeds the text in pieces that end at the cuts, which have to be in ascending order,
        // since a piece's length is the cut minus the end of the piece before. A view does not own
        // its bytes, so each line is copied as it comes. Finish hands out a last line that no line
        // end closed.
        const auto split = [&text](const QList<qsizetype> &cuts) {
            QList<QByteArray> lines;
            const auto onLine = [&lines](QByteArrayView line) { lines << line.toByteArray(); };
            LineSplitter splitter;
            qsizetype from = 0;
            for (const qsizetype cut : cuts) {
                splitter.Feed(QByteArrayView(text).sliced(from, cut - from), onLine);
                from = cut;
            }
            splitter.Feed(QByteArrayView(text).sliced(from), onLine);
            splitter.Finish(onLine);
            return lines;
        };
        const QList<QByteArray> whole = split({});
        // After ccc the LF ends that line, the CR alone gives one empty line, and the CR LF after
        // it gives only one more.
        QCOMPARE(whole, (QList<QByteArray>{"a", "bb", "ccc", "", "", QByteArray(40, ' '), "dd", "", "e"}));
        // Tries one cut at each place and then each pair with i <= j. The text has 65 bytes, so
        // there are 66 places and 2211 pairs. Cuts at 0, at the end or twice at one place feed
        // empty pieces, which must change nothing.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            QCOMPARE(split({i}), whole);
            for (qsizetype j = i; j <= text.size(); ++j)
                QVERIFY2(split({i, j}) == whole, qPrintable(QStringLiteral("cut at %1 and %2").arg(i).arg(j)));
        }
    }

    void savesMaskThenSortedLinesWithCrLf()
    {
        FilmList list;
        list.Add(u"2003.01.01 |  C"_s);
        list.Add(u"2001.01.01 |  Ёж"_s);
        list.Add(u"2002.01.01 |  B"_s);
        list.SetChecked(1, true);
        // Sorted, the films are those of 2001, 2002 and 2003, and row 1 was checked, hence 010.
        // The bytes A8 E6 are the two Cyrillic letters in Windows-1251.
        QCOMPARE(FilmListBytes(list),
                 QByteArray("010\r\n2001.01.01 |  \xA8\xE6\r\n2002.01.01 |  B\r\n2003.01.01 |  C\r\n"));

        // With no films the mask is empty, and only its line end is written. Loading reads that as
        // an empty list without an error.
        list.Clear();
        QCOMPARE(FilmListBytes(list), QByteArray("\r\n"));
    }

    // A row put in place keeps its index in memory, but the file is written in sorted order. A and
    // B are checked, and A moves to 2014, so the rows go out as B, C, A with the mask 101.
    void replacedRowIsWrittenAtItsPlaceWithItsMark()
    {
        FilmList list;
        for (const auto *title : {u"A", u"B", u"C"})
            list.Add(u"2013.0"_s + QChar(u'1' + list.Count()) + u".01 |  "_s + QString::fromUtf16(title) + kSpacer
                     + u"opis: "_s);
        list.SetChecked(0, true);
        list.Put(0, u"2014.01.01 |  A"_s + kSpacer + u"opis: later"_s); // now out of order, still checked
        list.SetChecked(1, true);

        FilmList back;
        QCOMPARE(LoadFilmListFromBytes(back, FilmListBytes(list)), LoadReport());
        QCOMPARE(back.Count(), 3);
        QVERIFY(back.Get(0).startsWith(u"2013.02.01 |  B"));
        QVERIFY(back.Checked(0));
        QVERIFY(!back.Checked(1));
        QVERIFY(back.Get(2).startsWith(u"2014.01.01 |  A"));
        QVERIFY(back.Checked(2));
        // and what was loaded is written back byte for byte
        QCOMPARE(FilmListBytes(back), FilmListBytes(list));
    }

    // The four lines compare equal, so sorting tells them apart only by the order they came in.
    // The first and the last are the same text with different marks: if saving or loading
    // exchanged them, the marks would no longer read 0101.
    void equalLinesKeepTheirMarksThroughSaveAndLoad()
    {
        FilmList list;
        for (const auto *title : {u"same", u"SAME", u"Same", u"same"})
            list.Add(u"2013.01.01 |  "_s + QString::fromUtf16(title));
        list.SetChecked(1, true);
        list.SetChecked(3, true);
        FilmList back;
        QCOMPARE(LoadFilmListFromBytes(back, FilmListBytes(list)), LoadReport());
        QCOMPARE(Lines(back), Lines(list));
        QCOMPARE(Marks(back), u"0101"_s);
    }

    void fileRoundTripIsByteExact()
    {
        // The fixture has to be in the form that saving writes, with a fitting mask, sorted films
        // and CR LF ends, or the bytes could not come back the same.
        QFile fixture(QStringLiteral(FIXTURES "/list.txt"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray bytes = fixture.readAll();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, bytes));
        FilmList list;
        QCOMPARE(LoadFilmList(list, path), LoadReport());
        // Makes sure that the fixture has films and checked ones. With an empty list the
        // comparison of bytes would show little.
        QVERIFY(list.Count() >= 3);
        QVERIFY(list.CheckedCount() > 0);
        QCOMPARE(SaveFilmList(list, path), FileError());
        QCOMPARE(ReadAll(path), bytes);
    }

    // At close, a file that loading read whole is replaced by the session's list; one that
    // a NUL cut short, or UTF-8 that Windows-1251 cannot hold, stays as it is, and the
    // session goes beside it. Loading and the close both say why.
    void closeReplacesOrKeepsTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<KeepReason>("keep");
        QTest::addColumn<QByteArray>("written"); // in the list file, or beside it

        // The films a, b and c are in date order, and inOrder is how the session writes them with
        // b and c checked. Several rows below hold this same list in other forms and must all end
        // as inOrder.
        const QByteArray a = "2001.01.01 |  A" + kSpacer.toLatin1() + "opis: a";
        const QByteArray b = "2002.01.01 |  \xC1" + kSpacer.toLatin1() + "opis: ";
        const QByteArray c = "2003.01.01 |  C";
        const QByteArray inOrder = "011\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n";
        QTest::newRow("in the list's order: kept byte for byte") << inOrder << KeepReason() << inOrder;
        // The mask follows the file's order, c 1, b 1, a 0, and becomes 011 once the films are
        // sorted.
        QTest::newRow("mask first, lines in another order")
            << QByteArray("110\r\n" + c + "\r\n" + b + "\r\n" + a + "\r\n") << KeepReason() << inOrder;
        QTest::newRow("no mask: the close writes one")
            << QByteArray(c + "\r\n" + a + "\r\n" + b + "\r\n") << KeepReason()
            << QByteArray("000\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n");
        QTest::newRow("empty lines") << QByteArray("\r\n011\n\r" + a + "\n\r" + b + "\n\r" + c + "\n\r") << KeepReason()
                                     << inOrder;
        QTest::newRow("utf-8, written back in windows-1251")
            << (QByteArray("\xEF\xBB\xBF") + Cp1251::Decode(inOrder).toUtf8()) << KeepReason() << inOrder;
        // What goes beside the file has the question marks, while the file itself keeps the
        // characters. The literal is in two pieces because a hex escape takes in all hex digits
        // after it, so B9 followed directly by 1 would be one escape.
        QTest::newRow("utf-8 that windows-1251 cannot hold")
            << (QByteArray("\xEF\xBB\xBF") + u"1\r\n2013.08.17 |  東京 \U0001F3AC №1\r\n"_s.toUtf8())
            << kLosesCharacters.keep
            << QByteArray("1\r\n2013.08.17 |  ?? ? \xB9"
                          "1\r\n");
        // The NUL goes in 20 bytes into b, after its 15 characters of date and title and 5 spaces.
        // The session holds a and that piece of b, with the marks 0 and 1; c was never read, so
        // replacing the file would lose it.
        QTest::newRow("nul in the middle")
            << QByteArray("011\r\n" + a + "\r\n" + b.first(20) + '\0' + b.sliced(20) + "\r\n" + c + "\r\n")
            << DamagedAt(5 + a.size() + 2 + 20, 3).keep << QByteArray("01\r\n" + a + "\r\n" + b.first(20) + "\r\n");
    }
    void closeReplacesOrKeepsTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(KeepReason, keep);
        QFETCH(QByteArray, written);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        const QString beside = dir.filePath(u"list-unsaved.txt"_s);
        QVERIFY(WriteAll(path, bytes));
        // The same object has to load and save, because Save judges the file by what Load saw.
        ListFile file(path);
        FilmList list;
        QCOMPARE(file.Load(list), (LoadReport{{}, keep}));
        const ListFile::Saved saved = file.Save(list);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep, keep);
        QCOMPARE(saved.error, FileError());
        QCOMPARE(saved.besideError, FileError());
        // Without a reason to keep it, the file has the new list and nothing else is in the
        // directory. Hidden files are listed as well, so a temporary file left behind would show.
        if (!keep.Keeps()) {
            QCOMPARE(saved.beside, QString());
            QCOMPARE(ReadAll(path), written);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"list.txt"_s});
        } else {
            // The path comes back with the system's separators, which on Windows are backslashes,
            // while QTemporaryDir gives slashes.
            QCOMPARE(QDir::fromNativeSeparators(saved.beside), beside);
            QCOMPARE(ReadAll(path), bytes);
            QCOMPARE(ReadAll(beside), written);
        }
    }

    // A file whose stamp moved but whose bytes are what was read (touched, its mode changed)
    // is replaced, with no word; one rewritten in place to the same size with its time put
    // back, after the session's own save, stays, and the session goes beside it.
    void closeComparesTheBytesWhereTheStampCannotTell()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        const QByteArray original = "01\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n";
        QVERIFY(WriteAll(path, original));
        ListFile file(path);
        FilmList list;
        QCOMPARE(file.Load(list), LoadReport());
        // One hour ahead makes the stamp differ clearly from the one that loading saw, however
        // coarse the file system's times are.
        const QDateTime later = QFileInfo(path).lastModified().addSecs(3600);
        QVERIFY(SetModified(path, later));
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
        // A change of the session's own, so that the file shows whether it was replaced: its mask
        // goes from 01 to 11.
        list.SetChecked(0, true);
        ListFile::Saved saved = file.Save(list);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep, KeepReason());
        QCOMPARE(saved.beside, QString());
        QCOMPARE(ReadAll(path), QByteArray("11\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"));

        // This is the stamp of the session's own save. Putting it back after the rewrite leaves
        // size and modification time as the session knows them, so only the marks, 01 instead of
        // 11, are different.
        const QDateTime written = QFileInfo(path).lastModified();
        QVERIFY(WriteAll(path, original)); // the same size, other marks
        QVERIFY(SetModified(path, written));
        // The session now holds 10, which is neither its last save nor the other writer's 01, so
        // each file below shows whose list it has.
        list.SetChecked(1, false);
        saved = file.Save(list);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep.kind, KeepReason::Kind::Changed);
        QCOMPARE(QDir::fromNativeSeparators(saved.beside), dir.filePath(u"list-unsaved.txt"_s));
        QCOMPARE(ReadAll(path), original);
        QCOMPARE(ReadAll(dir.filePath(u"list-unsaved.txt"_s)),
                 QByteArray("10\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"));
    }

    // A list last changed well before the start, rewritten in place to the same size with
    // its time put back exactly: the change time, which no program sets, tells, and the
    // list stays as it is.
    void sameSizeRewriteWithItsTimePutBackIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, "01\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"));
        // an hour ago, at a time the file system holds to the millisecond
        const qint64 seconds = QDateTime::currentSecsSinceEpoch() - 3600;
        // The 123 ms give the time a part below one second, so that a time put back only to the
        // second would not be equal.
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + 123, QTimeZone::utc());
        QVERIFY(SetModified(path, time));
        // Setting the time above is itself a change of the file, made now. The wait leaves a clear
        // gap between that change and the loading below.
        QTest::qSleep(1500); // and its last change well before the start
        ListFile file(path);
        FilmList list;
        QCOMPARE(file.Load(list), LoadReport());

        const QByteArray theirs = "10\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n";
        {
            // ReadWrite writes over the bytes without emptying the file first, and both lists have
            // the same length. The block closes the file before its time is put back, because
            // bytes still in the buffer would move the time again when written.
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite)); // in place, not truncated
            QCOMPARE(f.write(theirs), theirs.size());
        }
        QVERIFY(SetModified(path, time));
        // Makes sure that the time really is the old one; otherwise a moved modification time
        // could give the change away and the test would show nothing about the change time.
        QCOMPARE(QFileInfo(path).lastModified(), time);
        list.SetChecked(1, true);
        const ListFile::Saved saved = file.Save(list);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep.kind, KeepReason::Kind::Changed);
        QCOMPARE(ReadAll(path), theirs);
        QCOMPARE(ReadAll(dir.filePath(u"list-unsaved.txt"_s)), FilmListBytes(list));
    }

    // A list last changed well before the start whose mode alone changed since (a backup
    // tool's chmod, an ACL set): its change time moved, its bytes did not, and it is
    // replaced with no word.
    void aChangeOfModeAloneIsNoChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(path, "01\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"));
        const qint64 seconds = QDateTime::currentSecsSinceEpoch() - 3600;
        QVERIFY(SetModified(path, QDateTime::fromMSecsSinceEpoch(seconds * 1000 + 123, QTimeZone::utc())));
        QTest::qSleep(1500); // and its last change well before the start
        ListFile file(path);
        FilmList list;
        QCOMPARE(file.Load(list), LoadReport());
        // Adding the owner's right to execute touches neither the bytes nor the modification time,
        // which was set an hour back.
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
        list.SetChecked(0, true);
        const ListFile::Saved saved = file.Save(list);
        QVERIFY(saved.done);
        QCOMPARE(saved.keep, KeepReason());
        QCOMPARE(saved.beside, QString());
        QCOMPARE(ReadAll(path), QByteArray("11\r\n2001.01.01 |  A\r\n2002.01.01 |  B\r\n"));
    }

    // A file that cannot be opened leaves the list's rows alone, unlike an empty file, which is
    // read and clears them. The error carries the path and the system's own words, which differ
    // between the platforms.
    void missingFileLeavesTheListAsItWas()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        FilmList list;
        list.Add(u"2013.09.07 |   jkjk"_s);
#ifdef Q_OS_WIN
        const QString notFound = qt_error_string(2); // ERROR_FILE_NOT_FOUND, in the system's words
#else
        const QString notFound = u"No such file or directory"_s;
#endif
        QCOMPARE(LoadFilmList(list, path), (LoadReport{{FileError::Kind::CannotOpen, path, notFound}, {}}));
        QCOMPARE(Lines(list), QStringList{u"2013.09.07 |   jkjk"_s});
    }

    void saveThatCannotCreateKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString notDir = dir.filePath(u"plain"_s);
        QVERIFY(WriteAll(notDir, "x"));
        // The path leads through a plain file as if it were a directory, so nothing can be created
        // there, whatever rights the user has.
        const QString path = notDir + u"/list.txt"_s;
        FilmList list;
        list.Add(u"2013.09.07 |   jkjk"_s);
        const FileError error = SaveFilmList(list, path);
        QCOMPARE(error.kind, FileError::Kind::CannotCreate);
        QCOMPARE(error.path, path);
        QVERIFY(!error.why.isEmpty()); // carries the system's reason
        // The plain file in the way must come out of the failed save unchanged.
        QCOMPARE(ReadAll(notDir), QByteArray("x"));
    }

    void saveCreatesAndReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        FilmList list;
        list.Add(u"2013.09.07 |   jkjk"_s);
        // The first save finds no file and creates one, and the second replaces it. Both end with
        // list.txt alone in the directory, so no temporary file is left.
        QCOMPARE(SaveFilmList(list, path), FileError());
        QCOMPARE(ReadAll(path), QByteArray("0\r\n2013.09.07 |   jkjk\r\n"));
        list.SetChecked(0, true);
        QCOMPARE(SaveFilmList(list, path), FileError());
        QCOMPARE(ReadAll(path), QByteArray("1\r\n2013.09.07 |   jkjk\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"list.txt"_s});
    }

#ifdef Q_OS_UNIX
    // A list.txt that is a link stays one: the file it leads to gets the new list.
    void saveThroughALinkReplacesTheFileItLeadsTo()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"elsewhere"_s));
        const QString target = dir.filePath(u"elsewhere/films.txt"_s);
        const QString path = dir.filePath(u"list.txt"_s);
        QVERIFY(WriteAll(target, "0\r\n2013.09.07 |   jkjk\r\n"));
        // The target is relative, and the system resolves it from the directory of the link, not
        // from the directory the test runs in.
        QVERIFY(QFile::link(u"elsewhere/films.txt"_s, path));
        FilmList list;
        QCOMPARE(LoadFilmList(list, path), LoadReport());
        list.SetChecked(0, true);
        QCOMPARE(SaveFilmList(list, path), FileError());
        // A rename over path itself would put a plain file in place of the link and leave the
        // target with the old list. The link must still lead to the target, and no other file may
        // be left beside that target.
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(ReadAll(target), QByteArray("1\r\n2013.09.07 |   jkjk\r\n"));
        QCOMPARE(QDir(dir.filePath(u"elsewhere"_s)).entryList(QDir::Files | QDir::Hidden), QStringList{u"films.txt"_s});
    }
#endif

    // A film whose description is over 4 GiB is held whole and written back whole. It
    // takes some 9 GB of memory: it runs as tst_listfile_4gib where large tests are asked for.
    void lineOfOverFourGibibytesIsHeldWhole()
    {
        if (!qEnvironmentVariableIsSet("FILMS_LARGE_TESTS"))
            QSKIP("runs as tst_listfile_4gib, where large tests are asked for");
        // An unknown amount, -1, does not skip the test. The shift by 20 gives the message its
        // number in MiB.
        if (const qint64 available = AvailableMemory(); available >= 0 && available < (qint64(10) << 30))
            QSKIP(qPrintable(
                QStringLiteral("%1 MiB of memory available, not the 10 GiB this needs").arg(available >> 20)));
        // The cast comes before the shift because 4 << 30 does not fit into an int. The 100 bytes
        // on top take the length past what 32 bits can hold.
        constexpr qsizetype kDescription = (qsizetype(4) << 30) + 100;
        const QByteArray head = "1\r\n2013.08.17 |  Long" + kSpacer.toLatin1() + "opis: ";
        QByteArray bytes;
        // Reserves the exact size, the head, the description and the final CR LF, so that the
        // buffer does not grow and copy gigabytes on the way.
        bytes.reserve(head.size() + kDescription + 2);
        bytes += head;
        // The description is all x but for its last character, y. A length cut to 32 bits would
        // lose the end, and the y shows that it is there.
        bytes.append(kDescription - 1, 'x');
        bytes += "y\r\n";
        const qsizetype size = bytes.size();

        FilmList list;
        QCOMPARE(LoadFilmListFromBytes(list, bytes), LoadReport());
        // Frees the first copy of over 4 GiB before FilmListBytes makes another, which keeps the
        // peak of memory down.
        bytes = QByteArray(); // the list holds its own copy
        QCOMPARE(list.Count(), 1);
        QVERIFY(list.Checked(0));
        // The line is the whole text without the mask and its line end, 3 bytes, and without the
        // final CR LF, 2 bytes.
        QCOMPARE(list.Lines()[0].size(), size - 5);
        // The line has size - 5 characters, so this starts three before its end. Of the ten asked
        // for only those three exist, and they come back as xxy.
        QCOMPARE(list.Mid(0, size - 8, 10), u"xxy"_s);

        const QByteArray written = FilmListBytes(list);
        QCOMPARE(written.size(), size);
        QVERIFY(written.startsWith(head));
        QVERIFY(written.endsWith("xxxxy\r\n"));
    }

    void largeListSurvivesARoundTrip()
    {
        FilmList list;
        std::vector<FilmList::Row> rows;
        for (int i = 0; i < 100000; ++i) {
            // 7919 has no factor in common with 100000, so the remainders are all different and no
            // two titles share a number. Two films in three have Cyrillic titles, and the others,
            // i divisible by 3, are the checked ones.
            const QString title = (i % 3 ? u"Фильм "_s : u"Film "_s) + QString::number(i * 7919 % 100000);
            // The year, month and day repeat together after 840 films, so well over a hundred
            // films share each date and the titles have to settle their order.
            rows.push_back({QStringLiteral("%1.%2.%3 |  ")
                                    .arg(1990 + i % 40)
                                    .arg(1 + i % 12, 2, 10, QChar(u'0'))
                                    .arg(1 + i % 28, 2, 10, QChar(u'0'))
                                + title + kSpacer + u"opis: "_s + QString(i % 50, u'ж'),
                            i % 3 == 0});
        }
        // Sorts the 100000 rows in one step, where adding them singly would look for a place for
        // each.
        list.Assign(rows);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"list.txt"_s);
        QCOMPARE(SaveFilmList(list, path), FileError());
        FilmList back;
        QCOMPARE(LoadFilmList(back, path), LoadReport());
        QCOMPARE(back.Count(), list.Count());
        // Comparing index by index also checks the order: the list sorted here and the one read
        // back must agree row for row, text and mark.
        for (int i = 0; i < list.Count(); ++i) {
            QCOMPARE(back.Get(i), list.Get(i));
            QCOMPARE(back.Checked(i), list.Checked(i));
        }
    }
};

// The list is a Qt model but needs no window, so a core application is enough to run these tests.
QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
