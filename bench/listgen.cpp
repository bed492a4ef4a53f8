/*
 * Builds film lists out of random draws from small word tables. One random engine feeds the
 * titles, descriptions, days and ticks, so adding, dropping or moving a draw changes what comes
 * after it. A file is a mask line followed by one encoded line per film, dated from a pool of days
 * drawn first; that pool stays behind for single lines made later.
 */
#include "listgen.h"

#include "cp1251.h"
#include "entryline.h"

#include <QFile>

#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr std::array kRussian = {
    u"матрица",    u"мастер",   u"и",        u"маргарита", u"брат",      u"война",       u"мир",        u"ночной",
    u"дозор",      u"дневной",  u"остров",   u"сибирский", u"цирюльник", u"иван",        u"васильевич", u"меняет",
    u"профессию",  u"белое",    u"солнце",   u"пустыни",   u"москва",    u"слезам",      u"не",         u"верит",
    u"кавказская", u"пленница", u"операция", u"ы",         u"в",         u"августе",     u"сорок",      u"четвёртого",
    u"летят",      u"журавли",  u"сталкер",  u"солярис",   u"зеркало",   u"возвращение", u"левиафан",   u"елена",
    u"легенда",    u"экипаж",   u"движение", u"вверх",     u"холоп",     u"серебряные",  u"коньки",     u"чебурашка",
    u"вий",        u"гоголь",   u"начало",   u"девятая",   u"рота",      u"стиляги",     u"жмурки",
};

constexpr std::array kLatin = {
    u"the",     u"matrix",    u"reloaded",     u"lord",   u"of",      u"rings",   u"return", u"king",    u"star",
    u"wars",    u"empire",    u"strikes",      u"back",   u"alien",   u"blade",   u"runner", u"dark",    u"knight",
    u"rises",   u"inception", u"interstellar", u"dune",   u"part",    u"two",     u"pulp",   u"fiction", u"fight",
    u"club",    u"gladiator", u"avatar",       u"way",    u"water",   u"toy",     u"story",  u"up",      u"heat",
    u"memento", u"se7en",     u"casino",       u"royale", u"skyfall", u"spectre", u"no",     u"time",
};

constexpr std::array kNumerals = {u"2", u"3", u"II", u"III", u"IV", u"2049", u"1984"};

QString Words(std::mt19937 &random, int count, bool latin)
{
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += u' ';
        // The inequality flips the language on one draw in ten: with latin true, a draw of 30
        // gives true != true, so a Russian word.
        const bool useLatin = latin != (random() % 10 == 0); // a foreign word now and then
        if (useLatin)
            out += QStringView(kLatin[random() % kLatin.size()]);
        else
            out += QStringView(kRussian[random() % kRussian.size()]);
    }
    return out;
}

} // namespace

ListGenerator::ListGenerator(std::uint32_t seed)
    : random_(seed)
{}

int ListGenerator::Pick(int n)
{
    // n must be above zero, since it is the divisor; the unsigned cast keeps the remainder from
    // going negative.
    return int(random_() % std::uint32_t(n));
}

QString ListGenerator::Title()
{
    QString title = Words(random_, 1 + Pick(5), Pick(5) < 2);
    if (Pick(8) == 0) {
        title += u' ';
        title += QStringView(kNumerals[std::size_t(Pick(int(kNumerals.size())))]);
    }
    return title;
}

QString ListGenerator::Description()
{
    // 0 to 300 characters. The loop overshoots and the cut below trims to the exact length, so a
    // text may end inside a word or on a separator; length 0 skips the loop.
    const int length = Pick(301);
    QString text;
    while (text.size() < length) {
        text += Words(random_, 1 + Pick(8), Pick(6) == 0);
        text += Pick(4) == 0 ? u". "_s : u", "_s;
    }
    text.truncate(length);
    return text;
}

QString ListGenerator::Line()
{
    // The empty check must come first, as Pick(0) would divide by zero. Otherwise one line in
    // three gets a fresh day.
    const QDate day = days_.empty() || Pick(3) == 0 ? QDate(1960, 1, 1).addDays(Pick(71 * 365))
                                                    : days_[std::size_t(Pick(int(days_.size())))];
    return ComposeEntryLine(day, Title(), Description());
}

bool ListGenerator::WriteFile(int n, const QString &path)
{
    // about six films per release day, spread over seventy years
    days_.clear();
    // At least one day, so that Pick below has a valid range when n is under 6; 1000 films share
    // 166 draws.
    for (int i = 0; i < std::max(1, n / 6); ++i)
        days_.push_back(QDate(1960, 1, 1).addDays(Pick(71 * 365)));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray mask;
    // One character per film, in the order of the lines that follow.
    for (int i = 0; i < n; ++i)
        mask += Pick(3) == 0 ? '1' : '0';
    QByteArray bytes = mask + "\r\n";
    for (int i = 0; i < n; ++i) {
        const QDate day = days_[std::size_t(Pick(int(days_.size())))];
        Cp1251::EncodeAppend(ComposeEntryLine(day, Title(), Description()), bytes);
        bytes += "\r\n";
        // Hands over about a mebibyte at a time, so memory does not grow with the descriptions.
        if (bytes.size() >= (1 << 20)) {
            if (file.write(bytes) != bytes.size())
                return false;
            bytes.truncate(0);
        }
    }
    // Writes the remainder, which for n = 0 is just the empty mask's line break; the flush brings
    // out a failure of buffered writes.
    return file.write(bytes) == bytes.size() && file.flush();
}

QString ListGenerator::UnknownTitle()
{
    // Neither word is in the tables above; keep it so when adding words.
    return u"Несуществующий фильм"_s;
}
