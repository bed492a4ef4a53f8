#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// The list file and every entry line live in the Windows-1251 code page: one byte per
// character, so a character position in memory is a byte position in the file.
namespace Cp1251 {

// Every byte decodes to one character; 0x98, unassigned in the code page, becomes U+0098
// so that any file survives a load and a save byte for byte.
[[nodiscard]] QString Decode(QByteArrayView bytes);
void DecodeAppend(QByteArrayView bytes, QString &out);

// A character the code page cannot hold becomes "?", as an 8-bit program stores it.
[[nodiscard]] QByteArray Encode(QStringView text);
void EncodeAppend(QStringView text, QByteArray &out);

[[nodiscard]] bool Holds(QChar c);

// The text as the code page can hold it: each character outside it (a surrogate pair
// counting as one) becomes "?".
[[nodiscard]] QString Fit(QStringView text);

// Upper case within the code page: Latin and Cyrillic letters are raised; a letter whose
// capital the code page lacks (µ) stays as it is.
[[nodiscard]] QChar AnsiUpper(QChar c);
// The same on bytes: each byte's upper case, so that text compares in place without case.
[[nodiscard]] const std::array<std::uint8_t, 256> &UpperBytes();

} // namespace Cp1251
