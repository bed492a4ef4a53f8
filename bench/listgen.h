#pragma once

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

    // A list file of n films, about a third of them ticked, its lines in the order they
    // were made (loading sorts them), written a line at a time: a million films are 3 GB.
    [[nodiscard]] bool WriteFile(int n, const QString &path);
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
