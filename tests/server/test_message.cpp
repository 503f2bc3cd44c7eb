/*
 * Tests the reply-text helpers: splitting raw bytes into lines, key lookup, the error test, and
 * the typed accessors. The fake message box records each warning an accessor would show, so the
 * test can count them.
 */
#include "server/message.h"

#include "fake_messagebox.h"

#include <gtest/gtest.h>

using namespace vantor;

TEST(Message, SplitsAtEveryKindOfLineBreak)
{
    struct Case
    {
        const char* text;
        QStringList lines;
    };
    // "\r\n" is one break, while "\n\r" is two and leaves an empty line. A trailing break adds no
    // empty line, and empty text gives no lines. Bytes that are not UTF-8 come out as Latin-1, so
    // 0xE8 is è.
    const Case cases[] = {
        {"a=1\r\nb=2", {"a=1", "b=2"}},
        {"a=1\rb=2\nc=3", {"a=1", "b=2", "c=3"}},
        {"a=1\r\n", {"a=1"}},
        {"a=1\n\rb=2", {"a=1", "", "b=2"}},
        {"a=1\r\n\r\nb=2", {"a=1", "", "b=2"}},
        {"", {}},
        {"\xe8=\xe0", {QString::fromUtf8("è=à")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitMessageLines(QByteArray(c.text)), c.lines) << c.text;
}

TEST(Message, LooksKeysUpWithoutCaseAndFirstLineWins)
{
    // Lookup ignores case and takes everything after the first '=', so "Name=a=b" gives "a=b". The
    // first matching line wins, blanks in values are kept, and a line without '=' never matches.
    const QStringList lines = SplitMessageLines(
        "TipoMessaggio=13\r\nerrormsg=Rifiutato\r\nName=a=b\r\nnoequals\r\nName=secondo\r\nX= 1 ");
    EXPECT_EQ(MessageValue(lines, "ErrorMsg"), "Rifiutato");
    EXPECT_EQ(MessageValue(lines, "NAME"), "a=b");
    EXPECT_EQ(MessageValue(lines, "x"), " 1 ");
    EXPECT_EQ(MessageValue(lines, "Missing"), "");
    EXPECT_EQ(MessageValue(lines, "noequals"), "");
    EXPECT_TRUE(HasErrorMessage(lines));
    // An ErrorMsg key that is present but empty means no error.
    EXPECT_FALSE(HasErrorMessage(SplitMessageLines("ErrorMsg=\r\nCredit=1")));
}

TEST(Message, ReplyAccessorsTrimAndWarnAboutAbsentKeys)
{
    // The accessors trim values: " 12 " gives 12, and " Mario " gives "Mario". A non-numeric "x1"
    // gives 0 and "true" matches without case; neither raises a warning.
    const QStringList reply = SplitMessageLines("ErrorMsg=\r\nCount= 12 \r\nFlag=true\r\nName= Mario \r\n"
                                                "Bad=x1\r\nNote=see OtherKey\r\n");
    test::FakeMessageBox box;
    EXPECT_EQ(IntServerValue(reply, "count", box), 12);
    EXPECT_EQ(IntServerValue(reply, "Bad", box), 0);
    EXPECT_TRUE(BooleanServerValue(reply, "FLAG", box));
    EXPECT_FALSE(BooleanServerValue(reply, "Name", box));
    EXPECT_EQ(StringServerValue(reply, "Name", box), "Mario");
    // Found by the plain substring test, although no line has that key.
    EXPECT_EQ(StringServerValue(reply, "otherkey", box), "");
    EXPECT_TRUE(box.shown.isEmpty());

    // Each absent key gives one plain box, quoting the key as it was asked.
    EXPECT_EQ(IntServerValue(reply, "Missing", box), 0);
    EXPECT_FALSE(BooleanServerValue(reply, "Absent", box));
    ASSERT_EQ(box.shown.size(), 2);
    EXPECT_EQ(box.shown[0].kind, test::FakeMessageBox::Kind::Plain);
    EXPECT_EQ(box.shown[0].text, "Can't find paramter \"Missing\"");
    EXPECT_EQ(box.shown[1].text, "Can't find paramter \"Absent\"");
}
