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
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace Properties {

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";

// The bytes of a list file's text: those before the first NUL, without a byte-order mark.
inline QByteArrayView ReferenceBytes(QByteArrayView bytes)
{
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(kByteOrderMark.size());
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

// Whether the file is UTF-8 text that Windows-1251 cannot hold whole (a byte that is no
// UTF-8 included).
inline bool ReferenceLosesCharacters(QByteArrayView bytes)
{
    if (!bytes.startsWith(kByteOrderMark))
        return false;
    const QString text = QString::fromUtf8(ReferenceBytes(bytes));
    return !std::all_of(text.begin(), text.end(), Cp1251::Holds);
}

// The lines of a list file, split the plain way, independently of the loader: CR LF, a
// lone CR or a lone LF end a line, a final break adds none, the first NUL ends the text;
// after a byte-order mark the text is UTF-8, held in the code page.
inline QStringList ReferenceLines(QByteArrayView bytes)
{
    const QByteArrayView raw = ReferenceBytes(bytes);
    const QString text = bytes.startsWith(kByteOrderMark) ? Cp1251::Fit(QString::fromUtf8(raw)) : Cp1251::Decode(raw);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

inline bool IsMaskLine(const QString &line)
{
    static const QRegularExpression mask(u"^[01]+[ \\t]*$"_s);
    return mask.match(line).hasMatch();
}

// The rows a file's lines give, with their marks: empty lines carry no film; the first
// line of only 0 and 1 (blanks after them aside) is the mask, and gives its k-th mark to
// the k-th line after it; the lines before it are unchecked; every line goes to its place
// with its mark. Without such a line every row is unchecked.
inline std::vector<FilmList::Row> ReferenceRows(QStringList lines)
{
    lines.removeAll(QString());
    const auto maskAt = std::find_if(lines.cbegin(), lines.cend(), IsMaskLine);
    const qsizetype at = maskAt == lines.cend() ? lines.size() : maskAt - lines.cbegin();
    const QString mask = at < lines.size() ? lines.takeAt(at) : QString();
    std::vector<FilmList::Row> rows;
    for (qsizetype i = 0; i < lines.size(); ++i)
        rows.push_back({lines[i], i >= at && i - at < mask.size() && mask[i - at] == u'1'});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FilmList::Row &a, const FilmList::Row &b) { return FilmList::Less(a.line, b.line); });
    return rows;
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
    if (LoadFilmListFromBytes(back, FilmListBytes(list)) != LoadReport() || back.Count() != 1 || back.Get(0) != line)
        return u"the line does not survive the file: "_s + QString::number(back.Count()) + u" rows"_s;
    return {};
}

// Loading keeps every line of the file that is not empty (one of them as the check mask),
// invents none and marks each row as the reference rules say; it names what keeps the file
// from being replaced. Saving that and loading it again gives the same rows with the same
// marks, and saving again the same bytes.
inline QString CheckLoadSaveLoad(QByteArrayView bytes)
{
    FilmList list;
    // rows from before the load must all go, as the window's sample rows do
    list.Add(u"2013.08.17 |   jaksj     opis: asd"_s);
    list.Add(u"2013.09.07 |   jkjk"_s);
    const LoadReport report = LoadFilmListFromBytes(list, bytes);

    const QStringList lines = ReferenceLines(bytes);
    const bool cut = ReferenceBytes(bytes).size() < bytes.size() - (bytes.startsWith(kByteOrderMark) ? 3 : 0);
    const bool lost = ReferenceLosesCharacters(bytes);
    if (cut != report.keep.Cut())
        return cut ? u"a text cut by a NUL is not said to be"_s : u"a text with no NUL is said to be cut by one"_s;
    if (lost != report.keep.Lost())
        return u"UTF-8 text that Windows-1251 "_s + (lost ? u"cannot hold"_s : u"holds"_s) + u" is said to "_s
               + (lost ? u"be held"_s : u"lose characters"_s);
    // why the file stays says more than that the text held no line
    const FileError::Kind noLines
        = report.keep.Keeps() || !lines.isEmpty() ? FileError::Kind::None : FileError::Kind::NoLines;
    if (report.error.kind != noLines)
        return u"the error "_s + QString::number(int(report.error.kind)) + u" for "_s + QString::number(lines.size())
               + u" lines"_s;

    const std::vector<FilmList::Row> expected = ReferenceRows(lines);
    if (list.Count() != int(expected.size()))
        return QString::number(list.Count()) + u" rows from "_s + QString::number(lines.size()) + u" lines, not "_s
               + QString::number(expected.size());
    int checked = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Get(i) != expected[std::size_t(i)].line)
            return u"row "_s + QString::number(i) + u" is "_s + Shown(list.Get(i)) + u", not "_s
                   + Shown(expected[std::size_t(i)].line);
        if (i > 0 && FilmList::Less(list.Get(i), list.Get(i - 1)))
            return u"row "_s + QString::number(i) + u" sorts before the one above it"_s;
        if (list.Checked(i) != expected[std::size_t(i)].checked)
            return u"row "_s + QString::number(i) + u" has the wrong mark"_s;
        checked += list.Checked(i);
    }
    if (list.CheckedCount() != checked)
        return u"checked count "_s + QString::number(list.CheckedCount()) + u" of "_s + QString::number(checked);

    const QByteArray saved = FilmListBytes(list);
    const QString marks = Marks(list);
    QByteArray expectedStart = marks.toLatin1() + "\r\n";
    if (!saved.startsWith(expectedStart) || !saved.endsWith("\r\n") || saved.count('\n') != list.Count() + 1)
        return u"saved file is not the mask and one line per row"_s;

    // the mask is written first, so every mark comes back on its row
    FilmList back;
    if (const LoadReport backReport = LoadFilmListFromBytes(back, saved); backReport != LoadReport())
        return u"loading what was saved reports error "_s + QString::number(int(backReport.error.kind)) + u", keep "_s
               + QString::number(int(backReport.keep.kind));
    if (Lines(back) != Lines(list))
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
