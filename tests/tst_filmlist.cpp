/*
 * Tests the film list and the packed lines it can be built from, starting with single strings and
 * ending with the list as a Qt item model. Lines go in as text or as Windows-1251 bytes, and what
 * comes back is compared with the plain text, with a second container changed in step, or with
 * rows written out by hand. Qt Test fills a table from a slot whose name ends in _data, then runs
 * the slot of the same name once for each row. Each test builds its lists as locals, so the tests
 * share no state and can run alone.
 */
#include "cp1251.h"
#include "filmlist.h"
#include "testlists.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <random>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {} // namespace

class TestFilmList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A packed line can hold one run of spaces as a number instead of as bytes. A 0 in the run
    // column says that the line is kept as plain bytes, and it must read back just the same.
    void packedLineGivesBackTheLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qsizetype>("run"); // the run packed as a count

        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("no spaces") << u"2013.09.07 |   jkjk"_s << qsizetype(0);
        // 31 spaces stay as bytes and 32 become a count, so this row and the next hold the
        // threshold from both sides. A change of the least run packed has to change both.
        QTest::newRow("a run too short to pack") << u"a"_s + QString(31, u' ') + u"b"_s << qsizetype(0);
        QTest::newRow("the shortest run packed") << u"a"_s + QString(32, u' ') + u"b"_s << qsizetype(32);
        QTest::newRow("entry line") << u"2013.08.17 |  Матрица"_s + kSpacer + u"opis: x"_s << qsizetype(3001);
        // Only one run of a line is packed, the longest. Of 40 and 50 spaces the 50 become the
        // count, and the 40 stay as bytes in the head, between a and b.
        QTest::newRow("longer run later")
            << u"a"_s + QString(40, u' ') + u"b"_s + QString(50, u' ') + u"c"_s << qsizetype(50);
        QTest::newRow("equal runs: the first")
            << u"a"_s + QString(40, u' ') + u"b"_s + QString(40, u' ') + u"c"_s << qsizetype(40);
        // A run at either end of the line leaves the head or the tail empty, and a line of 64
        // spaces alone leaves both empty. Putting the three pieces together has to work for each
        // of these.
        QTest::newRow("run at the start") << QString(100, u' ') + u"x"_s << qsizetype(100);
        QTest::newRow("run at the end") << u"x"_s + QString(100, u' ') << qsizetype(100);
        QTest::newRow("only spaces") << QString(64, u' ') << qsizetype(64);
        // where a note can still say the run starts, and one byte past it
        QTest::newRow("a run at the last place a note counts")
            << QString(PackedLines::kMostHead, u'h') + QString(40, u' ') + u"t"_s << qsizetype(40);
        // The 40 spaces are the same as in the row before and long enough to pack. Only the head,
        // one byte longer, decides that they stay as bytes.
        QTest::newRow("a run one byte later: not packed")
            << QString(PackedLines::kMostHead + 1, u'h') + QString(40, u' ') + u"t"_s << qsizetype(0);
    }

    void packedLineGivesBackTheLine()
    {
        QFETCH(QString, line);
        QFETCH(qsizetype, run);

        PackedLines lines;
        lines.Append(Cp1251::Encode(line));
        const PackedLine packed = lines[0];
        QCOMPARE(packed.RunLength(), run);
        // The size counts the packed spaces too. Windows-1251 takes one byte for a character, so
        // the size in bytes equals the length of the QString.
        QCOMPARE(packed.size(), line.size());
        QCOMPARE(packed.ToString(), line);
        QCOMPARE(Cp1251::Decode(packed.Head()) + QString(packed.RunLength(), u' ') + Cp1251::Decode(packed.Tail()),
                 line);
        // every cut through head, run and tail, and past either end
        const qsizetype n = line.size();
        // For the empty line n is 0, so n / 3, n / 2 and n fall together and n - 1 is -1. These
        // cuts must give an empty part too.
        for (const qsizetype from : {qsizetype(-1), qsizetype(0), qsizetype(1), n / 3, n / 2, n - 1, n, n + 5}) {
            for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(7), n / 2, n, n + 10}) {
                // QString::mid takes a negative start off the count: on a long line mid(-1, 7)
                // gives six characters. Moving the start to 0 first states another rule for
                // PackedLine: Mid(-1, 7) gives the first seven.
                const QString part = line.mid(qMax(from, qsizetype(0)), count);
                QCOMPARE(packed.Mid(from, count), part);
                QVERIFY(packed.MidEquals(from, count, Cp1251::Encode(part)));
                // one character off anywhere, or one too many, is no match
                if (!part.isEmpty()) {
                    // The middle character becomes x if it was a space and a space if it was not,
                    // so the changed text differs from the part in exactly one place, whether that
                    // place lies in the run or in the letters.
                    QString other = part;
                    other[other.size() / 2] = other[other.size() / 2] == u' ' ? u'x' : u' ';
                    QVERIFY(!packed.MidEquals(from, count, Cp1251::Encode(other)));
                }
                // In a line of spaces the character after the part is a space as well, so seven
                // spaces followed by one more agree with the line itself. The match must still
                // fail, because count limits it to seven.
                QVERIFY(!packed.MidEquals(from, count, Cp1251::Encode(QString(part + u' '))));
            }
        }
    }

    // Rows as the list holds them, through every kind of change and against a plain copy
    // of their lines: enough replacing and removing that the bytes left behind are
    // reclaimed more than once, a copy that is sorted apart, and lines longer than a row
    // can note (a head past 64 KiB is not packed, a run past 8 MiB leaves spaces in the tail).
    void packedLinesKeepEveryRowThroughEdits()
    {
        // The fixed seed makes the generator give the same numbers at each run, so a failure can
        // be repeated.
        std::mt19937 random(5);
        // A line gets up to 3999 spaces before its marker and up to 2999 letters after it. Runs
        // too short to pack and runs long enough therefore both turn up, and a replacement seldom
        // has the size of the line it replaces.
        const auto line = [&random](int k) {
            QByteArray bytes = QByteArray::number(k) + " |  title";
            bytes.append(qsizetype(random() % 4000), ' ');
            bytes += "opis: " + QByteArray(qsizetype(random() % 3000), char('a' + random() % 26));
            return bytes;
        };
        PackedLines lines;
        std::vector<std::pair<QByteArray, bool>> plain;
        // Puts each row together again from head, run and tail and compares its bytes and its mark
        // with the plain copy. The sizes are compared first, so that no index goes past the end of
        // the plain copy.
        const auto same = [&] {
            if (lines.size() != qsizetype(plain.size()))
                return false;
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const PackedLine row = lines[i];
                QByteArray whole = row.Head().toByteArray() + QByteArray(row.RunLength(), ' ') + row.Tail();
                if (whole != plain[std::size_t(i)].first || lines.Checked(i) != plain[std::size_t(i)].second)
                    return false;
            }
            return true;
        };
        for (int k = 0; k < 200; ++k) {
            plain.emplace_back(line(k), k % 3 == 0);
            lines.Append(plain.back().first, plain.back().second);
        }
        for (int step = 0; step < 3000; ++step) {
            // The remainder needs a list that is not empty, which the refill at the end of each
            // step provides.
            const qsizetype at = qsizetype(random() % plain.size());
            switch (random() % 4) {
            case 0:
                // The new line goes into the plain copy first, so that plain[at] is already that
                // line when its bytes are handed to Insert. Insert is given no mark, and the row
                // must come out unchecked.
                plain.insert(plain.begin() + at, {line(step), false});
                lines.Insert(at, plain[std::size_t(at)].first);
                break;
            case 1:
                // Only the text changes in the plain copy, so Replace has to leave the row's mark
                // as it was.
                plain[std::size_t(at)].first = line(step);
                lines.Replace(at, plain[std::size_t(at)].first);
                break;
            case 2:
                plain.erase(plain.begin() + at);
                lines.Remove(at);
                break;
            default:
                plain[std::size_t(at)].second = !plain[std::size_t(at)].second;
                lines.SetChecked(at, plain[std::size_t(at)].second);
            }
            // A removal can take the last row. One checked row is put back in both containers, or
            // the next step would divide by a size of 0.
            if (plain.empty()) {
                plain.emplace_back(line(step), true);
                lines.Append(plain.back().first, true);
            }
        }
        QVERIFY(same());

        // a copy shares the bytes; sorting it leaves the first as it was
        PackedLines sorted = lines;
        // Compares the decoded text by character code, not by the order of the film list, so the
        // sort really moves rows and the shared bytes are read through a changed sequence.
        const auto byText = [](const PackedLine &a, const PackedLine &b) { return a.ToString() < b.ToString(); };
        sorted.Sort(byText);
        QVERIFY(sorted.Sorted(byText));
        QVERIFY(same());

        // The head outgrows what a row can note, so the 64 spaces stay unpacked although they are
        // a long enough run. The first x stands at index kProbeAt, just after the h bytes, and
        // that is the byte Probe must return below.
        const QByteArray longHead
            = QByteArray(PackedLines::kProbeAt, 'h') + QByteArray(16 << 20, 'x') + QByteArray(64, ' ') + "tail";
        const QByteArray longRun = "head" + QByteArray((8 << 20) + 5, ' ') + "tail";
        for (const QByteArray &bytes : {longHead, longRun}) {
            plain.emplace_back(bytes, false);
            lines.Append(bytes);
        }
        QVERIFY(same());
        // The two long lines were appended last: size - 2 is the one with the long head, size - 1
        // the one with the long run, whose count stops at kMostRun.
        QCOMPARE(lines[lines.size() - 2].RunLength(), 0);
        QCOMPARE(lines[lines.size() - 1].RunLength(), PackedLines::kMostRun);
        QCOMPARE(lines.Probe(lines.size() - 2), 'x');
        lines.Clear();
        QVERIFY(lines.empty());
    }

    // In each row the first line must sort before the second. Where the date or the month is to
    // decide, the titles are in the opposite order, so comparing titles first would fail.
    void order_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("by date") << u"2012.12.31 |  Я"_s << u"2013.01.01 |  A"_s;
        QTest::newRow("by month") << u"2013.02.28 |  Я"_s << u"2013.10.01 |  A"_s;
        QTest::newRow("latin before cyrillic") << u"2013.01.01 |  Zorro"_s << u"2013.01.01 |  Аватар"_s;
        // By character code B (66) comes before a (97), which would put Banana first. Ignoring
        // case gives apple first, and the Cyrillic pair below works the same way.
        QTest::newRow("case-insensitive latin") << u"2013.01.01 |  apple"_s << u"2013.01.01 |  Banana"_s;
        QTest::newRow("case-insensitive cyrillic") << u"2013.01.01 |  бег"_s << u"2013.01.01 |  Век"_s;
        QTest::newRow("space counts") << u"2013.01.01 |  A B"_s << u"2013.01.01 |  AB"_s;
        // The two titles are padded to the same length, as a spacer after them would do. The third
        // character decides: a space against a letter, and the space comes first.
        QTest::newRow("shorter title first") << u"2013.01.01 |  Он   "_s << u"2013.01.01 |  Она  "_s;
        QTest::newRow("mask before entries") << u"0111"_s << u"1601.01.01 |  A"_s;
        // A line of marks has to come before the entries when the lines are sorted. Here both
        // begin with 1, so the second character decides, 1 against 6.
        QTest::newRow("mask of ones") << u"1111111111111"_s << u"1601.01.01 |  A"_s;
        QTest::newRow("empty mask") << QString() << u"1601.01.01 |  A"_s;
    }
    void order()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Asking both ways round shows a strict order: two lines that compare equal would pass the
        // second check but not the first.
        QVERIFY(FilmList::Less(first, second));
        QVERIFY(!FilmList::Less(second, first));
    }

    void addPlacesByOrderAndMarksMoveWithRows()
    {
        FilmList list;
        // The tester listens to the model's signals and reports a broken rule of the model
        // interface as a failure of this test, so the edits below are checked beyond the lines
        // that compare.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.Add(u"2013.06.01 |  June"_s);
        list.Add(u"2013.04.01 |  April"_s);
        list.SetChecked(0, true);
        list.SetChecked(1, true);
        // The spy starts after the first two rows, so it sees only the insertion of May. Argument
        // 1 of rowsInserted is the first new row and must be the index that Add returned.
        QSignalSpy inserted(&list, &FilmList::rowsInserted);
        QCOMPARE(list.Add(u"2013.05.01 |  May"_s), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(Lines(list), (QStringList{u"2013.04.01 |  April"_s, u"2013.05.01 |  May"_s, u"2013.06.01 |  June"_s}));
        QVERIFY(list.Checked(0));
        QVERIFY(!list.Checked(1));
        QVERIFY(list.Checked(2));
        QCOMPARE(list.CheckedCount(), 2);
    }

    // Titles of one date on which collators disagree, in the order CompareStringW (Russian,
    // case ignored) gives their entry lines under Wine: added one by one or assigned at
    // once, in any order, they end up in that order.
    void addAndAssignFollowWindowsOrder()
    {
        QStringList windowsOrder;
        for (const QString &title :
             {u"Abc"_s, u"Ab-c"_s, u"OBrien"_s, u"O'Brien"_s, u"Ктонибудь"_s, u"Кто-нибудь"_s, u"Ктото"_s, u"Кто-то"_s})
            windowsOrder << u"2013.08.17 |  "_s + title + kSpacer + u"opis: "_s;
        // The first sequence is the wanted order reversed, so each Add puts its line at row 0. The
        // second mixes the lines, so that they land in the middle too. Assign gets the same
        // sequence as a whole and must end with the same list.
        for (const QList<int> &order : {QList<int>{7, 6, 5, 4, 3, 2, 1, 0}, QList<int>{3, 0, 6, 1, 5, 7, 2, 4}}) {
            FilmList added;
            std::vector<FilmList::Row> rows;
            for (const int i : order) {
                added.Add(windowsOrder[i]);
                rows.push_back({windowsOrder[i], false});
            }
            QCOMPARE(Lines(added), windowsOrder);
            QVERIFY(added.InOrder());
            FilmList assigned;
            assigned.Assign(rows);
            QCOMPARE(Lines(assigned), windowsOrder);
        }
    }

    // Lines that differ only in case compare equal, and the one that came first stays first. In
    // the assigned list two rows have the very same text, b, and only their marks, checked before
    // unchecked, show that they were not exchanged.
    void equalRowsKeepTheirOrder()
    {
        FilmList list;
        list.Add(u"2013.01.01 |  abc"_s);
        list.Add(u"2013.01.01 |  ABC"_s);
        list.Add(u"2013.01.01 |  Abc"_s);
        list.Add(u"2012.01.01 |  abc"_s);
        QCOMPARE(Lines(list), (QStringList{u"2012.01.01 |  abc"_s, u"2013.01.01 |  abc"_s, u"2013.01.01 |  ABC"_s,
                                           u"2013.01.01 |  Abc"_s}));

        FilmList assigned;
        assigned.Assign({{u"2013.01.01 |  b"_s, true},
                         {u"2013.01.01 |  B"_s, false},
                         {u"2010.01.01 |  x"_s, false},
                         {u"2013.01.01 |  b"_s, false}});
        QCOMPARE(assigned.Get(0), u"2010.01.01 |  x"_s);
        QCOMPARE(assigned.Get(1), u"2013.01.01 |  b"_s);
        QVERIFY(assigned.Checked(1));
        QCOMPARE(assigned.Get(2), u"2013.01.01 |  B"_s);
        QVERIFY(!assigned.Checked(3));
    }

    // A replaced row stays where it is, even when its new date belongs further down, so the index
    // a caller holds remains good. The list may then be out of order. An index outside it, -1 or 2
    // for two rows, gives false and changes nothing.
    void putReplacesInPlaceKeepingTheMark()
    {
        FilmList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.Add(u"2013.01.01 |  A"_s);
        list.Add(u"2013.02.01 |  B"_s);
        list.SetChecked(0, true);
        QSignalSpy changed(&list, &FilmList::dataChanged);
        QVERIFY(list.Put(0, u"2020.01.01 |  Later"_s));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.Get(0), u"2020.01.01 |  Later"_s);
        QVERIFY(list.Checked(0));
        QVERIFY(!list.Put(-1, u"x"_s));
        QVERIFY(!list.Put(2, u"x"_s));
        QCOMPARE(Lines(list), (QStringList{u"2020.01.01 |  Later"_s, u"2013.02.01 |  B"_s}));
    }

    void deleteAndClearTakeMarksWithThem()
    {
        FilmList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const auto *line : {u"2013.01.01 |  A", u"2013.02.01 |  B", u"2013.03.01 |  C"})
            list.Add(QString::fromUtf16(line));
        list.SetChecked(0, true);
        list.SetChecked(2, true);
        // With A and C checked, deleting A moves C from row 2 to row 1. Its mark has to move
        // along, and the count falls from 2 to 1.
        QVERIFY(list.Delete(0));
        QCOMPARE(list.CheckedCount(), 1);
        QVERIFY(!list.Checked(0));
        QVERIFY(list.Checked(1));
        QVERIFY(!list.Delete(5));
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.CheckedCount(), 0);
    }

    // A row that does not exist reads as an empty, unchecked row, in a debug build as in
    // a release one: never an assertion or an exception that would end the program from
    // inside the event loop.
    void rowThatDoesNotExistReadsAsEmpty_data()
    {
        QTest::addColumn<int>("row");
        QTest::newRow("-1") << -1;
        QTest::newRow("count") << 2;
        QTest::newRow("far past the end") << 1000000;
    }
    void rowThatDoesNotExistReadsAsEmpty()
    {
        QFETCH(int, row);
        FilmList list;
        list.Add(u"2013.01.01 |  A"_s);
        list.Add(u"2013.02.01 |  B"_s);
        list.SetChecked(1, true);
        // The spy starts after the one valid change, so a signal it counts can only come from the
        // row that does not exist.
        QSignalSpy changed(&list, &FilmList::dataChanged);
        QCOMPARE(list.Get(row), QString());
        QCOMPARE(list.Mid(row, 0, 10), QString());
        QVERIFY(!list.Checked(row));
        list.SetChecked(row, true);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(list.CheckedCount(), 1);
        QCOMPARE(Lines(list), (QStringList{u"2013.01.01 |  A"_s, u"2013.02.01 |  B"_s}));
    }

    void checkStateThroughTheModel()
    {
        FilmList list;
        list.Add(u"2013.01.01 |  A"_s);
        const QModelIndex idx = list.index(0);
        QVERIFY(list.flags(idx) & Qt::ItemIsUserCheckable);
        QCOMPARE(idx.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
        QVERIFY(list.setData(idx, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(list.Checked(0));
        // The model takes a check state but refuses text: changing a line goes through the list's
        // own methods, not through setData.
        QVERIFY(!list.setData(idx, u"x"_s, Qt::DisplayRole));
    }

    // A row's parts read in place are what parsing the whole line gives; asked for less,
    // the title and the description are cut to it, and say so.
    void partsReadInPlaceAreTheLinesParts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qsizetype>("most");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("cut");

        const QString matrix = u"2013.08.17 |  Матрица"_s + kSpacer + u"opis: Нео"_s;
        QTest::newRow("a film") << matrix << qsizetype(100) << u"Матрица"_s << u"Нео"_s << false;
        // The limit holds for title and description separately. With 2 each keeps its first two
        // letters, and cut is set. The next row has a title of exactly 7 letters with a limit of
        // 7, which is no cut.
        QTest::newRow("a description cut") << matrix << qsizetype(2) << u"Ма"_s << u"Не"_s << true;
        QTest::newRow("exactly as long as asked") << matrix << qsizetype(7) << u"Матрица"_s << u"Нео"_s << false;
        QTest::newRow("no marker") << u"2013.09.07 |   jkjk"_s << qsizetype(2) << QString() << QString() << false;
        QTest::newRow("a marker at the start")
            << u"opis: 2013.09.07"_s << qsizetype(100) << QString() << QString() << false;
        QTest::newRow("no spacer before the marker")
            << u"2013.08.17 |   jaksj     opis: asd"_s << qsizetype(100) << QString() << u"asd"_s << false;
        // The first marker counts, even inside the title. The description begins one character
        // after "opis:", whatever that character is, so the Y is dropped and the spacer with the
        // second marker becomes the description. No spacer stands before the first marker, so the
        // title is empty.
        QTest::newRow("a marker in the title") << u"2013.08.17 |  Xopis:Y"_s + kSpacer + u"opis: z"_s << qsizetype(5000)
                                               << QString() << (kSpacer + u"opis: z"_s) << false;
        QTest::newRow("a marker with nothing after it")
            << u"2013.08.17 |  T"_s + kSpacer + u"opis:"_s << qsizetype(100) << u"T"_s << QString() << false;
    }
    void partsReadInPlaceAreTheLinesParts()
    {
        QFETCH(QString, line);
        QFETCH(qsizetype, most);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, cut);

        FilmList list;
        list.Add(line);
        // as loading packs it, the spacer held as a count
        FilmList loaded;
        PackedLines lines;
        lines.Append(Cp1251::Encode(line));
        loaded.Assign(std::move(lines), true);
        const EntryParts whole = ParseEntryLine(line);
        // The row added as text and the row handed over in packed form must give the same parts.
        // The date is compared even where the other parts are cut, since the limit does not touch
        // it.
        for (const FilmList *films : {&list, &loaded}) {
            const EntryParts parts = films->Parts(0, most);
            QCOMPARE(parts.title, title);
            QCOMPARE(parts.description, description);
            QCOMPARE(parts.dateText, whole.dateText);
            QCOMPARE(parts.cut, cut);
            if (!cut) {
                QCOMPARE(parts.title, whole.title);
                QCOMPARE(parts.description, whole.description);
            }
        }
    }

    // The spacer ends what is shown, not the marker: with only five spaces before it, "opis: asd"
    // stays in view.
    void rowShowsOnlyWhatIsInView()
    {
        const QString line = u"2013.08.17 |  Матрица"_s + kSpacer + u"opis: x"_s;
        QCOMPARE(FilmList::Visible(line), u"2013.08.17 |  Матрица"_s);
        QCOMPARE(FilmList::Visible(u"2013.09.07 |   jkjk"_s), u"2013.09.07 |   jkjk"_s);
        QCOMPARE(FilmList::Visible(u"2013.08.17 |   jaksj     opis: asd"_s), u"2013.08.17 |   jaksj     opis: asd"_s);
    }
};

// Runs the tests on a core application without a GUI, so they need no display.
QTEST_GUILESS_MAIN(TestFilmList)
#include "tst_filmlist.moc"
