/*
 * Tests the text table. LoadLanguageFile parses a file from the common folder into one text list
 * per language, plus the component entries of a single language. LanguageIndex and LanguageCode
 * map between codes and indexes. GetText and GetUserText look texts up with an English fallback.
 * SetLanguage, SetUserLanguage and InitTextTable keep the station and customer sets as state
 * shared by every test in the process. Each test therefore writes its file with WriteCommonFile
 * before loading it, and starts from InitTextTable or an explicit SetLanguage so that it does not
 * inherit the sets an earlier test left behind.
 */
#include "i18n/texttable.h"

#include "core/helpers.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace vantor;
using vantor::test::RemoveCommonFile;
using vantor::test::WriteCommonFile;

namespace {

// Every case overwrites this one file, so no case can read entries left over from another.
const QString kFile = QStringLiteral("fixture.txt");

// One expected text: index Number of the table of language Language holds Value.
struct Text
{
    int Language;
    int Number;
    QString Value;
};

// Expected length of one language's table. 0 means that language received no entries at all.
struct Size
{
    int Language;
    qsizetype Length;
};

// Language is the one whose component entries are kept. Components are compared in order and by
// count, so any extra or missing entry fails.
struct ParseCase
{
    const char* Name;
    QByteArray File;
    int Language;
    std::vector<Text> Texts;
    std::vector<Size> Sizes;
    std::vector<TCompData> Components;
};

// Literals with characters such as "é" are decoded from UTF-8 so they compare equal to texts the
// loader decodes from code page 1252 bytes.
QString Q(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(TextTable, ParsesLanguageFiles)
{
    // The cases fix the line format. The dot must sit at index 0..4, so "1234.ita" is read and
    // "12345.ita" is skipped. The text starts five characters after the dot whatever the code's
    // length: in "9.e=corto" the dot is at 1 and the text starts at index 6, giving "rto". Tables
    // grow to the highest number plus one: 1234 gives 1235. Every table is then lengthened to
    // Italian's length, while longer tables are left as they are.
    const ParseCase cases[] = {
        {"no components line: nothing at all",
         "[sourcestrings]\r\n1.ita=uno\r\n2.eng=two\r\n",
         0,
         {},
         {{0, 0}, {1, 0}, {5, 0}},
         {}},
        {"section lines with blanks and any case",
         "junk.eng=x\r\n  [Components] \t\r\nfrm.caption.eng=Title\r\n [SOURCESTRINGS]  \r\n2.eng=two\r\n",
         1,
         {{1, 2, Q("two")}},
         {{0, 0}, {1, 3}},
         {{Q("frm.caption"), Q("Title")}}},
        {"lines before the components line are ignored",
         "5.ita=prima\r\nfrm.a.caption.ita=x\r\n[components]\r\n[sourcestrings]\r\n6.ita=dopo\r\n",
         0,
         {{0, 5, Q("")}, {0, 6, Q("dopo")}},
         {{0, 7}},
         {}},
        {"unknown code counts as Italian, known codes ignore case",
         "[components]\r\n[sourcestrings]\r\n7.xyz=Prova\r\n8.ENG=Eight\r\n9.e=corto\r\n",
         0,
         {{0, 7, Q("Prova")}, {1, 8, Q("Eight")}, {0, 9, Q("rto")}},
         {},
         {}},
        {"dot beyond position 5 or missing: line skipped",
         "[components]\r\n[sourcestrings]\r\n12345.ita=x\r\nNote: a.b\r\n\r\n[other]\r\n1234.ita=max\r\n",
         0,
         {{0, 1234, Q("max")}},
         {{0, 1235}},
         {}},
        {"text starts five characters after the dot, trimmed, '=' unchecked",
         "[components]\r\n[sourcestrings]\r\n3.eng =x\r\n4.eng:  spaced \t\r\n5.ita=a=b\r\n6.ita\r\n",
         0,
         {{1, 3, Q("=x")}, {1, 4, Q("spaced")}, {0, 5, Q("a=b")}, {0, 6, Q("")}},
         {{0, 7}, {1, 7}},
         {}},
        {"later line overwrites, tables lengthened to Italian's length, longer tables kept",
         "[components]\r\n[sourcestrings]\r\n299.ita=last\r\n9.eng=old\r\n9.eng=new\r\n399.ger=long\r\n",
         1,
         {{1, 9, Q("new")}, {1, 299, Q("")}, {4, 399, Q("long")}},
         {{0, 300}, {1, 300}, {2, 300}, {3, 300}, {4, 400}, {5, 300}},
         {}},
        {"CR, LF and CR LF line ends",
         "[components]\rfrm.a.caption.eng=A\nfrm.b.caption.eng=B\r\n[sourcestrings]\r1.eng=one\n2.eng="
         "two\r\n3.eng=three",
         1,
         {{1, 1, Q("one")}, {1, 2, Q("two")}, {1, 3, Q("three")}},
         {},
         {{Q("frm.a.caption"), Q("A")}, {Q("frm.b.caption"), Q("B")}}},
        {"code page 1252 bytes",
         "[components]\r\nfrm.caption.ita=Citt\xE0\r\n[sourcestrings]\r\n1.ita=Perch\xE9 \x80\r\n",
         0,
         {{0, 1, Q("Perché €")}},
         {},
         {{Q("frm.caption"), Q("Città")}}},
        {"component entry of the loaded language, trimmed, name lower-cased",
         "[components]\r\nfrmVerificaOperatore.btAnnulla.Caption.ENG= Cancel \r\n"
         "frmVerificaOperatore.btAnnulla.Caption.ger=Abbrechen\r\n\r\nno entry here\r\n"
         "frmX.lb.Hint.eng=a.eng=b\r\n[sourcestrings]\r\n",
         1,
         {},
         {},
         {{Q("frmverificaoperatore.btannulla.caption"), Q("Cancel")}, {Q("frmx.lb.hint"), Q("a.eng=b")}}},
        {"component entry of another language is skipped",
         "[components]\r\nfrmVerificaOperatore.btAnnulla.Caption.ENG= Cancel \r\n[sourcestrings]\r\n",
         4,
         {},
         {},
         {}},
        {"no sourcestrings line: components run to the end, no texts",
         "[components]\r\nfrm.caption.eng=T\r\n1.eng=one\r\n",
         1,
         {},
         {{0, 0}, {1, 0}},
         {{Q("frm.caption"), Q("T")}, {Q("1"), Q("one")}}},
        {"headers in the text section are not recognised",
         "[components]\r\n[sourcestrings]\r\n1.eng=one\r\n[components]\r\n2.eng=two\r\n",
         1,
         {{1, 1, Q("one")}, {1, 2, Q("two")}},
         {{1, 3}},
         {}},
        {"negative text number is skipped",
         "[components]\r\n[sourcestrings]\r\n-3.ita=neg\r\n-0.eng=zero\r\n2.ita=due\r\n",
         0,
         {{0, 0, Q("")}, {0, 2, Q("due")}, {1, 0, Q("zero")}},
         {{0, 3}, {1, 3}},
         {}},
    };
    // Each case writes its file, loads it into fresh empty containers, then checks texts, table
    // sizes and components.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteCommonFile(kFile, c.File);
        TSourceString texts;
        TComponentString components;
        // ASSERT_NO_THROW skips the checks of a case whose load threw. The loop still goes on to
        // the next case.
        ASSERT_NO_THROW(LoadLanguageFile(c.Language, kFile, texts, components));
        for (const Text& t : c.Texts) {
            // Checking the size first means a table that is too short fails here instead of
            // indexing out of range.
            ASSERT_LT(t.Number, texts[t.Language].size()) << t.Language << "/" << t.Number;
            EXPECT_EQ(texts[t.Language][t.Number], t.Value) << t.Language << "/" << t.Number;
        }
        for (const Size& s : c.Sizes)
            EXPECT_EQ(texts[s.Language].size(), s.Length) << "table " << s.Language;
        // The count is compared before the loop, so reading by index below never goes past either
        // list.
        ASSERT_EQ(components.size(), qsizetype(c.Components.size()));
        for (size_t i = 0; i < c.Components.size(); ++i) {
            EXPECT_EQ(components[i].Name, c.Components[i].Name);
            EXPECT_EQ(components[i].Value, c.Components[i].Value);
        }
    }
}

// A text number that is not decimal digits throws runtime_error naming the file and stops the
// parse. Lines read earlier stay: 300.ita makes Italian 301 long, 2.eng makes English 3 long, and
// 4.ita after the bad line is never read. English is not lengthened to 301 because that step only
// follows a complete parse.
TEST(TextTable, BadTextNumberAbortsKeepingEarlierLines)
{
    struct Case
    {
        const char* Name;
        QByteArray BadLine;
    };
    const Case cases[] = {
        {"letters", "ab.ita=x"}, {"starts with a dot", ".ita=x"},    {"sign only", "-.ita=x"},
        {"hex", "$1F.ita=x"},    {"digits and letters", "1a.eng=x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteCommonFile(kFile,
                        "[components]\r\nfrm.caption.eng=T\r\n[sourcestrings]\r\n300.ita=a\r\n2.eng=b\r\n" +
                            c.BadLine + "\r\n4.ita=after\r\n");
        TSourceString texts;
        TComponentString components;
        try {
            LoadLanguageFile(1, kFile, texts, components);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message must name the file, so a broken line can be traced to its file.
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(kFile)) << e.what();
        }
        EXPECT_EQ(texts[0].size(), 301);
        EXPECT_EQ(texts[0][300], QStringLiteral("a"));
        EXPECT_EQ(texts[0][4], QString());
        EXPECT_EQ(texts[1].size(), 3); // not lengthened
        EXPECT_EQ(texts[2].size(), 0);
        EXPECT_EQ(components.size(), 1);
    }
}

// Both containers hold entries before the call. A missing file must clear them as well as throw,
// so a caller never keeps texts from an earlier load.
TEST(TextTable, MissingFileEmptiesTheSetAndNamesFileAndFolder)
{
    RemoveCommonFile(QStringLiteral("absent.txt"));
    TSourceString texts;
    texts[0] = QStringList{QStringLiteral("old")};
    texts[3] = QStringList{QStringLiteral("old"), QStringLiteral("old")};
    TComponentString components{{QStringLiteral("a.b"), QStringLiteral("c")}};
    try {
        LoadLanguageFile(0, QStringLiteral("absent.txt"), texts, components);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromStdString(e.what());
        EXPECT_TRUE(message.contains(QStringLiteral("absent.txt"))) << e.what();
        // The folder is compared in native separator form, as the message is expected to show it.
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(ProductCommonFolder()))) << e.what();
    }
    for (const QStringList& table : texts)
        EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(components.isEmpty());
}

// Only the six three-letter codes map, in any letter case. Empty, shorter, padded or longer codes
// all give 0, so Italian is the default. LanguageCode maps any index outside 0..5 back to "ita".
TEST(TextTable, LanguageCodesAndIndexes)
{
    struct Case
    {
        QString Code;
        int Index;
    };
    const Case cases[] = {
        {QStringLiteral("ita"), 0},
        {QStringLiteral("ENG"), 1},
        {QStringLiteral("Fre"), 2},
        {QStringLiteral("spa"), 3},
        {QStringLiteral("gEr"), 4},
        {QStringLiteral("POR"), 5},
        {QString(), 0},
        {QStringLiteral("it"), 0},
        {QStringLiteral("eng "), 0},
        {QStringLiteral("english"), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIndex(c.Code), c.Index) << c.Code.toStdString();
    // Code and index must round-trip for every language.
    for (int i = 0; i < kLanguageCount; ++i)
        EXPECT_EQ(LanguageIndex(LanguageCode(i)), i);
    EXPECT_EQ(LanguageCode(-1), QStringLiteral("ita"));
    EXPECT_EQ(LanguageCode(6), QStringLiteral("ita"));
}

namespace {

// Italian has 4 entries, English 9, so French stays shorter than English.
const QByteArray kLookupFile = "[components]\r\n"
                               "frm.caption.ita=Titolo\r\nfrm.caption.fre=Titre\r\nfrm.caption.eng=Title\r\n"
                               "[sourcestrings]\r\n"
                               "1.ita=uno\r\n1.eng=one\r\n1.fre=un\r\n"
                               "2.ita=due\r\n2.eng=two\r\n"
                               "3.ita=tre\r\n3.fre=\r\n"
                               "4.eng=four\r\n"
                               "8.eng=eight\r\n";

} // namespace

// GetText returns the entry of the set's own language when it is not empty, otherwise the English
// one. Italian is never a fallback for other languages, and a number outside the tables or a
// negative one gives an empty string.
TEST(TextTable, LookupFallsBackToEnglishOnly)
{
    struct Case
    {
        int Language;
        int Number;
        QString Expected;
    };
    // In kLookupFile Italian has entries up to 3, so it is 4 long; French, lengthened to it, is
    // also 4 long; English is 9 long. So {2, 8} lies beyond French but inside English and yields
    // "eight", while {2, 10} is beyond both and gives an empty string.
    const Case cases[] = {
        {2, 1, QStringLiteral("un")},    // own entry
        {2, 2, QStringLiteral("two")},   // own entry empty
        {2, 3, QString()},               // own and English empty: Italian is not used
        {2, 8, QStringLiteral("eight")}, // beyond the French table, inside the English one
        {0, 4, QStringLiteral("four")},  // Italian missing comes from English too
        {0, 3, QStringLiteral("tre")},
        {1, 3, QString()},
        {4, 1, QStringLiteral("one")},
        {2, 10, QString()},
        {0, 5000, QString()},
        {2, -1, QString()},
        {0, -7, QString()},
    };
    // Both files are the same, so the station and customer lookups must give the same expected
    // value.
    WriteCommonFile(QStringLiteral("language.txt"), kLookupFile);
    WriteCommonFile(QStringLiteral("userlanguage.txt"), kLookupFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Language << "/" << c.Number);
        // InitTextTable returns an empty message when both files load, and leaves the station set
        // empty, as the next line checks.
        ASSERT_TRUE(InitTextTable().isEmpty());
        EXPECT_EQ(GetText(1), QString()); // station set empty until SetLanguage
        SetLanguage(c.Language);
        EXPECT_EQ(GetText(c.Number), c.Expected);
        SetUserLanguage(c.Language);
        // The station is moved to a different language so the check below shows that GetUserText
        // still uses the customer set.
        SetLanguage(c.Language == 1 ? 0 : 1); // the customer set does not follow the station
        EXPECT_EQ(GetUserText(c.Number), c.Expected);
    }
}

// SetLanguage reloads language.txt for the station set and sets the message box words and
// EmptyViewText. The message box words come without file entries: Spanish "Sí" is nowhere in the
// file. Languages 9 and -2 end up as 0. Spanish and Portuguese get no component because the file
// has none for them. Their EmptyViewText, text 169, falls back to English.
TEST(TextTable, SetLanguageLoadsStationSetAndBuiltInTexts)
{
    WriteCommonFile(QStringLiteral("language.txt"),
                    kLookupFile + "169.ita=<Nessun dato>\r\n169.eng=<No data>\r\n");
    InitTextTable();

    struct Case
    {
        int Language;
        int Expected;
        QString Yes;
        QString No;
        QString Information;
        QString Components;
        QString EmptyView;
    };
    const Case cases[] = {
        {0, 0, Q("Si"), Q("No"), Q("Informazione"), Q("Titolo"), Q("<Nessun dato>")},
        {1, 1, Q("Yes"), Q("No"), Q("Information"), Q("Title"), Q("<No data>")},
        {2, 2, Q("Oui"), Q("Non"), Q("Information"), Q("Titre"), Q("<No data>")},
        {3, 3, Q("Sí"), Q("No"), Q("Información"), QString(), Q("<No data>")},
        {5, 5, Q("Sim"), Q("Não"), Q("Informação"), QString(), Q("<No data>")},
        {9, 0, Q("Si"), Q("No"), Q("Informazione"), Q("Titolo"), Q("<Nessun dato>")},
        {-2, 0, Q("Si"), Q("No"), Q("Informazione"), Q("Titolo"), Q("<Nessun dato>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Language);
        SetLanguage(c.Language);
        EXPECT_EQ(StationLanguage(), c.Expected);
        const TMessageBoxTexts m = MessageBoxTexts();
        EXPECT_EQ(m.Yes, c.Yes);
        EXPECT_EQ(m.No, c.No);
        EXPECT_EQ(m.Information, c.Information);
        EXPECT_EQ(EmptyViewText(), c.EmptyView);
        if (c.Components.isEmpty()) {
            EXPECT_TRUE(StationComponents().isEmpty());
        } else {
            ASSERT_EQ(StationComponents().size(), 1);
            EXPECT_EQ(StationComponents()[0].Value, c.Components);
        }
        // Italian's entry 169 makes the Italian table 170 long, whatever language is loaded.
        EXPECT_EQ(StationTexts()[0].size(), 170);
    }

    // The file is read anew every time.
    WriteCommonFile(QStringLiteral("language.txt"), "[components]\r\n[sourcestrings]\r\n1.ita=nuovo\r\n");
    // The new file has no text 169, so EmptyViewText becomes empty. This shows it is taken from
    // each fresh load.
    SetLanguage(0);
    EXPECT_EQ(GetText(1), QStringLiteral("nuovo"));
    EXPECT_EQ(EmptyViewText(), QString());

    // A file that cannot be opened leaves an empty station set behind.
    RemoveCommonFile(QStringLiteral("language.txt"));
    // The language is stored before the load fails, so StationLanguage reports 1 while the set is
    // empty.
    EXPECT_THROW(SetLanguage(1), std::runtime_error);
    EXPECT_EQ(StationLanguage(), 1);
    EXPECT_EQ(GetText(1), QString());
}

namespace {

// A customer file holding only text 15, in Italian and English.
QByteArray UserFile(const char* ita, const char* eng)
{
    return QByteArray("[components]\r\n[sourcestrings]\r\n15.ita=") + ita + "\r\n15.eng=" + eng + "\r\n";
}

} // namespace

// SetUserLanguage maps the index first (out of range gives 0) and reloads the customer file only
// when the result differs from the current customer language. After such a load, EmptyViewText
// follows the customer's text 15. A file rewritten between steps is seen only at the next real
// change: "vuoto 3" appears only when German switches back to Italian.
TEST(TextTable, SetUserLanguageReloadsOnlyOnChange)
{
    const QString file = QStringLiteral("userlanguage.txt");
    WriteCommonFile(file, UserFile("vuoto 1", "empty 1"));
    ASSERT_EQ(InitTextTable(), QString());
    const QString before = EmptyViewText();
    EXPECT_EQ(UserLanguage(), 0);
    EXPECT_EQ(GetUserText(15), QStringLiteral("vuoto 1"));

    struct Step
    {
        int Language;
        const char* NewFileIta; // written before the call; nullptr keeps the file
        int ExpectedLanguage;
        QString ExpectedText;
        QString ExpectedEmptyView;
    };
    // The first step rewrites the file to "vuoto 2", but Italian is already current, so
    // GetUserText keeps "vuoto 1" and EmptyViewText stays at `before`.
    const Step steps[] = {
        {0, "vuoto 2", 0, Q("vuoto 1"), before},       // same language after start: nothing happens
        {1, nullptr, 1, Q("empty 1"), Q("empty 1")},   // new language: file loaded
        {0, nullptr, 0, Q("vuoto 2"), Q("vuoto 2")},   // back to Italian: loaded again
        {0, "vuoto 3", 0, Q("vuoto 2"), Q("vuoto 2")}, // unchanged: no reload
        {7, nullptr, 0, Q("vuoto 2"), Q("vuoto 2")},   // out of range means Italian: unchanged
        {4, nullptr, 4, Q("empty 1"), Q("empty 1")},   // German missing: English
        {-1, nullptr, 0, Q("vuoto 3"), Q("vuoto 3")},  // out of range from German: Italian reloaded
        {1000, "vuoto 4", 0, Q("vuoto 3"), Q("vuoto 3")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "language " << s.Language);
        if (s.NewFileIta)
            WriteCommonFile(file, UserFile(s.NewFileIta, "empty 1"));
        SetUserLanguage(s.Language);
        EXPECT_EQ(UserLanguage(), s.ExpectedLanguage);
        EXPECT_EQ(GetUserText(15), s.ExpectedText);
        EXPECT_EQ(EmptyViewText(), s.ExpectedEmptyView);
    }
}

// A missing customer file does not make InitTextTable throw. It returns a message naming the file
// and folder, resets the customer language to 0 and empties both sets.
TEST(TextTable, StartWithoutCustomerFileGoesOnAndSaysWhy)
{
    WriteCommonFile(QStringLiteral("language.txt"), kLookupFile);
    WriteCommonFile(QStringLiteral("userlanguage.txt"), UserFile("vuoto", "empty"));
    InitTextTable();
    SetLanguage(1);
    SetUserLanguage(1);
    ASSERT_EQ(GetText(1), QStringLiteral("one"));

    RemoveCommonFile(QStringLiteral("userlanguage.txt"));
    QString message;
    ASSERT_NO_THROW(message = InitTextTable());
    EXPECT_TRUE(message.contains(QStringLiteral("userlanguage.txt"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(ProductCommonFolder()))) << message.toStdString();
    EXPECT_EQ(UserLanguage(), 0);
    EXPECT_EQ(GetUserText(15), QString());
    EXPECT_EQ(GetText(1), QString()); // both sets emptied

    // A customer in another language later still sees the missing file as an error.
    EXPECT_THROW(SetUserLanguage(2), std::runtime_error);
    EXPECT_EQ(GetUserText(15), QString());
}
