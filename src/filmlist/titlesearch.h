#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

class FilmList;

// The first row at or after `from` whose title begins with the text: the characters of the
// line from the title's place, as many as the text has (fewer where the line ends sooner),
// must equal the text with its first character raised as stored titles are, the rest case
// for case. A text longer than the title reaches into the spacer and matches only where
// it goes on with spaces. -1 when no row matches.
[[nodiscard]] int FindTitle(const FilmList &list, QStringView text, int from);

// The first row whose line begins with the prefix, letters of either case alike; -1 when
// none does. Rows begin with their stored date, so a typed year finds that year's first
// film. Each line is read in place: nothing is built per row.
[[nodiscard]] int FindLineStart(const FilmList &list, QStringView prefix);

// What the user has typed into the list: keys that follow one another closely make one
// prefix; a pause of `pause` or more between two keys starts a new one. The time of each
// key is handed in, so that the pause is the caller's clock and a test's choice.
class TypedPrefix
{
public:
    static constexpr std::chrono::milliseconds kDefaultPause{500};

    explicit TypedPrefix(std::chrono::milliseconds pause = kDefaultPause)
        : pause_(pause)
    {}

    void SetPause(std::chrono::milliseconds pause) { pause_ = pause; }
    [[nodiscard]] std::chrono::milliseconds Pause() const { return pause_; }

    // Adds the text of a key pressed at `at` (any steady clock) and returns the prefix
    // typed so far.
    QStringView Type(QStringView text, std::chrono::milliseconds at);

private:
    std::chrono::milliseconds pause_;
    std::optional<std::chrono::milliseconds> lastKey_;
    QString typed_;
};
