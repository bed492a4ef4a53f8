#include "collation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// What CompareString makes of one character, at each level of its comparison.
struct Weights {
    // Script in the high byte, the weight within it in the low one; 0: the character has no
    // place of its own and is passed over at this level.
    std::uint16_t primary;
    std::uint8_t diacritic;
    // Word sort's "special" weight (hyphen, apostrophe, dashes), which counts only when
    // everything else is equal, and the byte that goes with it; 0 for other characters.
    std::uint8_t special;
    std::uint8_t specialRest;
};

// Made under Wine 8.0 by the program named in the file; no character of the code page
// expands into several, nor is a non-spacing mark, so one entry per byte says it all.
constexpr std::array<Weights, 256> kWeights = {{
#include "collationtable.inc"
}};

// The spacer is counted, not read: that only works while a space is one ordinary weight.
static_assert(kWeights[' '].primary != 0 && kWeights[' '].special == 0);

// Reads a line as bytes: its head, then its run of spaces, then its tail.
class Cursor
{
public:
    explicit Cursor(const Collation::Line &line)
        : at_(Bytes(line.head))
        , end_(at_ + line.head.size())
        , spaces_(line.spaces)
        , tail_(line.tail)
    {
        Settle();
    }

    [[nodiscard]] bool AtEnd() const { return at_ == end_ && spaces_ == 0; }
    // In a stretch of bytes (else in the run of spaces, or at the end).
    [[nodiscard]] bool InBytes() const { return at_ != end_; }
    [[nodiscard]] qsizetype BytesLeft() const { return end_ - at_; }
    [[nodiscard]] const std::uint8_t *Here() const { return at_; }
    [[nodiscard]] qsizetype SpacesLeft() const { return spaces_; }

    void SkipBytes(qsizetype n)
    {
        at_ += n;
        Settle();
    }
    void SkipSpaces(qsizetype n)
    {
        spaces_ -= n;
        Settle();
    }
    // The next byte; only when not AtEnd.
    std::uint8_t Take()
    {
        std::uint8_t byte = ' ';
        if (at_ != end_)
            byte = *at_++;
        else
            --spaces_;
        Settle();
        return byte;
    }

private:
    static const std::uint8_t *Bytes(QByteArrayView v) { return reinterpret_cast<const std::uint8_t *>(v.data()); }

    // At the end of the head the run begins, and after the run the tail.
    void Settle()
    {
        if (at_ == end_ && spaces_ == 0 && !tail_.isEmpty()) {
            at_ = Bytes(tail_);
            end_ = at_ + tail_.size();
            tail_ = {};
        }
    }

    const std::uint8_t *at_;
    const std::uint8_t *end_;
    qsizetype spaces_; // left of the run; counted only once the head is read
    QByteArrayView tail_;
};

// The next character that has a primary weight, or nullptr at the end.
const Weights *NextPrimary(Cursor &c)
{
    while (!c.AtEnd()) {
        const Weights &w = kWeights[c.Take()];
        if (w.primary != 0)
            return &w;
    }
    return nullptr;
}

// How many bytes the two have alike from their start, of at most n.
qsizetype Alike(const std::uint8_t *x, const std::uint8_t *y, qsizetype n)
{
    qsizetype k = 0;
    for (; k + 8 <= n; k += 8) { // a word at a time: two lines of one date agree for a while
        std::uint64_t p;
        std::uint64_t q;
        std::memcpy(&p, x + k, 8);
        std::memcpy(&q, y + k, 8);
        if (p != q)
            break;
    }
    while (k < n && x[k] == y[k])
        ++k;
    return k;
}

// Moves both past what they have alike, bytes or run against run: nothing there can
// decide at any level, and the spacer goes by in one step.
void SkipAlike(Cursor &a, Cursor &b)
{
    for (;;) {
        if (a.InBytes() && b.InBytes()) {
            const qsizetype n = std::min(a.BytesLeft(), b.BytesLeft());
            const qsizetype k = Alike(a.Here(), b.Here(), n);
            a.SkipBytes(k);
            b.SkipBytes(k);
            if (k < n)
                return;
        } else if (!a.InBytes() && !b.InBytes() && a.SpacesLeft() > 0 && b.SpacesLeft() > 0) {
            const qsizetype n = std::min(a.SpacesLeft(), b.SpacesLeft());
            a.SkipSpaces(n);
            b.SkipSpaces(n);
        } else {
            return;
        }
    }
}

// Word sort's last level: the special characters in the order they stand, each keyed by how
// many primary weights come before it (fewer is greater), then by its weight.
class Specials
{
public:
    explicit Specials(const Collation::Line &line)
        : cursor_(line)
    {}

    // The next one as the four bytes the sort key holds, in one number; false at the end.
    bool Next(std::uint32_t &key)
    {
        while (!cursor_.AtEnd()) {
            if (!cursor_.InBytes()) {
                primaries_ += std::uint32_t(cursor_.SpacesLeft());
                cursor_.SkipSpaces(cursor_.SpacesLeft());
                continue;
            }
            const Weights &w = kWeights[cursor_.Take()];
            if (w.primary != 0) {
                ++primaries_;
            } else if (w.special != 0) {
                // the position as CompareString stores it: -(count) - 1, in 16 bits
                const std::uint32_t position = std::uint16_t(0xFFFFu - primaries_);
                key = position << 16 | std::uint32_t(w.special) << 8 | w.specialRest;
                return true;
            }
        }
        return false;
    }

private:
    Cursor cursor_;
    std::uint32_t primaries_ = 0;
};

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// The first two levels, from where the cursors stand: the first primary weight that differs
// decides, and where none does, the first diacritic that differs; 0 if both agree at both.
int ComparePrimaries(Cursor &x, Cursor &y)
{
    int diacritic = 0; // counts only if all primary weights agree
    for (;;) {
        SkipAlike(x, y);
        const Weights *u = NextPrimary(x);
        const Weights *v = NextPrimary(y);
        if (u == nullptr || v == nullptr) // the one that ends first is less
            return u == v ? diacritic : int(u != nullptr) - int(v != nullptr);
        if (u->primary != v->primary)
            return Sign(int(u->primary) - int(v->primary));
        if (diacritic == 0)
            diacritic = Sign(int(u->diacritic) - int(v->diacritic));
    }
}

// The last level: the special weights of the two lines, in the order they stand.
int CompareSpecials(const Collation::Line &a, const Collation::Line &b)
{
    Specials s(a);
    Specials t(b);
    for (;;) {
        std::uint32_t p = 0;
        std::uint32_t q = 0;
        const bool more = s.Next(p);
        const bool moreToo = t.Next(q);
        if (!more || !moreToo)
            return int(more) - int(moreToo);
        if (p != q)
            return p < q ? -1 : 1;
    }
}

} // namespace

namespace Collation {

int Compare(const Line &a, const Line &b)
{
    Cursor x(a);
    Cursor y(b);
    SkipAlike(x, y);
    if (x.AtEnd() && y.AtEnd())
        return 0; // the same line
    if (const int byWeights = ComparePrimaries(x, y); byWeights != 0)
        return byWeights;
    // case is ignored; what is left are the special weights
    return CompareSpecials(a, b);
}

} // namespace Collation
