#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class FilmList;

// list.txt: Windows-1251 text, every line ending in CR LF. The first line is the check
// mask, one "1" or "0" per entry line that follows, in the order loading will put them.

// Each returns the text for the error box, or an empty string when all went well.
// Loading leaves the list as it was when the file cannot be read at all.
QString LoadFilmList(FilmList &list, const QString &path);
// Saving never destroys the old file: it is replaced only when the new one is whole.
QString SaveFilmList(const FilmList &list, const QString &path);

// The same rules on bytes in memory.
QString LoadFilmListFromBytes(FilmList &list, QByteArrayView bytes);
[[nodiscard]] QByteArray FilmListBytes(const FilmList &list);
