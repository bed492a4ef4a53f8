#pragma once

#include "packedline.h"

#include <QMetaType>
#include <QtGlobal>

#include <compare>
#include <future>
#include <vector>

// A film line as the merge knows it: a 64-bit hash of its bytes, and its length with its
// mark as the lowest bit. Lines of the same bytes and mark have the same key, so they
// count as so many copies of one.
struct LineKey {
    quint64 high = 0;
    quint64 low = 0;

    // the same bytes, whatever the mark
    [[nodiscard]] bool SameLine(const LineKey &other) const
    {
        return high == other.high && (low | 1) == (other.low | 1);
    }
    [[nodiscard]] bool Checked() const { return (low & 1) != 0; }
    auto operator<=>(const LineKey &) const = default;
};
static_assert(sizeof(LineKey) == 16);

[[nodiscard]] LineKey KeyOf(const PackedLine &line, bool checked);

// What a list was when the session last read or wrote it: the key of each row, in the
// list's order. It is all the merge needs of that list, 16 bytes a film, and it stands for
// the whole file too: two lists with the same keys write the same file.
using ListBase = std::vector<LineKey>;

[[nodiscard]] ListBase BaseOf(const PackedLines &lines);
// A base that may still be in the making. The start takes it on a thread of its own, from a
// copy of the rows that shares their bytes (a change to the list meanwhile copies them), so
// that showing the list does not wait for a pass over every film's bytes; whatever reads it
// waits for it.
class PendingBase
{
public:
    PendingBase() = default;
    PendingBase(ListBase base); // one taken already

    [[nodiscard]] static PendingBase Taking(const PackedLines &lines);
    [[nodiscard]] const ListBase &Get() const;

private:
    std::shared_future<ListBase> base_;
};

// The same films with the same marks, in whatever order.
[[nodiscard]] bool SameFilms(ListBase a, ListBase b);
// A fingerprint of the rows in their order.
[[nodiscard]] quint64 Digest(const ListBase &base);

// The three-way merge of two lists that went apart from one base, by film lines. Each
// line with its mark counts as so many copies: a side that added copies adds them, one
// that removed copies removes them; where both sides added, the larger addition stands,
// and where both removed, the larger removal. A mark changed is the line with one mark
// removed and with the other added, so a line one side removed while the other changed
// its mark stays with that mark, and an edit on both sides keeps both versions.
struct MergeResult {
    PackedLines lines; // in the list's order
    // For each row of mine, its row in lines; a row whose line stays with the other mark
    // counts as that row, and one that is gone is -1.
    std::vector<qsizetype> mineAt;
    // What came in, against mine: lines added and removed, marks changed.
    qsizetype added = 0;
    qsizetype removed = 0;
    qsizetype marked = 0;

    [[nodiscard]] bool Changed() const { return added + removed + marked > 0; }
};

Q_DECLARE_METATYPE(MergeResult)

// mineInOrder: mine's rows are in the list's order, so theirs' lines need only be put in
// among them.
[[nodiscard]] MergeResult Merge(const ListBase &base, const PackedLines &mine, bool mineInOrder,
                                const PackedLines &theirs);
