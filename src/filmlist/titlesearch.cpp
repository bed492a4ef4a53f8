#include "titlesearch.h"

#include "cp1251.h"
#include "entryline.h"
#include "filmlist.h"

#include <algorithm>

namespace {

// Whether characters [from, from + n) of the line, cut at its end, are exactly key. The
// line is read in its three packed pieces, so that no row is unpacked to be looked at.
bool PartEquals(const PackedLine &line, qsizetype from, qsizetype n, QStringView key)
{
    const qsizetype length = std::clamp<qsizetype>(line.size() - from, 0, n);
    if (length != key.size())
        return false;
    const QStringView head = line.Head();
    const qsizetype runEnd = head.size() + line.RunLength();
    qsizetype at = from; // position in the line
    qsizetype k = 0;     // position in the key
    if (at < head.size()) {
        const qsizetype m = std::min(head.size() - at, length);
        if (head.sliced(at, m) != key.first(m))
            return false;
        at += m;
        k += m;
    }
    if (k < length && at < runEnd) {
        const qsizetype m = std::min(runEnd - at, length - k);
        const QStringView spaces = key.sliced(k, m);
        if (!std::all_of(spaces.begin(), spaces.end(), [](QChar c) { return c == u' '; }))
            return false;
        at += m;
        k += m;
    }
    return k == length || line.Tail().sliced(at - runEnd, length - k) == key.sliced(k);
}

} // namespace

int FindTitle(const FilmList &list, QStringView text, int from)
{
    // Titles are stored in the code page with their first letter raised, so the text is
    // taken the same way: what the code page cannot hold is a "?", and only the first
    // character is raised, the rest must match as typed.
    QString fitted = Cp1251::Fit(text);
    if (!fitted.isEmpty())
        fitted[0] = Cp1251::AnsiUpper(fitted[0]);
    const qsizetype n = fitted.size();
    // only the first kTitleMaxLength characters make the key, but n counts them all
    const QStringView key = QStringView(fitted).left(kTitleMaxLength);

    const std::vector<FilmList::Entry> &entries = list.Entries();
    for (std::size_t i = std::size_t(std::max(from, 0)); i < entries.size(); ++i) {
        if (PartEquals(entries[i].line, kTitleStart - 1, n, key))
            return int(i);
    }
    return -1;
}
