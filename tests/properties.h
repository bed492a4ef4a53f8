#pragma once

// What must hold for any input at all, whatever disk, editor or crash it came from. The
// fuzz targets check it on generated inputs and the tests on every file fuzzing has found.
// Each check returns what went wrong, or an empty string.

#include "cp1251.h"
#include "entryline.h"
#include "filmlist.h"
#include "listfile.h"
#include "testlists.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace Qt::StringLiterals;

namespace Properties {

// The lines of a list file, split the plain way, independently of the loader: CR LF, a
// lone CR or a lone LF end a line, a final break adds none, the first NUL ends the text.
inline QStringList ReferenceLines(QByteArrayView bytes)
{
    QStringList lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0')
            break;
        if (c == '\r' || c == '\n') {
            lines << Cp1251::Decode(line);
            line.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << Cp1251::Decode(line);
    return lines;
}

inline QString Shown(QStringView s)
{
    return s.size() <= 40 ? s.toString() : s.first(40) + u"… ("_s + QString::number(s.size()) + u" characters)"_s;
}

// Parsing never fails, and what it returns is taken from the line: the title from
// position 15, the description from the end, the one never running into the other.
inline QString CheckParse(QStringView line)
{
    const EntryParts parts = ParseEntryLine(line);
    if (!parts.title.isEmpty()
        && (line.size() < kTitleStart - 1 + parts.title.size()
            || line.sliced(kTitleStart - 1, parts.title.size()) != parts.title))
        return u"title is not the text at position 15: "_s + Shown(parts.title);
    if (!line.endsWith(parts.description))
        return u"description is not the end of the line: "_s + Shown(parts.description);
    if (!parts.title.isEmpty() && kTitleStart - 1 + parts.title.size() > line.size() - parts.description.size())
        return u"title and description overlap"_s;
    if (!parts.description.isEmpty() && !line.contains(u"opis:"))
        return u"a description without a marker"_s;
    if (line.size() >= 10) {
        const QString expected = line.sliced(8, 2) + u'.' + line.sliced(5, 2) + u'.' + line.first(4);
        if (parts.dateText != expected)
            return u"date text "_s + parts.dateText + u" instead of "_s + expected;
    } else if (parts.dateText.size() > 10) {
        return u"date text longer than the line allows: "_s + parts.dateText;
    }
    return {};
}

// A composed line is one line of the file in the code page, parses back to what it was
// made of and is composed again from its parts unchanged; it also survives the file.
inline QString CheckCompose(QDate date, QStringView title, QStringView description)
{
    if (title.isEmpty())
        return {};
    const QString line = ComposeEntryLine(date, title, description);
    const QString head = date.toString(u"yyyy.MM.dd") + u" |  "_s;
    if (!line.startsWith(head))
        return u"line does not begin with "_s + head + u": "_s + Shown(line);
    for (const QChar c : line) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return u"line holds a line break or a NUL: "_s + Shown(line);
        if (!Cp1251::Holds(c))
            return u"line holds U+"_s + QString::number(c.unicode(), 16) + u", outside the code page"_s;
    }
    const EntryParts parts = ParseEntryLine(line);
    if (parts.dateText != DateText(date))
        return u"date text "_s + parts.dateText + u" for "_s + DateText(date);
    // A title that holds the marker itself is split at it; otherwise the parts come back.
    if (!parts.title.isEmpty()) {
        if (parts.title.size() > kTitleMaxLength)
            return u"title of "_s + QString::number(parts.title.size()) + u" characters"_s;
        if (line.size() != kTitleStart - 1 + parts.title.size() + kSpacerLength + 6 + parts.description.size())
            return u"line of "_s + QString::number(line.size()) + u" characters for its parts"_s;
        const QString again = ComposeEntryLine(date, parts.title, parts.description);
        if (again != line)
            return u"composing the parsed parts gives another line: "_s + Shown(again);
    }

    FilmList list;
    list.Add(line);
    FilmList back;
    const QString error = LoadFilmListFromBytes(back, FilmListBytes(list));
    if (!error.isEmpty() || back.Count() != 1 || back.Get(0) != line)
        return u"the line does not survive the file: "_s + QString::number(back.Count()) + u" rows "_s + error;
    return {};
}

// Loading keeps every line of the file (one of them as the check mask), invents none and
// marks each row from the mask; saving that and loading it again gives the same rows with
// the same marks whenever the written mask sorts first, as it does before every entry line.
inline QString CheckLoadSaveLoad(QByteArrayView bytes)
{
    FilmList list;
    // rows from before the load must all go, as the window's sample rows do
    list.Add(u"2013.08.17 |   jaksj     opis: asd"_s);
    list.Add(u"2013.09.07 |   jkjk"_s);
    const QString error = LoadFilmListFromBytes(list, bytes);

    QStringList expected = ReferenceLines(bytes);
    if (expected.isEmpty()) {
        if (error != u"List index out of bounds (0)")
            return u"no lines but the message \""_s + error + u'"';
        if (list.Count() != 0)
            return QString::number(list.Count()) + u" rows from no lines"_s;
        return {};
    }
    if (!error.isEmpty())
        return u"message \""_s + error + u"\" for a file of lines"_s;
    if (list.Count() != expected.size() - 1)
        return QString::number(list.Count()) + u" rows from "_s + QString::number(expected.size()) + u" lines"_s;

    QStringList rows = Lines(list);
    for (int i = 1; i < list.Count(); ++i)
        if (FilmList::Less(rows[i], rows[i - 1]))
            return u"row "_s + QString::number(i) + u" sorts before the one above it"_s;

    // the one line of the file that is not a row is the mask
    QStringList sortedRows = rows;
    std::sort(sortedRows.begin(), sortedRows.end());
    std::sort(expected.begin(), expected.end());
    const auto [inFile, inRows] = std::mismatch(expected.begin(), expected.end() - 1, sortedRows.begin());
    const QString mask = *inFile;
    if (!std::equal(inFile + 1, expected.end(), inRows, sortedRows.end()))
        return u"rows that are not the file's lines, mask "_s + Shown(mask);
    for (const QString &row : rows)
        if (FilmList::Less(row, mask))
            return u"the mask "_s + Shown(mask) + u" is not the line that sorts first"_s;
    int checked = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const bool mark = i < mask.size() && mask[i] == u'1';
        if (list.Checked(i) != mark)
            return u"row "_s + QString::number(i) + u" marked against the mask "_s + Shown(mask);
        checked += mark;
    }
    if (list.CheckedCount() != checked)
        return u"checked count "_s + QString::number(list.CheckedCount()) + u" of "_s + QString::number(checked);

    const QByteArray saved = FilmListBytes(list);
    const QString marks = Marks(list);
    QByteArray expectedStart = marks.toLatin1() + "\r\n";
    if (!saved.startsWith(expectedStart) || !saved.endsWith("\r\n") || saved.count('\n') != list.Count() + 1)
        return u"saved file is not the mask and one line per row"_s;

    const bool maskSortsFirst
        = std::none_of(rows.begin(), rows.end(), [&](const QString &row) { return FilmList::Less(row, marks); });
    if (!maskSortsFirst)
        return {};
    FilmList back;
    const QString backError = LoadFilmListFromBytes(back, saved);
    if (!backError.isEmpty())
        return u"loading what was saved: "_s + backError;
    if (Lines(back) != rows)
        return u"loading what was saved gives other rows"_s;
    if (Marks(back) != marks)
        return u"loading what was saved gives the marks "_s + Marks(back) + u" for "_s + marks;
    if (FilmListBytes(back) != saved)
        return u"saving again gives other bytes"_s;
    return {};
}

// What the entry line target makes of its bytes: the line as a file gives it, and the
// same bytes as typed text, any UTF-16 at all: four bytes of date, then the title and the
// description, split where the first character says.
inline QString CheckEntryLineInput(QByteArrayView bytes)
{
    if (QString failure = CheckParse(Cp1251::Decode(bytes)); !failure.isEmpty())
        return failure;
    if (bytes.size() < 4)
        return {};
    std::uint32_t day = 0;
    std::memcpy(&day, bytes.data(), sizeof day);
    const QDate first(1601, 1, 1);
    const qint64 span = first.daysTo(QDate(9999, 12, 31)) + 1;
    const QDate date = first.addDays(qint64(day % std::uint64_t(span)));

    QString text((bytes.size() - 4) / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data() + 4, std::size_t(text.size()) * 2);
    const qsizetype split = text.isEmpty() ? 0 : 1 + text.front().unicode() % text.size();
    return CheckCompose(date, QStringView(text).first(split), QStringView(text).sliced(split));
}

} // namespace Properties
