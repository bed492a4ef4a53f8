/*
 * Checks two ways of finding a row in a sorted film list: FindTitle compares text with the start
 * of a title from a given row on, and FindLineStart compares a prefix with the start of the whole
 * line, date included. TypedPrefix supplies such a prefix by joining keys that follow each other
 * quickly enough. The data slots feed lines, keys and times to the test slots, which fill a
 * FilmList and compare the row found, with -1 for no match. The two searches differ on purpose in
 * how they treat case and characters the code page lacks, and the tables pin both behaviours.
 */
#include "entryline.h"
#include "filmlist.h"
#include "titlesearch.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every line made here carries the same description, which lineStartAcrossTheSpacer spells out
// after the spacer; changing it breaks those rows.
QString Entry(int year, int month, int day, const QString &title)
{
    return ComposeEntryLine(QDate(year, month, day), title, u"описание"_s);
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. The tests keep their lists and prefixes local, so none depends on another
// having run.
class TestTitleSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findTitle_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("found");

        // rows sort by date, so the earlier film is row 0
        const QStringList two = {Entry(2013, 9, 1, u"Мастер"_s), Entry(2013, 8, 17, u"Матрица"_s)};
        // Both titles begin with "Ма" once the first letter is raised, so the starting row
        // decides: from 0 gives row 0, from 1 gives row 1. The start row is itself included in the
        // search.
        QTest::newRow("first of two") << two << u"ма"_s << 0 << 0;
        QTest::newRow("next of two") << two << u"ма"_s << 1 << 1;
        QTest::newRow("none after the last") << two << u"ма"_s << 2 << -1;
        QTest::newRow("from beyond the end") << two << u"ма"_s << 5 << -1;
        QTest::newRow("whole title, first letter raised") << two << u"матрица"_s << 0 << 0;
        // Raising the first letter changes nothing here, and "АТРИЦА" then fails against the
        // stored "атрица": the rest is compared with its case.
        QTest::newRow("only the first letter is raised") << two << u"МАТРИЦА"_s << 0 << -1;
        QTest::newRow("the rest keeps its case") << two << u"мАтрица"_s << 0 << -1;
        QTest::newRow("differs in the last letter") << two << u"матрицы"_s << 0 << -1;
        // The comparison runs on past the title's seven letters, so the three extra spaces meet
        // spaces of the spacer, while the x in the next row does not.
        QTest::newRow("into the spacer with spaces") << two << u"матрица   "_s << 0 << 0;
        QTest::newRow("into the spacer with a letter") << two << u"матрица x"_s << 0 << -1;
        QTest::newRow("date is not the title") << two << u"2013"_s << 0 << -1;

        const QStringList middle = {Entry(2013, 1, 1, u"Большая матрица"_s), Entry(2013, 2, 1, u"Матрица 2"_s)};
        QTest::newRow("only the beginning counts") << middle << u"матрица"_s << 0 << 1;

        QTest::newRow("latin") << QStringList{Entry(2013, 1, 1, u"matrix"_s)} << u"matrix"_s << 0 << 0;
        QTest::newRow("yo is raised within the code page")
            << QStringList{Entry(2013, 1, 1, u"ёлки"_s)} << u"ёлки"_s << 0 << 0;
        QTest::newRow("a letter without a capital stays")
            << QStringList{Entry(2013, 1, 1, u"µ-мезон"_s)} << u"µ-мезон"_s << 0 << 0;
        // The omega becomes "?" both in the stored line and in the searched text, so they match.
        // FindLineStart treats such a character the opposite way.
        QTest::newRow("outside the code page is a question mark")
            << QStringList{Entry(2013, 1, 1, u"Ω фильм"_s)} << u"Ω фильм"_s << 0 << 0;
        QTest::newRow("a surrogate pair is one question mark")
            << QStringList{Entry(2013, 1, 1, u"? фильм"_s)} << u"\U0001F3AC фильм"_s << 0 << 0;

        // a short line offers only what it has
        const QStringList sample = {u"2013.09.07 |   jkjk"_s};
        // The title starts at offset 14, after the date, the bar and two spaces. This line has
        // three spaces there, so the third belongs to the title.
        QTest::newRow("short line, title with its space") << sample << u" jkjk"_s << 0 << 0;
        QTest::newRow("short line, part of it") << sample << u" jk"_s << 0 << 0;
        QTest::newRow("short line ends before the text") << sample << u" jkjkx"_s << 0 << -1;
        // a long run of spaces inside the title, before its letters
        const QString gap(40, u' ');
        const QStringList spaced = {u"2013.01.01 |  "_s + gap + u"Матрица"_s};
        QTest::newRow("spaces then the title") << spaced << gap + u"Матрица"_s << 0 << 0;
        // The first character is a space, so raising it has no effect, and the "м" after the gap
        // stays small and misses "М".
        QTest::newRow("spaces then the title in lower case") << spaced << gap + u"матрица"_s << 0 << -1;
        QTest::newRow("within the spaces") << spaced << QString(10, u' ') << 0 << 0;
        QTest::newRow("a letter among the spaces") << spaced << QString(10, u' ') + u'М' << 0 << -1;
        QTest::newRow("line without a title place") << QStringList{u"2013.09.07"_s} << u"a"_s << 0 << -1;

        // the key holds at most the longest title, while the text's whole length is compared
        const QString longest = QString(kTitleMaxLength, u'a');
        const QStringList full = {Entry(2013, 1, 1, longest)};
        QTest::newRow("longest title") << full << longest << 0 << 0;
        // Unlike the trailing spaces after "матрица" above, this one space makes the text longer
        // than kTitleMaxLength, which must give no match.
        QTest::newRow("beyond the longest title") << full << longest + u' ' << 0 << -1;

        QTest::newRow("empty list") << QStringList() << u"ма"_s << 0 << -1;
    }

    void findTitle()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, found);

        FilmList list;
        // The expected row counts in the list's date order, not in the order of the lines added.
        for (const QString &line : lines)
            list.Add(line);
        QCOMPARE(FindTitle(list, text, from), found);
    }

    // Keys typed into the list, each at its time in milliseconds, and the row they select
    // (-1: none). The list: 0 2012.12.31 Ёлки, 1 2013.05.01 Май, 2 2013.05.20 matrix,
    // 3 2014.06.01 June.
    void typingFindsALineStart_data()
    {
        // The columns keys and at run in parallel and need equal lengths, since the test reads a
        // time for each key by the same index.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("at");
        QTest::addColumn<int>("row");

        QTest::newRow("a digit") << QStringList{u"2"_s} << QList<int>{0} << 0;
        QTest::newRow("a year") << QStringList{u"2"_s, u"0"_s, u"1"_s, u"4"_s} << QList<int>{0, 100, 200, 300} << 3;
        // One key may bring several characters. Rows 1 and 2 both begin with "2013.05", and the
        // first of them wins.
        QTest::newRow("a month") << QStringList{u"2013.05"_s} << QList<int>{0} << 1;
        QTest::newRow("cyrillic as stored") << QStringList{u"2013.05.01 |  М"_s} << QList<int>{0} << 1;
        QTest::newRow("cyrillic lower case") << QStringList{u"2013.05.01 |  ма"_s} << QList<int>{0} << 1;
        // Unlike FindTitle, the line search ignores case in all letters, not just the first.
        QTest::newRow("cyrillic upper case") << QStringList{u"2013.05.01 |  МАЙ"_s} << QList<int>{0} << 1;
        QTest::newRow("yo in lower case") << QStringList{u"2012.12.31 |  ёлки"_s} << QList<int>{0} << 0;
        QTest::newRow("latin as stored") << QStringList{u"2013.05.20 |  Matrix"_s} << QList<int>{0} << 2;
        QTest::newRow("latin upper case") << QStringList{u"2014.06.01 |  JUNE"_s} << QList<int>{0} << 3;
        QTest::newRow("latin mixed case") << QStringList{u"2014.06.01 |  jUnE"_s} << QList<int>{0} << 3;
        QTest::newRow("a letter no row begins with") << QStringList{u"x"_s} << QList<int>{0} << -1;
        QTest::newRow("a year no row has") << QStringList{u"2"_s, u"0"_s, u"2"_s} << QList<int>{0, 10, 20} << -1;
        // The pause is measured from the previous key, not the first: each gap is 499 ms although
        // the whole run takes 1497 ms.
        QTest::newRow("keys 499 ms apart go on")
            << QStringList{u"2"_s, u"0"_s, u"1"_s, u"4"_s} << QList<int>{0, 499, 998, 1497} << 3;
        // after a pause the prefix is "4", which no row begins with
        QTest::newRow("500 ms starts afresh")
            << QStringList{u"2"_s, u"0"_s, u"1"_s, u"4"_s} << QList<int>{0, 100, 200, 700} << -1;
        QTest::newRow("afresh, then on") << QStringList{u"x"_s, u"2"_s, u"0"_s, u"1"_s, u"4"_s}
                                         << QList<int>{0, 500, 600, 700, 800} << 3;
    }

    void typingFindsALineStart()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, at);
        QFETCH(int, row);

        // Added latest first, so the expected rows hold only if the list sorts by date.
        FilmList list;
        list.Add(Entry(2014, 6, 1, u"June"_s));
        list.Add(Entry(2013, 5, 20, u"matrix"_s));
        list.Add(Entry(2013, 5, 1, u"май"_s));
        list.Add(Entry(2012, 12, 31, u"ёлки"_s));
        TypedPrefix typed;
        // The 499 and 500 ms rows above rest on this default.
        QCOMPARE(typed.Pause(), std::chrono::milliseconds(500));
        QStringView prefix;
        for (qsizetype i = 0; i < keys.size(); ++i)
            prefix = typed.Type(keys[i], std::chrono::milliseconds(at[i]));
        QCOMPARE(FindLineStart(list, prefix), row);
    }

    void thePauseIsTheCallersChoice()
    {
        using std::chrono::milliseconds;
        // With a pause of 100, the gap 99 - 0 joins "b" to "a", while 199 - 99 = 100 starts again
        // with "c".
        TypedPrefix typed(milliseconds(100));
        QCOMPARE(typed.Type(u"a", milliseconds(0)), u"a");
        QCOMPARE(typed.Type(u"b", milliseconds(99)), u"ab");
        QCOMPARE(typed.Type(u"c", milliseconds(199)), u"c");
        typed.SetPause(milliseconds(0)); // every key on its own
        QCOMPARE(typed.Type(u"d", milliseconds(199)), u"d");
        // Changing the pause keeps the prefix typed so far: "e" comes 4801 ms after "d", well
        // within the hour, and joins it.
        typed.SetPause(std::chrono::hours(1));
        QCOMPARE(typed.Type(u"e", milliseconds(5000)), u"de");
    }

    // A line is matched across its spacer and into its description, as it reads.
    void lineStartAcrossTheSpacer_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("row");
        const QString head = u"2013.01.01 |  Фильм"_s;
        const QString spacer(kSpacerLength, u' ');
        QTest::newRow("title and spaces") << head + u"   "_s << 0;
        QTest::newRow("a letter among the spaces") << head + u"  x"_s << -1;
        QTest::newRow("the whole spacer") << head + spacer << 0;
        QTest::newRow("into the description, other case") << head + spacer + u"OPIS: ОПИСАНИЕ"_s << 0;
        // The last letter is "я" instead of "е", a different letter and not just another case, so
        // the match fails at the very end of the line.
        QTest::newRow("a wrong letter in the description") << head + spacer + u"opis: описаниЯ"_s << -1;
        QTest::newRow("beyond the line") << head + spacer + u"opis: описание!"_s << -1;
        // An empty prefix fits the first row there is; the same prefix gives -1 on the empty list
        // tried in the test.
        QTest::newRow("empty") << QString() << 0;
    }

    void lineStartAcrossTheSpacer()
    {
        QFETCH(QString, prefix);
        QFETCH(int, row);
        FilmList list;
        list.Add(Entry(2013, 1, 1, u"фильм"_s));
        QCOMPARE(FindLineStart(list, prefix), row);
        QCOMPARE(FindLineStart(FilmList(), prefix), -1);
    }

    // Lines are held in the code page, where a character it lacks would be a "?": typed,
    // such a character begins no line, not even one with a "?" in its place.
    void aCharacterTheCodePageLacksBeginsNoLine()
    {
        FilmList list;
        list.Add(u"2013.01.01 |  Что?"_s);
        // A real "?" in the line can be found, so the two misses below come from the typed
        // character and not from the line.
        QCOMPARE(FindLineStart(list, u"2013.01.01 |  что?"), 0);
        QCOMPARE(FindLineStart(list, u"2013.01.01 |  Что中"), -1);
        // Outside the basic plane the character is a surrogate pair, and it too must not pass for
        // the stored "?".
        QCOMPARE(FindLineStart(list, u"2013.01.01 |  Что\U0001F600"), -1);
    }
};

QTEST_GUILESS_MAIN(TestTitleSearch)
#include "tst_titlesearch.moc"
