#pragma once

#include <QStringView>

class FilmList;

// The first row at or after `from` whose title begins with the text: the characters of the
// line from the title's place, as many as the text has (fewer where the line ends sooner),
// must equal the text with its first character raised as stored titles are, the rest case
// for case. A text longer than the title reaches into the spacer and matches only where
// it goes on with spaces. -1 when no row matches.
[[nodiscard]] int FindTitle(const FilmList &list, QStringView text, int from);
