#include "filmlist.h"
#include "merge.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Rows as a table writes them: lines set apart by spaces.
QStringList L(const QString &rows = {})
{
    return rows.split(u' ', Qt::SkipEmptyParts);
}

// Rows written as their lines, "+" before a ticked one.
PackedLines Rows(const QStringList &rows)
{
    PackedLines lines;
    for (const QString &row : rows) {
        const bool checked = row.startsWith(u'+');
        lines.Append((checked ? row.mid(1) : row).toLatin1(), checked);
    }
    return lines;
}

QStringList Written(const PackedLines &lines)
{
    QStringList rows;
    for (qsizetype i = 0; i < lines.size(); ++i)
        rows << (lines.Checked(i) ? u"+"_s : QString()) + lines[i].ToString();
    return rows;
}

MergeResult MergeOf(const QStringList &base, const QStringList &mine, const QStringList &theirs)
{
    PackedLines mineLines = Rows(mine);
    return Merge(BaseOf(Rows(base)), mineLines, true, Rows(theirs));
}

} // namespace

class TestMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void merge_data()
    {
        QTest::addColumn<QStringList>("base");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("theirs");
        QTest::addColumn<QStringList>("merged");
        QTest::addColumn<QString>("cameIn"); // added, removed, marks changed, against mine

        QTest::newRow("nothing changed") << L(u"a +b"_s) << L(u"a +b"_s) << L(u"a +b"_s) << L(u"a +b"_s) << u"0 0 0"_s;
        QTest::newRow("added on their side") << L(u"a"_s) << L(u"a"_s) << L(u"a b"_s) << L(u"a b"_s) << u"1 0 0"_s;
        QTest::newRow("added on mine") << L(u"a"_s) << L(u"a b"_s) << L(u"a"_s) << L(u"a b"_s) << u"0 0 0"_s;
        QTest::newRow("added on both: in once") << L(u"a"_s) << L(u"a b"_s) << L(u"b a"_s) << L(u"a b"_s) << u"0 0 0"_s;
        QTest::newRow("added on each side") << L(u"b"_s) << L(u"b c"_s) << L(u"a b"_s) << L(u"a b c"_s) << u"1 0 0"_s;
        QTest::newRow("removed on their side") << L(u"a b"_s) << L(u"a b"_s) << L(u"a"_s) << L(u"a"_s) << u"0 1 0"_s;
        QTest::newRow("removed on mine") << L(u"a b"_s) << L(u"a"_s) << L(u"a b"_s) << L(u"a"_s) << u"0 0 0"_s;
        QTest::newRow("removed on both") << L(u"a b"_s) << L(u"a"_s) << L(u"a"_s) << L(u"a"_s) << u"0 0 0"_s;
        QTest::newRow("removed on mine, ticked on theirs: stays ticked")
            << L(u"a b"_s) << L(u"a"_s) << L(u"a +b"_s) << L(u"a +b"_s) << u"1 0 0"_s;
        QTest::newRow("unticked on mine, removed on theirs: stays unticked")
            << L(u"+a b"_s) << L(u"a b"_s) << L(u"b"_s) << L(u"a b"_s) << u"0 0 0"_s;
        QTest::newRow("ticked on one side") << L(u"a b"_s) << L(u"a b"_s) << L(u"+a b"_s) << L(u"+a b"_s) << u"0 0 1"_s;
        QTest::newRow("ticked on mine") << L(u"a b"_s) << L(u"+a b"_s) << L(u"a b"_s) << L(u"+a b"_s) << u"0 0 0"_s;
        QTest::newRow("each side ticks another")
            << L(u"a b"_s) << L(u"+a b"_s) << L(u"a +b"_s) << L(u"+a +b"_s) << u"0 0 1"_s;
        QTest::newRow("both tick the same") << L(u"a"_s) << L(u"+a"_s) << L(u"+a"_s) << L(u"+a"_s) << u"0 0 0"_s;
        QTest::newRow("edited on both sides: both versions")
            << L(u"a c"_s) << L(u"a1 c"_s) << L(u"a2 c"_s) << L(u"a1 a2 c"_s) << u"1 0 0"_s;
        QTest::newRow("edited on mine, removed on theirs: the edit stays")
            << L(u"a b"_s) << L(u"a1 b"_s) << L(u"b"_s) << L(u"a1 b"_s) << u"0 0 0"_s;
        QTest::newRow("edited on theirs, removed on mine: the edit stays")
            << L(u"a b"_s) << L(u"b"_s) << L(u"a1 b"_s) << L(u"a1 b"_s) << u"1 0 0"_s;
        QTest::newRow("edited on one side, ticked on the other: both")
            << L(u"a"_s) << L(u"a1"_s) << L(u"+a"_s) << L(u"+a a1"_s) << u"1 0 0"_s;
        QTest::newRow("copy added on theirs") << L(u"a"_s) << L(u"a"_s) << L(u"a a"_s) << L(u"a a"_s) << u"1 0 0"_s;
        QTest::newRow("copy added on both: once")
            << L(u"a"_s) << L(u"a a"_s) << L(u"a a"_s) << L(u"a a"_s) << u"0 0 0"_s;
        QTest::newRow("a copy removed on each side")
            << L(u"a a a"_s) << L(u"a a"_s) << L(u"a a"_s) << L(u"a a"_s) << u"0 0 0"_s;
        QTest::newRow("copies: one added on mine, one removed on theirs")
            << L(u"a a"_s) << L(u"a a a"_s) << L(u"a"_s) << L(u"a a"_s) << u"0 1 0"_s;
        QTest::newRow("copies: one ticked on mine, one added on theirs")
            << L(u"a"_s) << L(u"+a"_s) << L(u"a a"_s) << L(u"+a a"_s) << u"1 0 0"_s;
        QTest::newRow("copies: theirs ticks one of two")
            << L(u"a a"_s) << L(u"a a"_s) << L(u"+a a"_s) << L(u"a +a"_s) << u"0 0 1"_s;
        QTest::newRow("empty base: both sides' lines")
            << L() << L(u"a +c"_s) << L(u"b +c"_s) << L(u"a b +c"_s) << u"1 0 0"_s;
        QTest::newRow("empty base, a line with another mark on each side")
            << L() << L(u"a"_s) << L(u"+a"_s) << L(u"a +a"_s) << u"1 0 0"_s;
        QTest::newRow("empty everywhere") << L() << L() << L() << L() << u"0 0 0"_s;
        QTest::newRow("theirs emptied: mine's additions stay")
            << L(u"a b"_s) << L(u"a b c"_s) << L() << L(u"c"_s) << u"0 2 0"_s;
    }

    void merge()
    {
        QFETCH(QStringList, base);
        QFETCH(QStringList, mine);
        QFETCH(QStringList, theirs);
        QFETCH(QStringList, merged);
        QFETCH(QString, cameIn);

        const MergeResult result = MergeOf(base, mine, theirs);
        QCOMPARE(Written(result.lines), merged);
        QCOMPARE(u"%1 %2 %3"_s.arg(result.added).arg(result.removed).arg(result.marked), cameIn);
        // merging is symmetric in what it keeps
        const MergeResult other = MergeOf(base, theirs, mine);
        QVERIFY(SameFilms(BaseOf(other.lines), BaseOf(result.lines)));
    }

    // Where each row of mine went: its own row, the row of its line with the other mark,
    // or none.
    void mineRowsAreFollowed()
    {
        const MergeResult result = MergeOf(L(u"b c d"_s), L(u"b c d"_s), L(u"a +c d"_s));
        QCOMPARE(Written(result.lines), L(u"a +c d"_s));
        QCOMPARE(result.mineAt, (std::vector<qsizetype>{-1, 1, 2}));
    }

    // A row edited in place stands out of the order; the merged list is in order again, and
    // each row is followed there.
    void mineOutOfOrder()
    {
        const PackedLines mine = Rows(L(u"z b +c"_s));
        const MergeResult result = Merge(BaseOf(Rows(L(u"a b +c"_s))), mine, false, Rows(L(u"a b +c d"_s)));
        QCOMPARE(Written(result.lines), L(u"b +c d z"_s));
        QCOMPARE(result.mineAt, (std::vector<qsizetype>{3, 0, 1}));
    }

    // The key is the line's bytes, however the list packed them: a spacer counted as a run
    // and the same spaces written out are one line.
    void keyIsTheBytes()
    {
        const QByteArray line = "2013.01.01 |  A" + QByteArray(3001, ' ') + "about it";
        PackedLines packed;
        packed.Append(line);
        PackedLines copied;
        copied.AppendPacked(packed[0], false);
        QVERIFY(packed[0].RunLength() > 0);
        QCOMPARE(KeyOf(copied[0], false), KeyOf(packed[0], false));
        QCOMPARE(copied[0].ToString(), packed[0].ToString());
        QCOMPARE(copied.Probe(0), packed.Probe(0));
        QVERIFY(KeyOf(packed[0], true) != KeyOf(packed[0], false));
        QVERIFY(KeyOf(packed[0], true).SameLine(KeyOf(packed[0], false)));
        PackedLines shorter;
        shorter.Append(line.chopped(1));
        QVERIFY(!KeyOf(shorter[0], false).SameLine(KeyOf(packed[0], false)));
    }

    // The base taken while the start goes on is the one taken at once, however many parts
    // the rows are taken in, and it is of the rows as they were: a change meanwhile is the
    // list's own.
    void pendingBase_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("taken at once") << 9'999;
        QTest::newRow("one part") << 99'999;
        QTest::newRow("two parts") << 100'001;
        QTest::newRow("four parts, uneven") << 200'003;
        QTest::newRow("more rows than four parts") << 1'000'003;
    }
    void pendingBase()
    {
        QFETCH(int, rows);
        PackedLines lines;
        lines.Reserve(rows, qsizetype(rows) * 24);
        for (int i = 0; i < rows; ++i)
            lines.Append(QByteArray("2013.01.01 |  Film " + QByteArray::number(i)), i % 3 == 0);
        const ListBase atOnce = BaseOf(lines);
        const PendingBase pending = PendingBase::Taking(lines);
        if (rows > 0) {
            lines.Replace(0, "2014.01.01 |  Another");
            lines.SetChecked(rows - 1, true);
        }
        QCOMPARE(pending.Get().size(), atOnce.size());
        QVERIFY(pending.Get() == atOnce);
        QVERIFY(PendingBase().Get().empty());
    }

    // Random edits on both sides of random lists, against a model that knows each copy: no
    // line that either side kept or added is lost, and no line that one side removed and
    // the other left alone comes back. A side never adds a line with a mark it removed, for
    // then its bytes would say it left it alone.
    void randomEditsAgainstModel()
    {
        QRandomGenerator random(20270104);
        for (int round = 0; round < 2000; ++round) {
            const Model model(random);
            const MergeResult result = Merge(BaseOf(model.base), model.mine.lines, false, model.theirs.lines);
            QVERIFY2(model.Holds(result.lines), qPrintable(u"round %1"_s.arg(round)));
            QVERIFY(result.lines.Sorted([](const PackedLine &a, const PackedLine &b) { return FilmList::Less(a, b); }));
        }
    }

private:
    // A line with a mark, and what each side did to each of its copies.
    struct Item {
        QByteArray line;
        bool checked;
        bool operator==(const Item &) const = default;
        bool operator<(const Item &other) const
        {
            return line != other.line ? line < other.line : checked < other.checked;
        }
    };
    struct Side {
        PackedLines lines;
        std::set<int> touched; // base copies it removed
        std::map<Item, int> added;
    };

    class Model
    {
    public:
        explicit Model(QRandomGenerator &random)
        {
            const int size = random.bounded(12);
            for (int i = 0; i < size; ++i)
                copies_.push_back({Line(random), random.bounded(3) == 0});
            for (const Item &item : copies_)
                base.Append(item.line, item.checked);
            Edit(random, mine);
            Edit(random, theirs);
        }

        // The bounds of every line's copies in the merge, from what each side did to each.
        [[nodiscard]] bool Holds(const PackedLines &merged) const
        {
            std::map<Item, int> count;
            for (qsizetype i = 0; i < merged.size(); ++i)
                ++count[{merged[i].ToString().toLatin1(), merged.Checked(i)}];
            std::set<Item> items(copies_.begin(), copies_.end());
            for (const Side *side : {&mine, &theirs})
                for (const auto &[item, n] : side->added)
                    items.insert(item);
            for (const auto &[item, n] : count)
                if (!items.contains(item))
                    return false; // a line from nowhere
            for (const Item &item : items) {
                int untouched = 0, onlyMine = 0, onlyTheirs = 0;
                for (int i = 0; i < int(copies_.size()); ++i) {
                    if (copies_[std::size_t(i)] != item)
                        continue;
                    const bool m = mine.touched.contains(i);
                    const bool t = theirs.touched.contains(i);
                    untouched += !m && !t;
                    onlyMine += m && !t;
                    onlyTheirs += t && !m;
                }
                const int addedMine = mine.added.contains(item) ? mine.added.at(item) : 0;
                const int addedTheirs = theirs.added.contains(item) ? theirs.added.at(item) : 0;
                const int n = count.contains(item) ? count.at(item) : 0;
                // copies one side removed that the bytes cannot tell from those the other removed
                const int alike = std::min(onlyMine, onlyTheirs);
                if (n < untouched + std::max(addedMine, addedTheirs) || n > untouched + addedMine + addedTheirs + alike)
                    return false;
            }
            return true;
        }

        PackedLines base;
        Side mine;
        Side theirs;

    private:
        static QByteArray Line(QRandomGenerator &random)
        {
            // few enough that copies of one line come by chance
            return "2013.01." + QByteArray::number(10 + random.bounded(15)) + " |  t"
                   + QByteArray::number(random.bounded(4));
        }

        // Whether side may add item: not where it removed a copy of it.
        bool MayAdd(const Side &side, const Item &item) const
        {
            for (int i : side.touched)
                if (copies_[std::size_t(i)] == item)
                    return false;
            return true;
        }

        void Add(Side &side, const Item &item) const
        {
            if (MayAdd(side, item))
                ++side.added[item];
        }

        void Edit(QRandomGenerator &random, Side &side) const
        {
            const int steps = random.bounded(8);
            for (int step = 0; step < steps; ++step) {
                const int copy = copies_.empty() ? -1 : random.bounded(int(copies_.size()));
                const bool free = copy >= 0 && !side.touched.contains(copy);
                switch (random.bounded(5)) {
                case 0: // a new film
                    Add(side, {Line(random), random.bounded(2) == 0});
                    break;
                case 1: // delete
                    if (free)
                        side.touched.insert(copy);
                    break;
                case 2: // edit
                    if (free) {
                        side.touched.insert(copy);
                        Add(side, {Line(random), copies_[std::size_t(copy)].checked});
                    }
                    break;
                case 3: // tick or untick
                    if (free) {
                        side.touched.insert(copy);
                        const Item &was = copies_[std::size_t(copy)];
                        Add(side, {was.line, !was.checked});
                    }
                    break;
                default: // a copy of a line there is
                    if (copy >= 0)
                        Add(side, {copies_[std::size_t(copy)].line, random.bounded(2) == 0});
                    break;
                }
            }
            // an addition made before a removal of the same line would be taken back
            for (auto it = side.added.begin(); it != side.added.end();)
                it = MayAdd(side, it->first) ? std::next(it) : side.added.erase(it);
            for (int i = 0; i < int(copies_.size()); ++i)
                if (!side.touched.contains(i))
                    side.lines.Append(copies_[std::size_t(i)].line, copies_[std::size_t(i)].checked);
            for (const auto &[item, n] : side.added)
                for (int k = 0; k < n; ++k)
                    side.lines.Append(item.line, item.checked);
        }

        std::vector<Item> copies_;
    };
};

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
