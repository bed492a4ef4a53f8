#include "collation.h"
#include "cp1251.h"
#include "entryline.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

QByteArray Bytes(QStringView text)
{
    return Cp1251::Encode(text);
}

const QByteArray kDate = "2013.08.17 |  ";

// An entry line as the list holds it, its spacer a count, and the same line written out.
struct EntryBytes {
    QByteArray head;
    qsizetype spaces = 0;
    QByteArray tail;

    [[nodiscard]] Collation::Line Line() const { return {head, spaces, tail}; }
    [[nodiscard]] QByteArray Flat() const { return head + QByteArray(spaces, ' ') + tail; }
};

EntryBytes Entry(const QByteArray &title, const QByteArray &description = {})
{
    return {kDate + title, kSpacerLength, "opis: " + description};
}

#ifdef Q_OS_WIN
// The reference: Windows' own comparison, on the characters the bytes stand for.
int Reference(QByteArrayView a, QByteArrayView b)
{
    const QString x = Cp1251::Decode(a);
    const QString y = Cp1251::Decode(b);
    const LCID russian = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT);
    const int result = CompareStringW(russian, NORM_IGNORECASE, reinterpret_cast<const wchar_t *>(x.utf16()),
                                      int(x.size()), reinterpret_cast<const wchar_t *>(y.utf16()), int(y.size()));
    if (result == 0)
        qFatal("CompareStringW failed: error %lu", GetLastError());
    return result - CSTR_EQUAL;
}

QByteArray Shown(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex(' ');
}

// Counts the comparisons on which Compare and CompareStringW agree, and logs the first few
// on which they do not.
struct Agreement {
    qsizetype checked = 0;
    qsizetype agreeing = 0;

    void Check(int ours, int theirs, const QByteArray &a, const QByteArray &b)
    {
        ++checked;
        if (ours == theirs)
            ++agreeing;
        else if (checked - agreeing <= 20)
            qWarning("[%s] vs [%s]: Compare %d, CompareStringW %d", Shown(a).constData(), Shown(b).constData(), ours,
                     theirs);
    }
    void Check(const QByteArray &a, const QByteArray &b)
    {
        Check(Sign(Collation::Compare(a, b)), Reference(a, b), a, b);
    }
};
#endif

// The characters on which collators disagree, and letters and digits around them.
const QByteArray kTricky = Bytes(u"-'  \"«»„“_.–—№aAbBcCnNoOzZ09аАбБеЕёЁжЖнНоОяЯ"_s);

QByteArray RandomText(QRandomGenerator &random, int maxLength)
{
    QByteArray text;
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i)
        text += kTricky[qsizetype(random.bounded(int(kTricky.size())))];
    return text;
}

// Pairs of characters that only the later levels tell apart: case, diacritics.
const QByteArray kLookAlike = Bytes(u"aAbBnNoOаАеЕеЁёЁжЖяЯ"_s);
// Characters that weigh only at the last level, and one that weighs nothing.
const QByteArray kSpecial = Bytes(u"-'–—\u00AD"_s);

// A title like the other one but for one character put in, taken out or changed, often in
// a way that only the later levels see.
QByteArray Variant(QRandomGenerator &random, QByteArray title)
{
    const auto pick = [&random](const QByteArray &from) { return from[qsizetype(random.bounded(int(from.size())))]; };
    const qsizetype at = qsizetype(random.bounded(int(title.size()) + 1));
    const bool inside = at < title.size();
    switch (random.bounded(5)) {
    case 0:
        title.insert(at, pick(kTricky));
        break;
    case 1:
        if (inside)
            title.remove(at, 1);
        break;
    case 2:
        if (inside)
            title[at] = pick(kTricky);
        break;
    case 3:
        title.insert(at, pick(kSpecial));
        break;
    default:
        if (const qsizetype k = inside ? kLookAlike.indexOf(title[at]) : -1; k >= 0)
            title[at] = kLookAlike[k ^ 1];
        break;
    }
    return title;
}

} // namespace

class TestCollation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Expected: what CompareStringW (Russian, NORM_IGNORECASE) answers under Wine, for the
    // texts alone and for entry lines of one date with these titles.
    void order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        QTest::newRow("hyphen weighs last") << u"Ab-c"_s << u"Abc"_s << 1;
        QTest::newRow("apostrophe weighs last") << u"O'Brien"_s << u"OBrien"_s << 1;
        QTest::newRow("Кто-то") << u"Кто-то"_s << u"Ктото"_s << 1;
        QTest::newRow("Кто-нибудь") << u"Кто-нибудь"_s << u"Ктонибудь"_s << 1;
        QTest::newRow("coop before co-op") << u"coop"_s << u"co-op"_s << -1;
        QTest::newRow("earlier hyphen is greater") << u"co-op"_s << u"coo-p"_s << 1;
        QTest::newRow("leading hyphen") << u"-coop"_s << u"co-op"_s << 1;
        QTest::newRow("№ after N") << u"№"_s << u"N"_s << 1;
        QTest::newRow("№ before O") << u"№"_s << u"O"_s << -1;
        QTest::newRow("№ is a letter, not No") << u"№"_s << u"Nz"_s << 1;
        QTest::newRow("№ 5 and No 5") << u"№ 5"_s << u"No 5"_s << 1;
        QTest::newRow("straight quotes first") << u"\"Мост\""_s << u"Мост"_s << -1;
        QTest::newRow("guillemets first") << u"«Мост»"_s << u"Мост"_s << -1;
        QTest::newRow("low quotes first") << u"„Мост“"_s << u"Мост"_s << -1;
        QTest::newRow("straight before guillemets") << u"\"Мост\""_s << u"«Мост»"_s << -1;
        QTest::newRow("underscore first") << u"_Мост"_s << u"Мост"_s << -1;
        QTest::newRow("underscore inside") << u"a_b"_s << u"ab"_s << -1;
        QTest::newRow("underscore after full stop") << u"_"_s << u"."_s << 1;
        QTest::newRow("full stop after space") << u"St. Louis"_s << u"St Louis"_s << 1;
        QTest::newRow("full stop inside") << u"a.b"_s << u"ab"_s << -1;
        QTest::newRow("en dash weighs last") << u"a–b"_s << u"ab"_s << 1;
        QTest::newRow("em dash after hyphen") << u"a—b"_s << u"a-b"_s << 1;
        QTest::newRow("en dash after hyphen") << u"a–b"_s << u"a-b"_s << 1;
        QTest::newRow("en dash before em dash") << u"a–b"_s << u"a—b"_s << -1;
        QTest::newRow("symbols before digits") << u"1"_s << u"!"_s << 1;
        QTest::newRow("digits before Latin") << u"9"_s << u"A"_s << -1;
        QTest::newRow("Latin before Cyrillic") << u"Z"_s << u"А"_s << -1;
        QTest::newRow("full stop before digits") << u"."_s << u"1"_s << -1;
        QTest::newRow("underscore before digits") << u"_"_s << u"0"_s << -1;
        QTest::newRow("case ignored") << u"abc"_s << u"ABC"_s << 0;
        QTest::newRow("Ё after Е") << u"Ёж"_s << u"Еж"_s << 1;
        QTest::newRow("letters before diacritics") << u"Ежик"_s << u"Ёж"_s << 1;
        QTest::newRow("shorter first") << u"Он"_s << u"Она"_s << -1;
        QTest::newRow("trailing hyphen") << u"a-"_s << u"a"_s << 1;
        QTest::newRow("soft hyphen ignored") << u"a\u00ADb"_s << u"ab"_s << 0;
        QTest::newRow("diacritic before hyphen") << u"Ё-ж"_s << u"Еж"_s << 1;
        QTest::newRow("hyphen after diacritic") << u"Е-ж"_s << u"Ёж"_s << -1;
        QTest::newRow("apostrophe first or last") << u"'a"_s << u"a'"_s << 1;
        QTest::newRow("space counts") << u"a b"_s << u"ab"_s << -1;
        QTest::newRow("two spaces") << u"a  b"_s << u"a b"_s << -1;
    }
    void order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const QByteArray x = Bytes(a);
        const QByteArray y = Bytes(b);
        QCOMPARE(Sign(Collation::Compare(x, y)), expected);
        QCOMPARE(Sign(Collation::Compare(y, x)), -expected);
        // the same titles in entry lines of one date, the spacer held as a count
        const EntryBytes left = Entry(x);
        const EntryBytes right = Entry(y);
        QCOMPARE(Sign(Collation::Compare(left.Line(), right.Line())), expected);
        QCOMPARE(Sign(Collation::Compare(right.Line(), left.Line())), -expected);
#ifdef Q_OS_WIN
        QCOMPARE(Reference(x, y), expected);
        QCOMPARE(Reference(left.Flat(), right.Flat()), expected);
#endif
    }

    // A run of spaces held as a count compares as the spaces written out would, wherever it
    // stands against the other line's spaces and text.
    void spacesAsACountCompareAsSpaces()
    {
        QRandomGenerator random(16);
        for (int i = 0; i < 20000; ++i) {
            const QByteArray title = RandomText(random, 8);
            const QByteArray other = random.bounded(2) ? Variant(random, title) : RandomText(random, 8);
            // runs of different lengths, with spaces of the text beside them
            EntryBytes a{kDate + title + QByteArray(int(random.bounded(3)), ' '), kSpacerLength - random.bounded(3),
                         QByteArray(int(random.bounded(3)), ' ') + "opis: " + RandomText(random, 3)};
            EntryBytes b{kDate + other, kSpacerLength - random.bounded(3), "opis: " + RandomText(random, 3)};
            if (random.bounded(4) == 0)
                b = {a.head, 0, QByteArray(a.spaces, ' ') + a.tail}; // the same line, written out
            const int flat = Sign(Collation::Compare(a.Flat(), b.Flat()));
            QCOMPARE(Sign(Collation::Compare(a.Line(), b.Line())), flat);
            QCOMPARE(Sign(Collation::Compare(b.Line(), a.Line())), -flat);
            QCOMPARE(Sign(Collation::Compare(a.Line(), {b.Flat(), 0, {}})), flat);
        }
    }

#ifdef Q_OS_WIN
    // Every byte against every other, alone, after a letter, before one, and two bytes
    // against the same two swapped.
    void agreesWithCompareStringOnEveryPairOfBytes()
    {
        Agreement agreement;
        for (int x = 0; x < 256; ++x) {
            for (int y = 0; y < 256; ++y) {
                const QByteArray a(1, char(x));
                const QByteArray b(1, char(y));
                agreement.Check(a, b);
                agreement.Check("a" + a, "a" + b);
                agreement.Check(a + "a", b + "a");
                agreement.Check("a" + a + "b", "ab");
                agreement.Check(a + b, b + a);
            }
        }
        qInfo("%lld of %lld pairs of short texts agree with CompareStringW", qlonglong(agreement.agreeing),
              qlonglong(agreement.checked));
        QCOMPARE(agreement.agreeing, agreement.checked);
    }

    // Entry lines of one date, with their spacer, whose titles are made of the characters
    // where collators differ; half of them pairs of nearly the same title, most with the
    // same description.
    void agreesWithCompareStringOnRandomLines()
    {
        QRandomGenerator random(1251);
        constexpr int kPairs = 120000;
        Agreement agreement;
        for (int i = 0; i < kPairs; ++i) {
            const QByteArray title = RandomText(random, 12);
            const QByteArray other = i % 2 ? Variant(random, title) : RandomText(random, 12);
            const QByteArray description = RandomText(random, 4);
            const EntryBytes a = Entry(title, description);
            const EntryBytes b = Entry(other, i % 4 == 1 ? Variant(random, description) : description);
            agreement.Check(Sign(Collation::Compare(a.Line(), b.Line())), Reference(a.Flat(), b.Flat()),
                            title + " / " + description, other + " / " + b.tail);
        }
        qInfo("%lld of %lld random entry lines agree with CompareStringW", qlonglong(agreement.agreeing),
              qlonglong(agreement.checked));
        QCOMPARE(agreement.checked, qsizetype(kPairs));
        QCOMPARE(agreement.agreeing, agreement.checked);
    }

    // The table in the source is what its generator prints under this Wine.
    void tableIsWhatTheGeneratorPrints()
    {
        QProcess generator;
        generator.start(QStringLiteral(COLLATION_TABLE_TOOL), {});
        QVERIFY2(generator.waitForFinished(60000), qPrintable(generator.errorString()));
        QCOMPARE(generator.exitCode(), 0);
        QFile table(QStringLiteral(COLLATION_TABLE));
        QVERIFY(table.open(QIODevice::ReadOnly));
        QCOMPARE(generator.readAllStandardOutput(), table.readAll());
    }
#endif
};

QTEST_GUILESS_MAIN(TestCollation)
#include "tst_collation.moc"
