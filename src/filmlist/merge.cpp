#include "merge.h"

#include "collation.h"

#include <QHashFunctions>

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

// Seeds of Qt's fastest hash: for a line's key, and for a fingerprint of keys.
constexpr std::size_t kHighSeed = 0x9E3779B97F4A7C15u;
constexpr std::size_t kLowSeed = 0xC2B2AE3D27D4EB4Fu;

std::size_t HashOf(const PackedLine &line, std::size_t seed)
{
    const auto bytes = [](QByteArrayView piece, std::size_t h) {
        return piece.isEmpty() ? h : qHashBits(piece.data(), std::size_t(piece.size()), h);
    };
    // the run is a count of spaces: the same line is packed the same way whatever list holds it
    return bytes(line.Tail(), bytes(line.Head(), seed) ^ (std::size_t(line.RunLength()) * kHighSeed + 1));
}

struct Keyed {
    LineKey key;
    qsizetype row;
    auto operator<=>(const Keyed &) const = default;
};

std::vector<Keyed> KeyedRows(const PackedLines &lines)
{
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        keyed.push_back({KeyOf(lines[i], lines.Checked(i)), i});
    std::sort(keyed.begin(), keyed.end());
    return keyed;
}

// What both sides did to the copies of one line with one mark, against the base: the same
// way, the larger step stands; opposite ways, both do.
qsizetype Combine(qsizetype mine, qsizetype theirs)
{
    if (mine > 0 && theirs > 0)
        return std::max(mine, theirs);
    if (mine < 0 && theirs < 0)
        return std::min(mine, theirs);
    return mine + theirs;
}

// A row of the merged list: one of mine, or one of theirs (paired with the row of mine it
// stands for, where its line changed only its mark).
struct Pick {
    bool theirs;
    qsizetype row;
    qsizetype paired = -1;
};

// The keys of one side, walked in order, a run of equal ones at a time.
template <typename Item, typename KeyOfItem>
class Walk
{
public:
    Walk(const std::vector<Item> &items, KeyOfItem keyOf)
        : items_(items)
        , keyOf_(keyOf)
    {}

    [[nodiscard]] bool Done() const { return at_ == items_.size(); }
    [[nodiscard]] LineKey Key() const { return keyOf_(items_[at_]); }
    // The run of items with key, from here on: [begin, end) of items.
    std::pair<std::size_t, std::size_t> Take(const LineKey &key)
    {
        const std::size_t begin = at_;
        while (at_ < items_.size() && keyOf_(items_[at_]) == key)
            ++at_;
        return {begin, at_};
    }

private:
    const std::vector<Item> &items_;
    KeyOfItem keyOf_;
    std::size_t at_ = 0;
};

// The key a walk stands at; past its end, one after every key.
template <typename W>
LineKey First(const W &walk)
{
    return walk.Done() ? LineKey{~quint64(0), ~quint64(0)} : walk.Key();
}

// Whether the walk goes on with the line of key (with the other mark).
template <typename W>
bool GoesOn(const W &walk, const LineKey &key)
{
    return !walk.Done() && walk.Key().SameLine(key);
}

class Merger
{
public:
    Merger(const ListBase &base, const PackedLines &mine, const PackedLines &theirs)
        : keptMine(std::size_t(mine.size()), false)
        , base_(base)
        , mine_(KeyedRows(mine))
        , theirs_(KeyedRows(theirs))
    {
        std::sort(base_.begin(), base_.end());
    }

    // Decides every line, one line (both its marks) at a time.
    void Run(MergeResult &result)
    {
        Walk base(base_, [](const LineKey &k) { return k; });
        Walk mine(mine_, [](const Keyed &k) { return k.key; });
        Walk theirs(theirs_, [](const Keyed &k) { return k.key; });
        while (!base.Done() || !mine.Done() || !theirs.Done()) {
            const LineKey next = std::min({First(base), First(mine), First(theirs)});
            const auto [b0, b1] = base.Take(next);
            const auto [m0, m1] = mine.Take(next);
            const auto [t0, t1] = theirs.Take(next);
            Decide(qsizetype(b1 - b0), m0, m1, t0, t1);
            if (!GoesOn(base, next) && !GoesOn(mine, next) && !GoesOn(theirs, next))
                EndLine(result);
        }
    }

    std::vector<bool> keptMine; // by row
    std::vector<Pick> taken;    // theirs' rows that come in

private:
    void Decide(qsizetype inBase, std::size_t m0, std::size_t m1, std::size_t t0, std::size_t t1)
    {
        const auto mine = qsizetype(m1 - m0);
        const auto theirs = qsizetype(t1 - t0);
        const qsizetype merged = inBase + Combine(mine - inBase, theirs - inBase);
        const qsizetype keep = std::min(merged, mine);
        for (qsizetype i = 0; i < mine; ++i)
            (i < keep ? kept_ : dropped_).push_back(mine_[m0 + std::size_t(i)].row);
        for (qsizetype i = 0; i < merged - keep; ++i)
            taken_.push_back(theirs_[t0 + std::size_t(i)].row);
    }

    // A line's two marks are decided: a copy of mine dropped under one mark and one of
    // theirs taken under the other is that film with its mark changed.
    void EndLine(MergeResult &result)
    {
        const qsizetype marked = qsizetype(std::min(dropped_.size(), taken_.size()));
        result.marked += marked;
        result.added += qsizetype(taken_.size()) - marked;
        result.removed += qsizetype(dropped_.size()) - marked;
        for (const qsizetype row : kept_)
            keptMine[std::size_t(row)] = true;
        for (std::size_t i = 0; i < taken_.size(); ++i)
            taken.push_back({true, taken_[i], qsizetype(i) < marked ? dropped_[i] : -1});
        kept_.clear();
        dropped_.clear();
        taken_.clear();
    }

    ListBase base_;
    std::vector<Keyed> mine_;
    std::vector<Keyed> theirs_;
    std::vector<qsizetype> kept_;
    std::vector<qsizetype> dropped_;
    std::vector<qsizetype> taken_;
};

bool Less(const PackedLine &a, const PackedLine &b)
{
    return Collation::Compare(a.Collated(), b.Collated()) < 0;
}

// The rows of the merged list in the list's order: mine's kept rows in their own order,
// theirs put in among them after their equals, as Add puts a line; where mine's rows stand
// out of order, all of them sorted (stably, mine first among equals).
std::vector<Pick> Order(const std::vector<bool> &keptMine, std::vector<Pick> taken, const PackedLines &mine,
                        bool mineInOrder, const PackedLines &theirs)
{
    const auto lineOf = [&](const Pick &p) { return p.theirs ? theirs[p.row] : mine[p.row]; };
    const auto less = [&](const Pick &a, const Pick &b) { return Less(lineOf(a), lineOf(b)); };
    std::sort(taken.begin(), taken.end(), [](const Pick &a, const Pick &b) { return a.row < b.row; });
    std::stable_sort(taken.begin(), taken.end(), less);
    std::vector<Pick> kept;
    for (qsizetype row = 0; row < qsizetype(keptMine.size()); ++row)
        if (keptMine[std::size_t(row)])
            kept.push_back({false, row});
    std::vector<Pick> picks;
    picks.reserve(kept.size() + taken.size());
    if (!mineInOrder) {
        picks = std::move(kept);
        picks.insert(picks.end(), taken.begin(), taken.end());
        std::stable_sort(picks.begin(), picks.end(), less);
        return picks;
    }
    // a few lines come in among many: each is placed by a binary search, not by a walk
    auto from = kept.begin();
    for (const Pick &t : taken) {
        const auto to = std::upper_bound(from, kept.end(), t, less);
        picks.insert(picks.end(), from, to);
        picks.push_back(t);
        from = to;
    }
    picks.insert(picks.end(), from, kept.end());
    return picks;
}

// The base taken by a few threads, a part of the rows each: that of a million films is
// then ready about as soon as the window that shows them.
ListBase BaseInParts(const PackedLines &lines)
{
    constexpr qsizetype kLeastRowsAPart = 50'000;
    const auto cores = qsizetype(std::max(1U, std::thread::hardware_concurrency()));
    const qsizetype parts = std::clamp(lines.size() / kLeastRowsAPart, qsizetype(1), std::min(cores, qsizetype(4)));
    ListBase base(std::size_t(lines.size()));
    const auto take = [&lines, &base, parts](qsizetype part) {
        const qsizetype to = lines.size() * (part + 1) / parts;
        for (qsizetype i = lines.size() * part / parts; i < to; ++i)
            base[std::size_t(i)] = KeyOf(lines[i], lines.Checked(i));
    };
    std::vector<std::future<void>> others;
    for (qsizetype part = 1; part < parts; ++part) {
        try {
            others.push_back(std::async(std::launch::async, take, part));
        } catch (const std::system_error &) {
            take(part); // no thread to be had for it
        }
    }
    take(0);
    for (std::future<void> &other : others)
        other.get();
    return base;
}

} // namespace

LineKey KeyOf(const PackedLine &line, bool checked)
{
    // one pass over the bytes: two lines are taken for one only where they have the same
    // length and the same 64-bit hash
    return {quint64(HashOf(line, kHighSeed)), (quint64(line.size()) << 1) | quint64(checked)};
}

ListBase BaseOf(const PackedLines &lines)
{
    ListBase base;
    base.reserve(std::size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        base.push_back(KeyOf(lines[i], lines.Checked(i)));
    return base;
}

PendingBase::PendingBase(ListBase base)
{
    std::promise<ListBase> taken;
    taken.set_value(std::move(base));
    base_ = taken.get_future().share();
}

PendingBase PendingBase::Taking(const PackedLines &lines)
{
    // a small list's base takes less time than a thread takes to start
    constexpr qsizetype kTakenHere = 10'000;
    if (lines.size() < kTakenHere)
        return BaseOf(lines);
    PendingBase pending;
    try {
        // the thread's copy shares the rows' bytes
        pending.base_ = std::async(std::launch::async, [lines] { return BaseInParts(lines); }).share();
    } catch (const std::system_error &) {
        return BaseOf(lines); // no thread to be had: taken here
    }
    return pending;
}

const ListBase &PendingBase::Get() const
{
    static const ListBase kNone;
    return base_.valid() ? base_.get() : kNone;
}

bool SameFilms(ListBase a, ListBase b)
{
    if (a.size() != b.size())
        return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

quint64 Digest(const ListBase &base)
{
    return base.empty() ? 0 : quint64(qHashBits(base.data(), base.size() * sizeof(LineKey), kLowSeed));
}

MergeResult Merge(const ListBase &base, const PackedLines &mine, bool mineInOrder, const PackedLines &theirs)
{
    MergeResult result;
    Merger merger(base, mine, theirs);
    merger.Run(result);
    const std::vector<Pick> picks = Order(merger.keptMine, std::move(merger.taken), mine, mineInOrder, theirs);
    result.mineAt.assign(std::size_t(mine.size()), -1);
    qsizetype bytes = 0;
    for (const Pick &p : picks) {
        const PackedLine line = (p.theirs ? theirs : mine)[p.row];
        bytes += line.Head().size() + line.Tail().size();
    }
    result.lines.Reserve(qsizetype(picks.size()), bytes);
    for (std::size_t i = 0; i < picks.size(); ++i) {
        const Pick &p = picks[i];
        const PackedLines &from = p.theirs ? theirs : mine;
        result.lines.AppendPacked(from[p.row], from.Checked(p.row));
        if (!p.theirs)
            result.mineAt[std::size_t(p.row)] = qsizetype(i);
        else if (p.paired >= 0)
            result.mineAt[std::size_t(p.paired)] = qsizetype(i);
    }
    return result;
}
