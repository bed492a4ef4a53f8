#pragma once

#include "entryline.h"
#include "filmlist.h"

#include <QString>
#include <QStringList>

// The run of spaces between an entry line's title and its description.
inline const QString kSpacer(kSpacerLength, u' ');

// A list's rows as text, in their order.
inline QStringList Lines(const FilmList &list)
{
    QStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines << list.Get(i);
    return lines;
}

// A list's check marks as its file's mask would hold them: "1" checked, "0" not.
inline QString Marks(const FilmList &list)
{
    QString marks;
    for (int i = 0; i < list.Count(); ++i)
        marks += list.Checked(i) ? u'1' : u'0';
    return marks;
}
