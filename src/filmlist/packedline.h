#pragma once

#include <QString>
#include <QStringView>

#include <utility>

// A line as the list keeps it: its longest run of spaces is held as a count. That run is
// an entry line's spacer, 3001 of its some 3200 characters, so a list of thousands of
// films fits in a few megabytes and loads without touching most of its memory.
class PackedLine
{
public:
    // Runs shorter than this stay in the text; packing them would save nothing.
    static constexpr qsizetype kMinRun = 32;

    PackedLine() = default;
    explicit PackedLine(QStringView line);
    // text is the line without the run of runLength spaces that stood at runAt.
    PackedLine(QString text, qsizetype runAt, qsizetype runLength);

    [[nodiscard]] qsizetype size() const { return text_.size() + runLength_; }
    [[nodiscard]] QString ToString() const;
    // Characters [from, from + n) of the line, cut at its end, as QString::mid.
    [[nodiscard]] QString Mid(qsizetype from, qsizetype n) const;
    // Whether those characters are exactly text, read in place without building them.
    [[nodiscard]] bool MidEquals(qsizetype from, qsizetype n, QStringView text) const;

    [[nodiscard]] QStringView Head() const { return QStringView(text_).first(runAt_); }
    [[nodiscard]] qsizetype RunLength() const { return runLength_; }
    [[nodiscard]] QStringView Tail() const { return QStringView(text_).sliced(runAt_); }

    // Where the longest run of at least kMinRun spaces starts, and how long it is; {0, 0}
    // when there is none. The first of equal runs is taken.
    template <typename Char>
    [[nodiscard]] static std::pair<qsizetype, qsizetype> LongestRun(const Char *text, qsizetype size);

private:
    QString text_;
    qsizetype runAt_ = 0;
    qsizetype runLength_ = 0;
};
