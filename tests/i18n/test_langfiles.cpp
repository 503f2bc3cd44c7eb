// The language files shipped in lang/ must load and hold every text the station asks for.
#include "i18n/texttable.h"

#include "fixture.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace vantor;

namespace {

// Reads a file from the source tree's lang folder. If the file cannot be opened it returns an
// empty array, which the first assertion of ExpectWindowsText then reports instead of any later
// step failing obscurely.
QByteArray Shipped(const QString& name)
{
    QFile file(vantor::test::SourceDir() + QStringLiteral("/lang/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Code page 1252 bytes as Windows tools write them: CR LF line ends, no byte
// that the code page leaves unused, and no UTF-8 multi-byte sequence.
void ExpectWindowsText(const QByteArray& bytes)
{
    // ASSERT_FALSE returns from this helper only: ExpectAllLanguages still goes on to write and
    // load the empty file.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (b == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
        }
        EXPECT_FALSE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << "unused byte at " << i;
        // Only CR and LF pass below 0x20, so a tab inside a text fails as well.
        EXPECT_FALSE(b < 0x20 && b != '\r' && b != '\n') << "control byte at " << i;
        // A lead byte in C2..F4 followed by a continuation byte in 80..BF is how UTF-8 encodes
        // non-ASCII characters. For example, "à" saved as UTF-8 is C3 A0 and is flagged, while the
        // single code page 1252 byte E0 followed by ASCII is not.
        if (b >= 0xC2 && b <= 0xF4 && i + 1 < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            EXPECT_FALSE(next >= 0x80 && next <= 0xBF) << "UTF-8 sequence at byte " << i;
        }
    }
    // Searching with the leading CR LF requires each header to start a line after some earlier
    // line, and the texts header must come after the components header. A missing header gives -1,
    // which fails the checks below.
    const qsizetype components = bytes.indexOf("\r\n[components]\r\n");
    const qsizetype texts = bytes.indexOf("\r\n[sourcestrings]\r\n");
    EXPECT_GE(components, 0);
    EXPECT_GT(texts, components);
}

void ExpectAllLanguages(const QString& file, const QList<int>& numbers)
{
    const QByteArray bytes = Shipped(file);
    ExpectWindowsText(bytes);
    // The loader reads by name from the common folder, so the shipped bytes are copied there
    // unchanged before loading.
    vantor::test::WriteCommonFile(file, bytes);
    // The file is loaded once per language because only the component entries of the loaded
    // language are kept. The text tables of all languages are filled on every load.
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(LanguageCode(language).toStdString());
        TSourceString texts;
        TComponentString components;
        ASSERT_NO_THROW(LoadLanguageFile(language, file, texts, components));
        for (int n : numbers) {
            // ASSERT_LT ends the helper before an index beyond the table could be read.
            ASSERT_LT(n, texts[language].size()) << n;
            EXPECT_FALSE(texts[language][n].isEmpty()) << n;
        }
    }
}

} // namespace

TEST(ShippedLanguageFiles, HoldEveryTextInEveryLanguage)
{
    ExpectAllLanguages(QStringLiteral("language.txt"),
                       {5,   29,  37,  42,  45,  63,  64,  65,  67,  69,  70,  71,  123,
                        130, 131, 169, 173, 202, 258, 259, 260, 261, 262, 263, 264, 265,
                        266, 267, 268, 269, 270, 274, 275, 278, 283, 295, 393, 437});
    ExpectAllLanguages(QStringLiteral("userlanguage.txt"), {15});
}

TEST(ShippedLanguageFiles, KeepDesignWordingAndPlaceholders)
{
    // Only Italian (0) is loaded, yet the loop below reads every language's table: one load fills
    // the text tables of all languages.
    vantor::test::WriteCommonFile(QStringLiteral("language.txt"), Shipped(QStringLiteral("language.txt")));
    TSourceString texts;
    TComponentString components;
    LoadLanguageFile(0, QStringLiteral("language.txt"), texts, components);

    // Italian design texts of the windows: the reverse lookup of captions finds them.
    struct Case
    {
        int Number;
        QString Italian;
    };
    const Case cases[] = {
        {5, QStringLiteral("Utente")},
        {69, QStringLiteral("Download in corso")},
        {131, QStringLiteral("girasole")},
        {173, QStringLiteral("Annulla")},
        {202, QStringLiteral("Password predefinita :")},
        {261, QStringLiteral("Ricerca in corso...")},
        {278, QStringLiteral("Credito")},
        {295, QStringLiteral(
                  "La preghiamo di riportare le procedure che hanno portato al verificarsi dell'errore")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts[0].value(c.Number), c.Italian) << c.Number;

    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(LanguageCode(language).toStdString());
        // Text 131 is a password and must read the same in every language.
        EXPECT_EQ(texts[language].value(131), QStringLiteral("girasole")); // a password, never translated
        // Text 262 must keep its XXX placeholder in every language.
        EXPECT_TRUE(texts[language].value(262).contains(QStringLiteral("XXX")));
        // Texts that get " !", "." or "..." appended carry no closing mark of their own.
        for (int n : {29, 37, 42, 69, 70, 71, 265, 274, 275, 283}) {
            const QString t = texts[language].value(n);
            EXPECT_FALSE(t.endsWith(u'.') || t.endsWith(u'!') || t.endsWith(u'?'))
                << n << " " << t.toStdString();
        }
    }
}
