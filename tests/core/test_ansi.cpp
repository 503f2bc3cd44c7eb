/*
 * Checks that FromAnsi and ToAnsi convert both ways between code page 1252 bytes and text, and
 * that the trimming and ASCII-only case helpers behave as expected.
 */
#include "core/ansi.h"

#include <gtest/gtest.h>

using namespace vantor;

TEST(Ansi, RoundTripsCodePage1252)
{
    struct Case
    {
        QByteArray bytes;
        QString text;
    };
    // 0x80 and 0x9F turn into characters above 0xFF, while 0x81 passes through as the same code
    // point, so a plain Latin-1 mapping would fail these rows.
    const Case cases[] = {
        {QByteArray("abc"), QStringLiteral("abc")},
        {QByteArray("\x80", 1), QString(QChar(0x20AC))},
        {QByteArray("S\xEC", 2), QStringLiteral("S\u00EC")},
        {QByteArray("N\xE3o", 3), QStringLiteral("N\u00E3o")},
        {QByteArray("\x9F", 1), QString(QChar(0x0178))},
        {QByteArray("\x81", 1), QString(QChar(0x81))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromAnsi(c.bytes), c.text);
        EXPECT_EQ(ToAnsi(c.text), c.bytes);
    }
    // A character with no code page 1252 byte is written as a question mark.
    EXPECT_EQ(ToAnsi(QString(QChar(0x4E2D))), QByteArray("?"));
}

TEST(Ansi, TrimAndAsciiCase)
{
    EXPECT_EQ(TrimText(QStringLiteral(" \t a b \r\n")), QStringLiteral("a b"));
    // Control characters are trimmed like blanks, so a text made only of them becomes empty.
    EXPECT_EQ(TrimText(QStringLiteral("\x01\x02")), QString());
    // Only a to z change case and accented letters are left alone, which is why the last SameText
    // comparison is false.
    EXPECT_EQ(AsciiUpper(QStringLiteral("ab\u00E8z")), QStringLiteral("AB\u00E8Z"));
    EXPECT_EQ(AsciiLower(QStringLiteral("AB\u00C8Z")), QStringLiteral("ab\u00C8z"));
    EXPECT_TRUE(SameText(QStringLiteral("Misc"), QStringLiteral("mISC")));
    EXPECT_FALSE(SameText(QStringLiteral("\u00E8"), QStringLiteral("\u00C8")));
}
