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
