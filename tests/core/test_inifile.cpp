/*
 * Tests TIniFile, which reads and writes profile-style settings files, against a hand-written file
 * with odd case, blanks, comments, mixed line ends and duplicate sections and keys. The
 * IniFileTest fixture writes raw bytes into a temporary folder and reads them back, so every test
 * controls the exact bytes and can check them byte for byte after a write. Reads use ReadString,
 * ReadInteger and ReadBool with a default. Writes use WriteString and WriteInteger, which must
 * change only their own line, keep the file's line-end style, and refuse any value or name that
 * would add lines.
 */
#include "core/inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

// A file written by hand: odd case, blanks, comments, CRLF and LF lines, a
// duplicate section and key, a last line without a line end.
const QByteArray kHandWritten = "; station settings\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                "Server=other.example\r\n"
                                "\r\n"
                                "  [ misc ]  \r\n"
                                "; the server of the shop\r\n"
                                "  SERVER  =  suite-pc  \r\n"
                                "server=second\r\n"
                                "comport=0x0A\n"
                                "Quoted=\"  spaced  \"\r\n"
                                "Note=caf\xE8\r\n"
                                "Language = ENG\r\n"
                                "\r\n"
                                "[Misc]\r\n"
                                "Late=ignored\r\n"
                                "[Tail]\r\n"
                                "Last=1";

class IniFileTest : public ::testing::Test
{
protected:
    QString Path() const { return dir.filePath(QStringLiteral("test.ini")); }
    // Truncates and replaces the whole file. If opening fails, the ASSERT only leaves this helper,
    // not the calling test.
    void Write(const QByteArray& bytes) const
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray Read() const
    {
        QFile f(Path());
        // A missing or unreadable file reads as empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // QTemporaryDir removes the folder and its files when the fixture is destroyed, so each test
    // starts from an empty folder.
    QTemporaryDir dir;
};

} // namespace

TEST_F(IniFileTest, ReadsLikeProfileStrings)
{
    Write(kHandWritten);
    const TIniFile ini(Path());
    struct Case
    {
        const char* section;
        const char* key;
        QString value;
    };
    // Section and key names match ignoring case and the blanks around them. With duplicates, the
    // first section and the first key win. Comment lines are never keys. Quotes around a value
    // keep its inner blanks, while unquoted values are trimmed.
    const Case cases[] = {
        {"Misc", "Server", QStringLiteral("suite-pc")}, // first key wins, blanks dropped
        {"MISC", "server", QStringLiteral("suite-pc")},
        {"Other", "Server", QStringLiteral("other.example")},
        {"misc", "ComPort", QStringLiteral("0x0A")}, // an LF line among CRLF lines
        {"Misc", "Quoted", QStringLiteral("  spaced  ")},
        {"Misc", "Note", QStringLiteral("caf\u00E8")}, // code page 1252
        {"Misc", "Late", QStringLiteral("dflt")},      // only the first section counts
        {"Misc", "the server of the shop", QStringLiteral("dflt")},
        {"Tail", "Last", QStringLiteral("1")},
        {"Missing", "Server", QStringLiteral("dflt")},
        {"Misc", "", QStringLiteral("dflt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                 QStringLiteral("dflt")),
                  c.value)
            << c.section << "." << c.key;
    // The default is trimmed too, so "x" with two trailing blanks comes back as "x".
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("Nothing"), QStringLiteral("x  ")),
              QStringLiteral("x"));
}

TEST_F(IniFileTest, ReadsNumbers)
{
    struct Case
    {
        const char* text;
        int value; // with default 3
    };
    // Accepted forms are decimal or 0x hex, with an optional sign and blanks around them. Trailing
    // junk, a $ prefix, a bare 0x or a value out of range gives the default 3. Hex is read as 32
    // bits, so 0xFFFFFFFF gives -1. 0x100000000 needs 33 bits and falls back, as does 2147483648,
    // which is one past the int maximum.
    const Case cases[] = {
        {"10", 10},        {"0x0A", 10},       {"0X1f", 31},
        {"-7", -7},        {"+7", 7},          {"abc", 3},
        {"", 3},           {"0x", 3},          {"0xG1", 3},
        {"12abc", 3},      {"1 2", 3},         {"2147483647", 2147483647},
        {"2147483648", 3}, {"0xFFFFFFFF", -1}, {"0x100000000", 3},
        {"$0A", 3},        {" 5 ", 5},
    };
    for (const Case& c : cases) {
        // Each row rewrites the file and reads it through a fresh TIniFile.
        Write(QByteArray("[Misc]\r\nN=") + c.text + "\r\n");
        EXPECT_EQ(TIniFile(Path()).ReadInteger(QStringLiteral("Misc"), QStringLiteral("N"), 3), c.value)
            << "'" << c.text << "'";
    }
}

TEST_F(IniFileTest, ReadsBooleans)
{
    struct Case
    {
        const char* text;
        bool withTrue;
        bool withFalse;
    };
    // Any integer other than 0 counts as true. Text that is not a number, including "true" and the
    // empty text, gives the default back.
    const Case cases[] = {
        {"0", false, false}, {"1", true, true},     {"2", true, true}, {"-1", true, true},
        {"no", true, false}, {"true", true, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        Write(QByteArray("[Misc]\r\nB=") + c.text + "\r\n");
        const TIniFile ini(Path());
        EXPECT_EQ(ini.ReadBool(QStringLiteral("Misc"), QStringLiteral("B"), true), c.withTrue) << c.text;
        EXPECT_EQ(ini.ReadBool(QStringLiteral("Misc"), QStringLiteral("B"), false), c.withFalse) << c.text;
    }
}

TEST_F(IniFileTest, EveryCallReadsTheFileAfresh)
{
    // The object can be built before the file exists, and a read of the missing file gives the
    // default.
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("Server"), QString()), QString());
    Write("[Misc]\nServer=a\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("Server"), QString()),
              QStringLiteral("a"));
    Write("[Misc]\nServer=b\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Misc"), QStringLiteral("Server"), QString()),
              QStringLiteral("b"));
}

TEST_F(IniFileTest, WritesChangeOnlyTheirOwnLines)
{
    struct Case
    {
        const char* what;
        const char* section;
        const char* key;
        QString value;
        QByteArray expected;
    };
    // Each expected file is the original with only the touched line changed. A replaced key keeps
    // its leading blanks and its spelling from the file but loses the blanks around "=": "  SERVER
    // =  suite-pc  " becomes "  SERVER=new-pc", while the duplicate server=second is left as it
    // was. A new key goes after the section's last key line, before its blank lines. A key added
    // to the last section first ends the unterminated Last=1 with CRLF. A new section follows a
    // blank line.
    QByteArray replaced = kHandWritten;
    replaced.replace("  SERVER  =  suite-pc  \r\n", "  SERVER=new-pc\r\n");
    QByteArray replacedLf = kHandWritten;
    replacedLf.replace("comport=0x0A\n", "comport=7\n");
    QByteArray added = kHandWritten;
    added.replace("Language = ENG\r\n", "Language = ENG\r\nAutorun=0\r\n");
    QByteArray tail = kHandWritten + "\r\nNew=x\r\n";
    QByteArray newSection = kHandWritten + "\r\n\r\n[Fresh]\r\nKey=caf\xE8\r\n";
    const Case cases[] = {
        {"replace", "MISC", "server", QStringLiteral("new-pc"), replaced},
        {"replace an LF line", "Misc", "ComPort", QStringLiteral("7"), replacedLf},
        {"add at the section's end", "Misc", "Autorun", QStringLiteral("0"), added},
        {"add to the last section", "tail", "New", QStringLiteral("x"), tail},
        {"add a section", "Fresh", "Key", QStringLiteral("caf\u00E8"), newSection},
    };
    for (const Case& c : cases) {
        Write(kHandWritten);
        TIniFile ini(Path());
        // Reading back through the same object confirms the file is read again after the write.
        EXPECT_TRUE(ini.WriteString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.value))
            << c.what;
        EXPECT_EQ(Read(), c.expected) << c.what;
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(c.section), QString::fromLatin1(c.key), QString()),
                  c.value)
            << c.what;
    }
}

TEST_F(IniFileTest, CreatesAMissingFileWithCrLfLines)
{
    TIniFile ini(Path());
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Server"), QStringLiteral("pc1")));
    EXPECT_TRUE(ini.WriteInteger(QStringLiteral("Misc"), QStringLiteral("ComPort"), 4));
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Misc"), QStringLiteral("server"), QStringLiteral("pc2")));
    // A new file gets CRLF lines. Writing "server" again replaces the existing line in place and
    // keeps the first spelling, Server.
    EXPECT_EQ(Read(), QByteArray("[Misc]\r\nServer=pc2\r\nComPort=4\r\n"));
}

TEST_F(IniFileTest, KeepsLfLinesOfAnLfFile)
{
    // An all-LF file gets LF on added lines, and its last line, which has no line end, gets one
    // before D=4 is added.
    Write("[Misc]\nA=1\n\n[Other]\nB=2");
    TIniFile ini(Path());
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Misc"), QStringLiteral("C"), QStringLiteral("3")));
    EXPECT_TRUE(ini.WriteString(QStringLiteral("Other"), QStringLiteral("D"), QStringLiteral("4")));
    EXPECT_EQ(Read(), QByteArray("[Misc]\nA=1\nC=3\n\n[Other]\nB=2\nD=4\n"));
}

TEST_F(IniFileTest, RefusesWhatWouldAddLines)
{
    Write(kHandWritten);
    TIniFile ini(Path());
    struct Case
    {
        QString section;
        QString key;
        QString value;
    };
    // Each row has a line break in the value or the section, a key that is empty or holds "=", "["
    // or ";", a section holding "]", or an empty section. Writing any of them would create or hide
    // a line, so every write is refused and the bytes stay unchanged.
    const Case cases[] = {
        {QStringLiteral("Misc"), QStringLiteral("Server"), QStringLiteral("pc\r\nComPort=9")},
        {QStringLiteral("Misc"), QStringLiteral("Server"), QStringLiteral("pc\n[Evil]")},
        {QStringLiteral("Misc"), QStringLiteral("a=b"), QStringLiteral("x")},
        {QStringLiteral("Misc"), QStringLiteral("[x"), QStringLiteral("x")},
        {QStringLiteral("Misc"), QStringLiteral(";x"), QStringLiteral("x")},
        {QStringLiteral("Misc"), QStringLiteral(""), QStringLiteral("x")},
        {QStringLiteral("Mi]sc"), QStringLiteral("k"), QStringLiteral("x")},
        {QStringLiteral("Misc\n"), QStringLiteral("k"), QStringLiteral("x")},
        {QString(), QStringLiteral("k"), QStringLiteral("x")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.key.toStdString();
    EXPECT_EQ(Read(), kHandWritten);
}

TEST_F(IniFileTest, FailedWriteLeavesTheFileAlone)
{
    // A folder that does not exist: the write fails and reports it.
    TIniFile missing(dir.filePath(QStringLiteral("no/such/test.ini")));
    // The missing folders are not created. The write returns false, and FileName still reports the
    // path it was given.
    EXPECT_FALSE(missing.WriteString(QStringLiteral("Misc"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(missing.FileName(), dir.filePath(QStringLiteral("no/such/test.ini")));
}
