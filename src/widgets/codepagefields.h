#pragma once

#include <QStringList>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

// Fields whose text goes into the list file, which holds only what Windows-1251 holds: a
// character that the code page lacks is left out as it comes, typed, pasted or dropped,
// instead of turning into "?" at the next save. leftOut hears which were left out, each
// once, in the order they came (a character outside the BMP is one entry, its two halves).
using LeftOutCharacters = std::function<void(const QStringList &characters)>;
void KeepToCodePage(QLineEdit *field, LeftOutCharacters leftOut);
void KeepToCodePage(QPlainTextEdit *field, LeftOutCharacters leftOut);
