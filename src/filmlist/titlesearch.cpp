#include "titlesearch.h"

#include "cp1251.h"
#include "entryline.h"
#include "filmlist.h"

#include <algorithm>

namespace {

// How many rows ahead of the one compared a pass asks for its bytes: enough to cover the
// time memory takes to answer.
constexpr qsizetype kAhead = 16;

} // namespace

int FindTitle(const FilmList &list, QStringView text, int from)
{
    // Titles are stored in the code page with their first letter raised, so the text is
    // taken the same way: what the code page cannot hold is a "?", and only the first
    // character is raised, the rest must match as typed.
    QByteArray fitted = Cp1251::Encode(text);
    if (!fitted.isEmpty())
        fitted[0] = char(Cp1251::UpperBytes()[std::uint8_t(fitted[0])]);
    const qsizetype n = fitted.size();
    // only the first kTitleMaxLength characters make the key, but n counts them all
    const QByteArrayView key = QByteArrayView(fitted).first(std::min(n, kTitleMaxLength));

    const PackedLines &lines = list.Lines();
    static_assert(PackedLines::kProbeAt == kTitleStart - 1);
    for (qsizetype i = std::max(from, 0); i < lines.size(); ++i) {
        // a title whose first byte differs is passed over without reading the line
        if (!key.isEmpty() && lines.Probe(i) != key[0])
            continue;
        if (lines[i].MidEquals(kTitleStart - 1, n, key))
            return int(i);
    }
    return -1;
}

int FindLineStart(const FilmList &list, QStringView prefix)
{
    // a character the code page cannot hold begins no line
    if (!std::all_of(prefix.begin(), prefix.end(), Cp1251::Holds))
        return -1;
    const QByteArray bytes = Cp1251::Encode(prefix);
    const std::uint8_t *const upper = Cp1251::UpperBytes().data();
    const PackedLines &lines = list.Lines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        lines.Prefetch(i + kAhead, 0);
        if (lines[i].StartsWith(bytes, upper))
            return int(i);
    }
    return -1;
}

QStringView TypedPrefix::Type(QStringView text, std::chrono::milliseconds at)
{
    if (!lastKey_ || at - *lastKey_ >= pause_)
        typed_.clear();
    lastKey_ = at;
    typed_ += text;
    return typed_;
}
