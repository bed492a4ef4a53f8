/*
 * Checks how a dated entry is written as one line of text and read back from it. Composed lines
 * are compared with text put together by hand in the same layout, then whole and malformed lines
 * are parsed, and then both directions are joined: a composed line is taken apart and composed
 * again. The date changes form on the way, from 2013.08.17 in the line to 17.08.2013 in the parsed
 * parts.
 */
#include "entryline.h"
#include "testlists.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The caller passes the title as it should come out, with its first letter already raised and its
// length already cut, so that the expected text does not depend on the code under test.
QString Line(const QString &stored, const QString &title, const QString &description)
{
    return stored + u" |  "_s + title + kSpacer + u"opis: "_s + description;
}

} // namespace

class TestEntryLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compose_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("line");

        const QDate aug17(2013, 8, 17);
        QTest::newRow("one Cyrillic letter") << aug17 << u"ж"_s << QString() << Line(u"2013.08.17"_s, u"Ж"_s, {});
        QTest::newRow("only the first letter raised")
            << aug17 << u"матрица"_s << u"x"_s << Line(u"2013.08.17"_s, u"Матрица"_s, u"x"_s);
        QTest::newRow("Latin") << QDate(1999, 3, 31) << u"the matrix"_s << u"Neo"_s
                               << Line(u"1999.03.31"_s, u"The matrix"_s, u"Neo"_s);
        QTest::newRow("ё and і rise within the code page")
            << aug17 << u"ёжик"_s << QString() << Line(u"2013.08.17"_s, u"Ёжик"_s, {});
        QTest::newRow("і") << aug17 << u"і"_s << QString() << Line(u"2013.08.17"_s, u"І"_s, {});
        QTest::newRow("µ has no capital in the code page")
            << aug17 << u"µ"_s << QString() << Line(u"2013.08.17"_s, u"µ"_s, {});
        QTest::newRow("a leading space stays") << aug17 << u" a"_s << QString() << Line(u"2013.08.17"_s, u" a"_s, {});
        QTest::newRow("earliest date") << QDate(1601, 1, 1) << u"a"_s << QString() << Line(u"1601.01.01"_s, u"A"_s, {});
        QTest::newRow("latest date") << QDate(9999, 12, 31) << u"a"_s << QString() << Line(u"9999.12.31"_s, u"A"_s, {});
        // The cut keeps 1001 characters, not 1000: the raised first letter and 1000 more.
        QTest::newRow("title cut after 1001 characters")
            << aug17 << QString(1200, u'я') << QString() << Line(u"2013.08.17"_s, u'Я' + QString(1000, u'я'), {});
        // CR LF counts as one break and gives one space, while LF CR at the end is two breaks and
        // gives two.
        QTest::newRow("line breaks become spaces") << aug17 << u"a"_s << u"one\r\ntwo\rthree\nfour\n\r"_s
                                                   << Line(u"2013.08.17"_s, u"A"_s, u"one two three four  "_s);
        // The _s literals take their length from the compiler, so the NUL stays inside the strings
        // and reaches ComposeEntryLine.
        QTest::newRow("a NUL would end the file's text: it becomes a space")
            << aug17 << QString(u"a\0b"_s) << QString(u"c\0"_s) << Line(u"2013.08.17"_s, u"A b"_s, u"c "_s);
        // The euro sign is in the code page and stays. The emoji, two UTF-16 units, gives one ?
        // and not two.
        QTest::newRow("characters outside Windows-1251 become ?")
            << aug17 << u"日本"_s << u"a€b\u0101c\U0001F600d"_s << Line(u"2013.08.17"_s, u"??"_s, u"a€b?c?d"_s);
    }

    void compose()
    {
        QFETCH(QDate, date);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, line);
        QCOMPARE(ComposeEntryLine(date, title, description), line);
    }

    void composedLengthIsTheLayouts()
    {
        // The fixed part is 3021 characters: 10 for the date, 4 for the separator, 3001 for the
        // spacer and 6 for the marker. One letter of title makes 3022.
        QCOMPARE(ComposeEntryLine(QDate(2013, 8, 17), u"ж", {}).size(), 3022);
        QCOMPARE(ComposeEntryLine(QDate(2013, 8, 17), QString(1200, u'a'), u"xy").size(), 3021 + 1001 + 2);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<QString>("description");

        QTest::newRow("composed") << Line(u"2013.08.17"_s, u"Матрица"_s, u"x"_s) << u"Матрица"_s << u"17.08.2013"_s
                                  << u"x"_s;
        QTest::newRow("empty description")
            << Line(u"2013.08.17"_s, u"A"_s, {}) << u"A"_s << u"17.08.2013"_s << QString();
        QTest::newRow("sample row without a marker")
            << u"2013.09.07 |   jkjk"_s << QString() << u"07.09.2013"_s << QString();
        QTest::newRow("sample row with a short spacer")
            << u"2013.08.17 |   jaksj     opis: asd"_s << QString() << u"17.08.2013"_s << u"asd"_s;
        // The first marker in the line wins. What stands before it is too short to hold a spacer,
        // so no title comes out, and the rest of the title goes to the description together with
        // the real spacer and marker.
        QTest::newRow("opis: inside the title splits there")
            << Line(u"2013.08.17"_s, u"Aopis: b"_s, u"c"_s) << QString() << u"17.08.2013"_s
            << u"b"_s + kSpacer + u"opis: c"_s;
        QTest::newRow("opis: inside the description stays in it")
            << Line(u"2013.08.17"_s, u"A"_s, u"opis: again"_s) << u"A"_s << u"17.08.2013"_s << u"opis: again"_s;
        // A marker this early is not taken as one, so the description is empty. The date is still
        // cut by position: characters 8 and 9, then 5 and 6, then 0 to 3, here "me", " s" and
        // "opis".
        QTest::newRow("marker within the first five characters")
            << u"opis: something"_s << QString() << u"me. s.opis"_s << QString();
        // The earliest place where the marker counts: five characters stand before it, and the
        // description is found although the date positions run into the marker.
        QTest::newRow("marker at position 6") << u"12345opis: d"_s << QString() << u"s:.op.1234"_s << u"d"_s;
        QTest::newRow("empty") << QString() << QString() << u".."_s << QString();
        // Positions past the end give empty pieces: the day is missing and the month has one
        // digit, but both dots are still there.
        QTest::newRow("short") << u"2013.0"_s << QString() << u".0.2013"_s << QString();
        QTest::newRow("marker without the space")
            << u"2013.08.17 |  Aopis:"_s << QString() << u"17.08.2013"_s << QString();
    }

    void parse()
    {
        QFETCH(QString, line);
        const EntryParts parts = ParseEntryLine(line);
        QTEST(parts.title, "title");
        QTEST(parts.dateText, "dateText");
        QTEST(parts.description, "description");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");

        QTest::newRow("Cyrillic") << QDate(2013, 8, 17) << u"матрица"_s << u"Нео и Морфеус"_s;
        // The title loses 499 characters when composed, so the test cannot expect the input title
        // back.
        QTest::newRow("long title") << QDate(2020, 2, 29) << QString(1500, u'z') << QString();
        QTest::newRow("trailing spaces") << QDate(1601, 1, 1) << u"a  "_s << u"  b  "_s;
        QTest::newRow("punctuation") << QDate(9999, 12, 31) << u"«Брат» 2: | !"_s << u"opis"_s;
    }

    void roundTrip()
    {
        QFETCH(QDate, date);
        QFETCH(QString, title);
        QFETCH(QString, description);

        const QString line = ComposeEntryLine(date, title, description);
        const EntryParts parts = ParseEntryLine(line);
        QCOMPARE(parts.dateText, DateText(date));
        QCOMPARE(DateFromText(parts.dateText), date);
        QCOMPARE(parts.description, description);
        // The title is checked by composing again rather than against the input, because composing
        // raises its first letter and may cut it. The spaces that end a title must survive
        // parsing, or the second line would come out shorter.
        QCOMPARE(ComposeEntryLine(DateFromText(parts.dateText), parts.title, parts.description), line);
    }

    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");

        QTest::newRow("valid") << u"17.08.2013"_s << QDate(2013, 8, 17);
        QTest::newRow("leap day") << u"29.02.2012"_s << QDate(2012, 2, 29);
        QTest::newRow("no such day") << u"30.02.2013"_s << QDate();
        QTest::newRow("damaged") << u"1x.08.2013"_s << QDate();
        QTest::newRow("short") << u"..2013"_s << QDate();
        QTest::newRow("empty") << QString() << QDate();
    }

    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(DateFromText(text), date);
        // Only a valid date can be turned back into the text it came from; the other rows stop at
        // the invalid QDate.
        if (date.isValid())
            QCOMPARE(DateText(date), text);
    }

    void invalidDateMessage() { QCOMPARE(InvalidDateMessage(u"1x.08.2013"), u"'1x.08.2013' is not a valid date"_s); }
};

QTEST_GUILESS_MAIN(TestEntryLine)
#include "tst_entryline.moc"
