/*
 * Builds and recognises the tagged names, and holds the system-independent parts of FileReplacer.
 * New and aside names are built alike but for the tag, so IsTemporaryName, which looks for kTag,
 * turns aside names away. TaggedName's characters and IsRandomCharacter's ranges must stay alike,
 * or leftovers go unrecognised.
 */
#include "replacefile.h"
#include "replacefile_p.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRandomCharacters = 8;
constexpr char16_t kTag[] = u".films-new-";
constexpr char16_t kAsideTag[] = u".films-old-";

bool IsRandomCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

QString TaggedName(QStringView name, const char16_t *tag)
{
    static constexpr char16_t kCharacters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out = u'.' + name.toString() + QString::fromUtf16(tag);
    // The array's size counts the closing null: 63 - 1 = 62, and bounded stays below that, so
    // indexes run from 0 to 61.
    for (int i = 0; i < kRandomCharacters; ++i)
        out += QChar(kCharacters[QRandomGenerator::global()->bounded(int(std::size(kCharacters)) - 1)]);
    return out;
}

} // namespace

namespace TemporaryFiles {

QString TemporaryName(QStringView name)
{
    return TaggedName(name, kTag);
}

QString AsideName(QStringView name)
{
    return TaggedName(name, kAsideTag);
}

bool IsTemporaryName(QStringView candidate, QStringView name)
{
    const QString prefix = u'.' + name.toString() + QString::fromUtf16(kTag);
    // For a.txt the prefix has 17 characters, so only a candidate of 25 fits.
    if (candidate.size() != prefix.size() + kRandomCharacters || !candidate.startsWith(prefix))
        return false;
    const QStringView random = candidate.sliced(prefix.size());
    return std::all_of(random.begin(), random.end(), IsRandomCharacter);
}

} // namespace TemporaryFiles

void FileReplacer::TakeFirstFreeName(std::function<QString(int)> nameAt)
{
    nameAt_ = std::move(nameAt);
}

bool FileReplacer::Fail(Failure failure, const QString &why)
{
    failure_ = failure;
    why_ = why;
    return false;
}
