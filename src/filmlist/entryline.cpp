#include "entryline.h"

#include "cp1251.h"

#include <algorithm>

namespace {

// Characters [pos, pos + count) counted from 1, cut at the end of the text; positions
// beyond it give the empty text, so no caller has to check a short line.
QStringView Copy(QStringView s, qsizetype pos, qsizetype count)
{
    if (pos < 1)
        pos = 1;
    if (count <= 0 || pos > s.size())
        return {};
    return s.sliced(pos - 1, qMin(count, s.size() - pos + 1));
}

// A description typed over several lines stays one entry line: each break (CR LF, CR or
// LF) becomes one space, and so does a NUL, which would end the file's text when read.
QString OneLine(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            out += u' ';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n' || c == u'\0') {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

QString DateText(QDate date)
{
    return date.toString(u"dd.MM.yyyy");
}

QDate DateFromText(QStringView text)
{
    return QDate::fromString(text.toString(), u"dd.MM.yyyy");
}

QString InvalidDateMessage(QStringView text)
{
    return QStringLiteral("'%1' is not a valid date").arg(text);
}

QString ComposeEntryLine(QDate date, QStringView title, QStringView description)
{
    const QString s = DateText(date);
    const QString fittedTitle = Cp1251::Fit(OneLine(title));

    QString line;
    line.reserve(kTitleStart - 1 + kTitleMaxLength + kSpacerLength + 6 + description.size());
    line += Copy(s, 7, 4);
    line += u'.';
    line += Copy(s, 4, 2);
    line += u'.';
    line += Copy(s, 1, 2);
    line += u" |  ";
    if (!fittedTitle.isEmpty()) {
        line += Cp1251::AnsiUpper(fittedTitle.front());
        line += Copy(fittedTitle, 2, kTitleMaxLength - 1);
    }
    line += QString(kSpacerLength, u' ');
    line += u"opis: ";
    line += Cp1251::Fit(OneLine(description));
    return line;
}

EntryParts ParseEntryLine(QStringView line)
{
    const auto mid = [line](qsizetype from, qsizetype n) { return Copy(line, from + 1, n).toString(); };
    return ParseEntryLine(line.size(), line.indexOf(u"opis:"), mid, line.size());
}

EntryParts ParseEntryLine(qsizetype size, qsizetype marker,
                          const std::function<QString(qsizetype from, qsizetype n)> &mid, qsizetype most)
{
    EntryParts parts;
    // p counts from 1: the marker's place, 0 where there is none
    const qsizetype p = marker + 1;
    if (p > 5) {
        const qsizetype description = std::max<qsizetype>(0, size - (p + 5));
        const qsizetype title = std::clamp<qsizetype>(p - (kTitleStart + kSpacerLength), 0,
                                                      std::max<qsizetype>(0, size - (kTitleStart - 1)));
        parts.description = mid(p + 5, std::min(description, most));
        parts.title = mid(kTitleStart - 1, std::min(title, most));
        parts.cut = description > most || title > most;
    }
    parts.dateText = mid(8, 2) + u'.' + mid(5, 2) + u'.' + mid(0, 4);
    return parts;
}
