#include "packedline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Eight bytes of spaces, as one word, in the code units of Char.
template <typename Char>
constexpr std::uint64_t kSpaces = sizeof(Char) == 1 ? 0x2020202020202020u : 0x0020002000200020u;

// A stretch of spaces to hold a spacer against, a good many at a time.
constexpr qsizetype kBlankLength = 256;
template <typename Char>
const std::array<Char, kBlankLength> &Blank()
{
    static const std::array<Char, kBlankLength> blank = [] {
        std::array<Char, kBlankLength> b;
        b.fill(Char(' '));
        return b;
    }();
    return blank;
}

} // namespace

template <typename Char>
std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const Char *text, qsizetype size)
{
    // Looked at a word of 8 bytes at a time: a run of kMinRun spaces holds whole words
    // of spaces wherever the words start, so only those are followed up, and the
    // thousands of spaces of a spacer go by four words at a time.
    constexpr qsizetype perWord = 8 / sizeof(Char);
    static_assert(kMinRun >= 2 * perWord);
    const auto spaces = [text](qsizetype at) {
        std::uint64_t word;
        std::memcpy(&word, text + at, 8);
        return word == kSpaces<Char>;
    };
    qsizetype bestAt = 0;
    qsizetype bestLength = 0;
    qsizetype i = 0;
    while (i + perWord <= size) {
        if (!spaces(i)) {
            i += perWord;
            continue;
        }
        qsizetype start = i;
        while (start > 0 && text[start - 1] == Char(' '))
            --start;
        qsizetype stop = i + perWord;
        const Char *const blank = Blank<Char>().data();
        while (stop + kBlankLength <= size && std::memcmp(text + stop, blank, kBlankLength * sizeof(Char)) == 0)
            stop += kBlankLength;
        while (stop + perWord <= size && spaces(stop))
            stop += perWord;
        while (stop < size && text[stop] == Char(' '))
            ++stop;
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

template std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const char *, qsizetype);
template std::pair<qsizetype, qsizetype> PackedLine::LongestRun(const char16_t *, qsizetype);

PackedLine::PackedLine(QStringView line)
{
    const auto [at, length] = LongestRun(line.utf16(), line.size());
    if (length == 0) {
        text_ = line.toString();
        return;
    }
    text_.reserve(line.size() - length);
    text_ += line.first(at);
    text_ += line.sliced(at + length);
    runAt_ = at;
    runLength_ = length;
}

PackedLine::PackedLine(QString text, qsizetype runAt, qsizetype runLength)
    : text_(std::move(text))
    , runAt_(runLength > 0 ? runAt : 0)
    , runLength_(runLength)
{}

QString PackedLine::Mid(qsizetype from, qsizetype n) const
{
    from = std::clamp(from, qsizetype(0), size());
    n = std::clamp(n, qsizetype(0), size() - from);
    if (runLength_ == 0)
        return text_.mid(from, n);
    QString out(n, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const char16_t *src = QStringView(text_).utf16();
    const qsizetype stop = from + n;
    const qsizetype runEnd = runAt_ + runLength_;
    // head [0, runAt), run [runAt, runEnd), tail [runEnd, size) of the whole line
    if (from < runAt_) {
        const qsizetype k = std::min(stop, runAt_) - from;
        dst = std::copy_n(src + from, k, dst);
    }
    if (from < runEnd && stop > runAt_) {
        const qsizetype k = std::min(stop, runEnd) - std::max(from, runAt_);
        dst = std::fill_n(dst, k, u' ');
    }
    if (stop > runEnd) {
        const qsizetype start = std::max(from, runEnd);
        std::copy_n(src + start - runLength_, stop - start, dst);
    }
    return out;
}

bool PackedLine::MidEquals(qsizetype from, qsizetype n, QStringView text) const
{
    from = std::clamp(from, qsizetype(0), size());
    const qsizetype length = std::clamp(n, qsizetype(0), size() - from);
    if (length != text.size())
        return false;
    const QStringView head = Head();
    const qsizetype runEnd = runAt_ + runLength_;
    qsizetype at = from; // position in the line
    qsizetype k = 0;     // position in text
    if (at < runAt_) {
        const qsizetype m = std::min(runAt_ - at, length);
        if (head.sliced(at, m) != text.first(m))
            return false;
        at += m;
        k += m;
    }
    if (k < length && at < runEnd) {
        const qsizetype m = std::min(runEnd - at, length - k);
        const QStringView spaces = text.sliced(k, m);
        if (!std::all_of(spaces.begin(), spaces.end(), [](QChar c) { return c == u' '; }))
            return false;
        at += m;
        k += m;
    }
    return k == length || Tail().sliced(at - runEnd, length - k) == text.sliced(k);
}

QString PackedLine::ToString() const
{
    return runLength_ == 0 ? text_ : Mid(0, size());
}
