#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The one order of entry lines, for adding, loading and saving, on Windows-1251 bytes:
// the order that CompareString gives in the Russian locale with NORM_IGNORECASE, so that
// a list sorted on Windows and one sorted here agree line for line. The check mask is
// matched to lines by this order, so it must never follow the machine's own locale.
namespace Collation {

// A line whose spacer may be held as a count: head, then `spaces` spaces, then tail.
struct Line {
    QByteArrayView head;
    qsizetype spaces = 0;
    QByteArrayView tail;
};

// Less than 0, 0 or more than 0 as a sorts before, with or after b.
[[nodiscard]] int Compare(const Line &a, const Line &b);
[[nodiscard]] inline int Compare(QByteArrayView a, QByteArrayView b)
{
    return Compare(Line{a, 0, {}}, Line{b, 0, {}});
}

} // namespace Collation
