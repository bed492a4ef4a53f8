#pragma once

#include "collation.h"
#include "entryline.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <utility>

// A line as the list keeps it: the file's Windows-1251 bytes, with its longest run of
// spaces held as a count. That run is an entry line's spacer, 3001 of its some 3200
// bytes. This is a view: the bytes belong to the PackedLines it was read from.
class PackedLine
{
public:
    // Runs shorter than this stay in the text; packing them would save nothing.
    static constexpr qsizetype kMinRun = 32;

    PackedLine() = default;
    PackedLine(QByteArrayView head, qsizetype runLength, QByteArrayView tail)
        : head_(head)
        , runLength_(runLength)
        , tail_(tail)
    {}

    [[nodiscard]] qsizetype size() const { return head_.size() + runLength_ + tail_.size(); }
    [[nodiscard]] QByteArrayView Head() const { return head_; }
    [[nodiscard]] qsizetype RunLength() const { return runLength_; }
    [[nodiscard]] QByteArrayView Tail() const { return tail_; }
    [[nodiscard]] Collation::Line Collated() const { return {head_, runLength_, tail_}; }
    // The byte at i, which is within the line.
    [[nodiscard]] char At(qsizetype i) const
    {
        if (i < head_.size())
            return head_[i];
        return i < head_.size() + runLength_ ? ' ' : tail_[i - head_.size() - runLength_];
    }

    // The whole line as text.
    [[nodiscard]] QString ToString() const { return Mid(0, size()); }
    // Characters [from, from + n) of the line as text, cut at its end, as QString::mid.
    [[nodiscard]] QString Mid(qsizetype from, qsizetype n) const;
    // Whether those bytes are exactly `bytes`, read in place.
    [[nodiscard]] bool MidEquals(qsizetype from, qsizetype n, QByteArrayView bytes) const;
    // Where `bytes`, which hold no space, first stand in the line; -1 where nowhere. Read
    // in place: holding no space, no match reaches into the run.
    [[nodiscard]] qsizetype IndexOf(QByteArrayView bytes) const;
    // Whether the line begins with `bytes`, each byte compared through fold (a table of
    // 256 bytes), read in place.
    [[nodiscard]] bool StartsWith(QByteArrayView bytes, const std::uint8_t *fold) const;

    // Where the longest run of at least kMinRun spaces starts, and how long it is; {0, 0}
    // when there is none. The first of equal runs is taken.
    [[nodiscard]] static std::pair<qsizetype, qsizetype> LongestRun(QByteArrayView text);

private:
    // Calls piece(at, data, length) for the head, run and tail pieces of [from, from + n),
    // where `at` counts from `from` and a piece of the run has no data; stops at the first
    // false.
    template <typename Piece>
    bool ForPieces(qsizetype from, qsizetype n, Piece &&piece) const;

    QByteArrayView head_;
    qsizetype runLength_ = 0;
    QByteArrayView tail_;
};

// Every line of the list, packed, in one block of bytes, with where each row's bytes lie,
// its check mark and its title's first byte: 16 bytes a row beside the text, and no
// allocation per row. Rows are
// replaced or removed by pointing elsewhere; the bytes they leave behind are reclaimed
// once they outweigh the rest. Copies share the bytes until one of them writes.
// A line of any length is held whole, up to a block of kMostBytes in all: past that,
// adding fails as an allocation does (std::bad_alloc), whatever the build.
class PackedLines
{
public:
    // What a row's note can count. A run is packed only where it starts within the first
    // kMostHead bytes of its line, and only kMostRun of its spaces are counted: the rest
    // stay in the line's text.
    static constexpr qsizetype kMostHead = (qsizetype(1) << 16) - 1;
    static constexpr qsizetype kMostRun = (qsizetype(1) << 23) - 1;
    static constexpr qsizetype kMostBytes = (qsizetype(1) << 40) - 1; // 1 TiB

    [[nodiscard]] qsizetype size() const { return slots_.size(); }
    [[nodiscard]] bool empty() const { return slots_.isEmpty(); }
    [[nodiscard]] PackedLine operator[](qsizetype i) const;
    [[nodiscard]] bool Checked(qsizetype i) const { return slots_[i].checked; }
    void SetChecked(qsizetype i, bool checked) { slots_[i].checked = checked; }
    // The byte at kProbeAt of row i (0 where the line is shorter), read from where the
    // row is noted, not from its bytes: a pass that looks for a title there passes over
    // most rows without waiting for memory.
    static constexpr qsizetype kProbeAt = kTitleStart - 1;
    [[nodiscard]] char Probe(qsizetype i) const { return char(slots_[i].probe); }

    // Asks for row i's bytes from `from` on to be brought near, for a pass over many rows:
    // the rows lie apart, and waiting for each in turn is most of such a pass.
    void Prefetch(qsizetype i, qsizetype from) const
    {
#if defined(__GNUC__) || defined(__clang__)
        if (i < size())
            __builtin_prefetch(bytes_.constData() + slots_[i].Start() + std::min(from, slots_[i].HeadSize()));
#else
        Q_UNUSED(i);
        Q_UNUSED(from);
#endif
    }

    // line is one line of Windows-1251 bytes (no break in it).
    void Append(QByteArrayView line, bool checked = false);
    // A row of another list, packed as it is there.
    void AppendPacked(const PackedLine &line, bool checked);
    // Room for rows more rows holding bytes more bytes, for appending them without growing.
    void Reserve(qsizetype rows, qsizetype bytes)
    {
        slots_.reserve(slots_.size() + rows);
        bytes_.reserve(bytes_.size() + bytes);
    }
    void Insert(qsizetype at, QByteArrayView line); // unchecked
    void Replace(qsizetype i, QByteArrayView line); // keeps the mark
    void Remove(qsizetype i);
    void Clear();

    // Stable: rows that compare equal keep their order. less(PackedLine, PackedLine).
    template <typename Less>
    void Sort(Less less)
    {
        std::stable_sort(slots_.begin(), slots_.end(),
                         [this, &less](const Slot &a, const Slot &b) { return less(Line(a), Line(b)); });
    }
    template <typename Less>
    [[nodiscard]] bool Sorted(Less less) const
    {
        for (qsizetype i = 1; i < size(); ++i)
            if (less(Line(slots_[i]), Line(slots_[i - 1])))
                return false;
        return true;
    }

private:
    struct Slot {
        std::uint64_t at : 40;        // where the head starts in bytes_; the tail follows it
        std::uint64_t runLength : 23; // a longer run keeps the rest of its spaces in the tail
        std::uint64_t checked : 1;
        std::uint64_t headSize : 16; // a longer head is not packed: the line is all tail
        std::uint64_t probe : 8;     // the byte at kProbeAt, 0 for a line too short for it
        std::uint64_t tailSize : 40; // a description of gigabytes, held whole

        // every field fits a qsizetype: these read them as one
        [[nodiscard]] qsizetype Start() const { return qsizetype(at); }
        [[nodiscard]] qsizetype HeadSize() const { return qsizetype(headSize); }
        [[nodiscard]] qsizetype TailSize() const { return qsizetype(tailSize); }
        [[nodiscard]] qsizetype Bytes() const { return HeadSize() + TailSize(); }
    };
    static_assert(sizeof(Slot) == 16);

    [[nodiscard]] PackedLine Line(const Slot &slot) const;
    [[nodiscard]] Slot Pack(QByteArrayView line);
    void Drop(const Slot &slot);

    QByteArray bytes_;
    QList<Slot> slots_;
    qsizetype unused_ = 0; // bytes of bytes_ that no row points at any more
};
