#include "codepagefields.h"

#include "cp1251.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <vector>

namespace {

// The characters of a text that the code page lacks: where they are, and which they are,
// each once, in the order they came. A surrogate pair is one character.
struct Lacking {
    struct Place {
        qsizetype at;
        qsizetype length;
    };
    std::vector<Place> places;
    QStringList characters;
};

// A text document ends each block with a paragraph separator, the line break typed there
// (and a line separator for Shift+Enter), which the entry line turns into a space.
enum class Breaks { AreText, AreCharacters };

Lacking FindLacking(QStringView text, Breaks breaks)
{
    Lacking lacking;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype n = pair ? 2 : 1;
        const QChar c = text[i];
        const bool kept
            = !pair
              && (Cp1251::Holds(c)
                  || (breaks == Breaks::AreText && (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)));
        if (!kept) {
            lacking.places.push_back({i, n});
            if (const QString character = text.sliced(i, n).toString(); !lacking.characters.contains(character))
                lacking.characters << character;
        }
        i += n;
    }
    return lacking;
}

// Takes the characters out of the line edit's text as it changes; the cursor stays
// behind what it stood behind.
class CodePageValidator final : public QValidator
{
public:
    CodePageValidator(QObject *parent, LeftOutCharacters leftOut)
        : QValidator(parent)
        , leftOut_(std::move(leftOut))
    {}

    State validate(QString &input, int &pos) const override
    {
        const Lacking lacking = FindLacking(input, Breaks::AreCharacters);
        if (lacking.places.empty())
            return Acceptable;
        int cursor = pos;
        for (auto place = lacking.places.rbegin(); place != lacking.places.rend(); ++place) {
            if (place->at < pos)
                cursor -= int(qMin(place->length, pos - place->at));
            input.remove(place->at, place->length);
        }
        pos = cursor;
        leftOut_(lacking.characters);
        return Acceptable;
    }

private:
    LeftOutCharacters leftOut_;
};

// Takes them out of what a change of the document brought, in the same step of its undo.
void TakeOutLacking(QTextDocument *document, int position, int added, const LeftOutCharacters &leftOut)
{
    QString text;
    text.reserve(added);
    for (int i = position; i < position + added; ++i)
        text += document->characterAt(i);
    const Lacking lacking = FindLacking(text, Breaks::AreText);
    if (lacking.places.empty())
        return;
    QTextCursor cursor(document);
    cursor.joinPreviousEditBlock();
    for (auto place = lacking.places.rbegin(); place != lacking.places.rend(); ++place) {
        cursor.setPosition(position + int(place->at));
        cursor.setPosition(position + int(place->at + place->length), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    leftOut(lacking.characters);
}

} // namespace

void KeepToCodePage(QLineEdit *field, LeftOutCharacters leftOut)
{
    field->setValidator(new CodePageValidator(field, std::move(leftOut)));
}

void KeepToCodePage(QPlainTextEdit *field, LeftOutCharacters leftOut)
{
    QTextDocument *document = field->document();
    QObject::connect(document, &QTextDocument::contentsChange, field,
                     [document, leftOut = std::move(leftOut)](int position, int, int added) {
                         TakeOutLacking(document, position, added, leftOut);
                     });
}
