#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <functional>

// One film is one line of text:
//   YYYY.MM.DD " |  " title, 3001 spaces, "opis: " description
// The date leads so that sorting lines sorts films by release date; the description sits
// behind the spacer so that a list row shows only the date and the title.

inline constexpr qsizetype kTitleStart = 15; // 1-based position of the title
inline constexpr qsizetype kTitleMaxLength = 1001;
inline constexpr qsizetype kSpacerLength = 3001;

struct EntryParts {
    QString title;
    QString dateText; // DD.MM.YYYY
    QString description;
    bool cut = false; // the title or the description is longer than was asked for
};

// The title must not be empty (the caller checks). Line breaks and NULs become single spaces and
// characters outside Windows-1251 become "?", so the line is exactly what the file stores.
[[nodiscard]] QString ComposeEntryLine(QDate date, QStringView title, QStringView description);

// Never fails: parts missing from a short or malformed line come back empty.
[[nodiscard]] EntryParts ParseEntryLine(QStringView line);
// The same for a line too long to take whole (a description of gigabytes), known by its
// size, where its first "opis:" stands (-1: nowhere) and mid, which gives its characters
// [from, from + n), cut at its end: the title and the description each come cut to at most
// `most` characters.
[[nodiscard]] EntryParts ParseEntryLine(qsizetype size, qsizetype marker,
                                        const std::function<QString(qsizetype from, qsizetype n)> &mid, qsizetype most);

// The date text is always DD.MM.YYYY, whatever the machine's short-date format.
[[nodiscard]] QString DateText(QDate date);
[[nodiscard]] QDate DateFromText(QStringView text); // invalid when the text is not a date
[[nodiscard]] QString InvalidDateMessage(QStringView text);
