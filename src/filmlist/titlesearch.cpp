#include "titlesearch.h"

#include "cp1251.h"
#include "entryline.h"
#include "filmlist.h"

#include <algorithm>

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
        if (entries[i].line.MidEquals(kTitleStart - 1, n, key))
            return int(i);
    }
    return -1;
}

namespace {

bool StartsWithAnyCase(const PackedLine &line, QStringView prefix)
{
    if (prefix.size() > line.size())
        return false;
    // the line is its head, a run of spaces and its tail; the prefix is matched piece by piece
    const QStringView head = line.Head();
    const qsizetype inHead = std::min(prefix.size(), head.size());
    if (head.first(inHead).compare(prefix.first(inHead), Qt::CaseInsensitive) != 0)
        return false;
    QStringView rest = prefix.sliced(inHead);
    const qsizetype inRun = std::min(rest.size(), line.RunLength());
    if (std::any_of(rest.begin(), rest.begin() + inRun, [](QChar c) { return c != u' '; }))
        return false;
    rest = rest.sliced(inRun);
    return line.Tail().first(rest.size()).compare(rest, Qt::CaseInsensitive) == 0;
}

} // namespace

int FindLineStart(const FilmList &list, QStringView prefix)
{
    const std::vector<FilmList::Entry> &entries = list.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (StartsWithAnyCase(entries[i].line, prefix))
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
