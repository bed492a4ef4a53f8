#include "cp1251.h"

#include <cstring>

namespace {

// Bytes 0x80..0xFF; 0xC0..0xFF are U+0410..U+044F and handled by arithmetic.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

constexpr char16_t ToUnicode(std::uint8_t b)
{
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return char16_t(0x0410 + (b - 0xC0));
    return kHigh[b - 0x80];
}

// The same for every byte, as one look-up with no branch for the loop that decodes files.
constexpr std::array<char16_t, 256> kDecode = [] {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[std::size_t(b)] = ToUnicode(std::uint8_t(b));
    return table;
}();

// Blocks of ASCII and of the letters А..я, which is nearly all text, need no look-up:
// they decode by arithmetic, which the compiler turns into vector code.
constexpr int kBlock = 16;

// No byte of the block is 0x80..0xBF (top bits 10).
bool Plain(const std::uint8_t *block)
{
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, block, 8);
    std::memcpy(&b, block + 8, 8);
    constexpr std::uint64_t kTop = 0x8080808080808080u;
    // a byte's bit 7 set with its bit 6 clear; the shift brings bit 6 under bit 7
    return (((a & ~(a << 1)) | (b & ~(b << 1))) & kTop) == 0;
}

void DecodePlain(const std::uint8_t *__restrict block, char16_t *__restrict out)
{
    for (int k = 0; k < kBlock; ++k) {
        const unsigned byte = block[k];
        out[k] = char16_t(byte + ((byte >> 6) == 3 ? 0x0410u - 0xC0u : 0u));
    }
}

// Unicode -> byte for the whole BMP; 0 marks "not in the code page" except for U+0000.
struct EncodeTable {
    std::array<std::uint8_t, 0x10000> bytes{};
    EncodeTable()
    {
        for (int b = 1; b < 256; ++b)
            bytes[ToUnicode(std::uint8_t(b))] = std::uint8_t(b);
    }
};

const EncodeTable &Table()
{
    static const EncodeTable table;
    return table;
}

} // namespace

namespace Cp1251 {

void DecodeAppend(QByteArrayView bytes, QString &out)
{
    const qsizetype start = out.size();
    out.resize(start + bytes.size());
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + start;
    const auto *src = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto *const end = src + bytes.size();
    for (; end - src >= kBlock; src += kBlock, dst += kBlock) {
        if (Plain(src)) {
            DecodePlain(src, dst);
        } else {
            for (int k = 0; k < kBlock; ++k)
                dst[k] = kDecode[src[k]];
        }
    }
    while (src < end)
        *dst++ = kDecode[*src++];
}

QString Decode(QByteArrayView bytes)
{
    QString out;
    DecodeAppend(bytes, out);
    return out;
}

void EncodeAppend(QStringView text, QByteArray &out)
{
    const auto &table = Table().bytes;
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *dst = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            *dst++ = char(u);
        } else if (const std::uint8_t b = table[u]) {
            *dst++ = char(b);
        } else {
            *dst++ = '?';
            // one character, one "?": the low half of a pair adds nothing
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        }
    }
    out.truncate(dst - out.constData());
}

QByteArray Encode(QStringView text)
{
    QByteArray out;
    EncodeAppend(text, out);
    return out;
}

bool Holds(QChar c)
{
    return c.unicode() == 0 || Table().bytes[c.unicode()] != 0;
}

QString Fit(QStringView text)
{
    return Decode(Encode(text));
}

QChar AnsiUpper(QChar c)
{
    if (!Holds(c))
        return c;
    const QChar upper = c.toUpper();
    return Holds(upper) ? upper : c;
}

const std::array<std::uint8_t, 256> &UpperBytes()
{
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> upper{};
        for (int b = 0; b < 256; ++b) {
            const char16_t u = AnsiUpper(QChar(kDecode[std::size_t(b)])).unicode();
            upper[std::size_t(b)] = u == kDecode[std::size_t(b)] ? std::uint8_t(b) : Table().bytes[u];
        }
        return upper;
    }();
    return table;
}

} // namespace Cp1251
