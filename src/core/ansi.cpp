/*
 * Converts between code page 1252 bytes and Unicode one character at a time. A 32-entry table
 * covers bytes 0x80 to 0x9F, where the code page differs from Latin-1; every other byte maps to
 * the same code point. The file also holds ASCII-only case and trimming helpers, a case-blind
 * comparison and a line splitter.
 */
#include "core/ansi.h"

#include <array>

namespace vantor {

namespace {

// Code points of bytes 0x80..0x9F in code page 1252; 0 where the byte is unused.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t DecodeByte(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F) {
        const char16_t c = kHigh[b - 0x80];
        return c ? c : char16_t(b); // unused bytes map to the C1 control, as Windows does
    }
    return char16_t(b);
}

char EncodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (size_t i = 0; i < kHigh.size(); ++i) {
        // An empty slot matches its own C1 code point, so byte 0x81 decodes to U+0081 and encodes
        // back to 0x81. The reverse lookup is a linear scan of the 32 slots.
        if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80 + i))
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QString FromAnsi(const QByteArray& bytes)
{
    QString out;
    // One output character per byte, since every decoded value fits one UTF-16 unit.
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(DecodeByte(static_cast<unsigned char>(bytes[i])));
    return out;
}

QByteArray ToAnsi(const QString& text)
{
    QByteArray out;
    out.resize(text.size());
    // Each half of a surrogate pair becomes '?', so a character outside the BMP turns into two
    // question marks.
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = EncodeChar(text[i].unicode());
    return out;
}

QString TrimText(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= ' ')
        ++b;
    while (e > b && text[e - 1].unicode() <= ' ')
        --e;
    return text.mid(b, e - b);
}

QString AsciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    }
    return out;
}

QString AsciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return out;
}

bool SameText(const QString& a, const QString& b)
{
    // Only ASCII letters fold, so "Ä" and "ä" differ.
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one line end: "a\r\nb" gives a and b, while "a\n\nb" keeps an empty
            // line between them.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace vantor
