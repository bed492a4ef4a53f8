#include "packedline.h"

#include "cp1251.h"

#include <array>
#include <cstring>

namespace {

// Eight spaces, as one word.
constexpr std::uint64_t kSpaces = 0x2020202020202020u;

// A stretch of spaces to hold a spacer against, a good many at a time.
constexpr qsizetype kBlankLength = 256;
const std::array<char, kBlankLength> &Blank()
{
    static const std::array<char, kBlankLength> blank = [] {
        std::array<char, kBlankLength> b;
        b.fill(' ');
        return b;
    }();
    return blank;
}

// Bytes are held for reclaiming until they are at least this many and outweigh the rest.
constexpr qsizetype kMostUnused = 1 << 20;

// Whether the 8 bytes at `at` are all spaces.
bool SpacesAt(const char *text, qsizetype at)
{
    std::uint64_t word;
    std::memcpy(&word, text + at, 8);
    return word == kSpaces;
}

// The end of the run of spaces that goes on at `from`: whole blanks first, then words,
// then bytes.
qsizetype RunEnd(const char *text, qsizetype size, qsizetype from)
{
    qsizetype stop = from;
    const char *const blank = Blank().data();
    while (stop + kBlankLength <= size && std::memcmp(text + stop, blank, kBlankLength) == 0)
        stop += kBlankLength;
    while (stop + 8 <= size && SpacesAt(text, stop))
        stop += 8;
    while (stop < size && text[stop] == ' ')
        ++stop;
    return stop;
}

} // namespace

// ---- PackedLine ----------------------------------------------------------------------

std::pair<qsizetype, qsizetype> PackedLine::LongestRun(QByteArrayView line)
{
    // Looked at a word of 8 bytes at a time: a run of kMinRun spaces holds whole words
    // of spaces wherever the words start, so only those are followed up, and the
    // thousands of spaces of a spacer go by four words at a time.
    static_assert(kMinRun >= 16);
    const char *const text = line.data();
    const qsizetype size = line.size();
    qsizetype bestAt = 0;
    qsizetype bestLength = 0;
    qsizetype i = 0;
    while (i + 8 <= size) {
        if (!SpacesAt(text, i)) {
            i += 8;
            continue;
        }
        qsizetype start = i;
        while (start > 0 && text[start - 1] == ' ')
            --start;
        const qsizetype stop = RunEnd(text, size, i + 8);
        if (stop - start > bestLength) {
            bestAt = start;
            bestLength = stop - start;
        }
        i = stop;
    }
    if (bestLength < kMinRun)
        return {0, 0};
    return {bestAt, bestLength};
}

template <typename Piece>
bool PackedLine::ForPieces(qsizetype from, qsizetype n, Piece &&piece) const
{
    const qsizetype stop = from + n;
    const qsizetype runAt = head_.size();
    const qsizetype runEnd = runAt + runLength_;
    // head [0, runAt), run [runAt, runEnd), tail [runEnd, size) of the whole line
    if (from < runAt && !piece(0, head_.data() + from, std::min(stop, runAt) - from))
        return false;
    if (from < runEnd && stop > runAt) {
        const qsizetype start = std::max(from, runAt);
        if (!piece(start - from, static_cast<const char *>(nullptr), std::min(stop, runEnd) - start))
            return false;
    }
    if (stop > runEnd) {
        const qsizetype start = std::max(from, runEnd);
        return piece(start - from, tail_.data() + (start - runEnd), stop - start);
    }
    return true;
}

QString PackedLine::Mid(qsizetype from, qsizetype n) const
{
    from = std::clamp(from, qsizetype(0), size());
    n = std::clamp(n, qsizetype(0), size() - from);
    QString out;
    out.reserve(n);
    ForPieces(from, n, [&out](qsizetype, const char *part, qsizetype length) {
        if (part)
            Cp1251::DecodeAppend(QByteArrayView(part, length), out);
        else
            out.resize(out.size() + length, u' ');
        return true;
    });
    return out;
}

bool PackedLine::MidEquals(qsizetype from, qsizetype n, QByteArrayView bytes) const
{
    from = std::clamp(from, qsizetype(0), size());
    if (std::clamp(n, qsizetype(0), size() - from) != bytes.size())
        return false;
    return ForPieces(from, bytes.size(), [bytes](qsizetype at, const char *part, qsizetype length) {
        const char *const mine = bytes.data() + at;
        if (part)
            return std::memcmp(part, mine, std::size_t(length)) == 0;
        return std::all_of(mine, mine + length, [](char c) { return c == ' '; });
    });
}

qsizetype PackedLine::IndexOf(QByteArrayView bytes) const
{
    // a line without a run is all head or all tail, so no match stands across the two
    Q_ASSERT(!bytes.contains(' ') && (runLength_ > 0 || head_.isEmpty() || tail_.isEmpty()));
    if (const qsizetype inHead = head_.indexOf(bytes); inHead >= 0)
        return inHead;
    const qsizetype inTail = tail_.indexOf(bytes);
    return inTail < 0 ? -1 : head_.size() + runLength_ + inTail;
}

bool PackedLine::StartsWith(QByteArrayView bytes, const std::uint8_t *fold) const
{
    if (bytes.size() > size())
        return false;
    const auto same = [fold](char a, char b) { return fold[std::uint8_t(a)] == fold[std::uint8_t(b)]; };
    return ForPieces(0, bytes.size(), [&](qsizetype at, const char *part, qsizetype length) {
        const char *const mine = bytes.data() + at;
        if (part)
            return std::equal(part, part + length, mine, same);
        return std::all_of(mine, mine + length, [&same](char c) { return same(c, ' '); });
    });
}

// ---- PackedLines ---------------------------------------------------------------------

PackedLine PackedLines::Line(const Slot &slot) const
{
    const char *const head = bytes_.constData() + slot.Start();
    return PackedLine(QByteArrayView(head, slot.HeadSize()), qsizetype(slot.runLength),
                      QByteArrayView(head + slot.HeadSize(), slot.TailSize()));
}

PackedLine PackedLines::operator[](qsizetype i) const
{
    return Line(slots_[i]);
}

PackedLines::Slot PackedLines::Pack(QByteArrayView line)
{
    auto [runAt, runLength] = PackedLine::LongestRun(line);
    if (runAt > kMostHead)
        runAt = runLength = 0;
    // what the slot cannot count stays in the tail as spaces
    runLength = std::min(runLength, kMostRun);
    // the block's end bounds where a row starts and how long its tail is
    if (line.size() - runLength > kMostBytes - bytes_.size())
        qBadAlloc();
    Slot slot{};
    slot.at = std::uint64_t(bytes_.size());
    slot.runLength = std::uint64_t(runLength);
    slot.headSize = std::uint64_t(runAt);
    slot.probe = line.size() > kProbeAt ? std::uint8_t(line[kProbeAt]) : 0;
    slot.tailSize = std::uint64_t(line.size() - runAt - runLength);
    // grown by resize, which reallocates in place, where append would copy the whole block
    // into a new one beside the old
    if (line.size() > runLength) {
        const qsizetype at = bytes_.size();
        bytes_.resize(at + slot.Bytes());
        char *const to = bytes_.data() + at;
        std::memcpy(to, line.data(), std::size_t(slot.HeadSize()));
        std::memcpy(to + slot.HeadSize(), line.data() + runAt + runLength, std::size_t(slot.TailSize()));
    }
    return slot;
}

void PackedLines::Drop(const Slot &slot)
{
    unused_ += slot.Bytes();
    if (unused_ < kMostUnused || unused_ < bytes_.size() - unused_)
        return;
    // the bytes of the rows still there, in row order, and nothing else
    QByteArray kept;
    kept.reserve(bytes_.size() - unused_);
    for (Slot &s : slots_) {
        const qsizetype at = kept.size();
        kept.append(bytes_.constData() + s.Start(), s.Bytes());
        s.at = std::uint64_t(at);
    }
    bytes_ = std::move(kept);
    unused_ = 0;
}

void PackedLines::Append(QByteArrayView line, bool checked)
{
    Slot slot = Pack(line);
    slot.checked = checked;
    slots_.append(slot);
}

void PackedLines::AppendPacked(const PackedLine &line, bool checked)
{
    const qsizetype bytes = line.Head().size() + line.Tail().size();
    if (bytes > kMostBytes - bytes_.size())
        qBadAlloc();
    Slot slot{};
    slot.at = std::uint64_t(bytes_.size());
    slot.runLength = std::uint64_t(line.RunLength());
    slot.checked = checked;
    slot.headSize = std::uint64_t(line.Head().size());
    slot.tailSize = std::uint64_t(line.Tail().size());
    slot.probe = line.size() > kProbeAt ? std::uint8_t(line.At(kProbeAt)) : 0;
    bytes_.append(line.Head());
    bytes_.append(line.Tail());
    slots_.append(slot);
}

void PackedLines::Insert(qsizetype at, QByteArrayView line)
{
    slots_.insert(at, Pack(line));
}

void PackedLines::Replace(qsizetype i, QByteArrayView line)
{
    const Slot old = slots_[i];
    Slot slot = Pack(line);
    slot.checked = old.checked;
    slots_[i] = slot;
    Drop(old);
}

void PackedLines::Remove(qsizetype i)
{
    const Slot old = slots_[i];
    slots_.remove(i);
    Drop(old);
}

void PackedLines::Clear()
{
    bytes_ = QByteArray();
    slots_ = QList<Slot>();
    unused_ = 0;
}
