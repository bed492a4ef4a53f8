#pragma once

#include "filmlist.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <random>
#include <vector>

// Lists as people keep them: Cyrillic and Latin titles, release dates over decades with
// many films on the same day, descriptions of 0 to 300 characters, about a third ticked.
// The same seed gives the same list, so every run measures the same bytes.
class ListGenerator
{
public:
    explicit ListGenerator(std::uint32_t seed = 20130817);

    // n rows in the list's own order, as the program would hold them after loading.
    [[nodiscard]] std::vector<FilmList::Row> Rows(int n);
    // One entry line, for adding to a list.
    [[nodiscard]] QString Line();
    // A title the generator never produces, for a search that finds nothing.
    [[nodiscard]] static QString UnknownTitle();

private:
    [[nodiscard]] QString Title();
    [[nodiscard]] QString Description();
    [[nodiscard]] int Pick(int n); // 0 .. n - 1

    std::mt19937 random_;
    std::vector<QDate> days_; // the release days films cluster on
};
