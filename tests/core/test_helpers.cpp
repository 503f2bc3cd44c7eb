/*
 * Tests the small shared helpers: version texts, file names taken from paths and URLs, text in
 * parentheses, word replacement, money in the current locale, palette highlighting of edit
 * widgets, data folders on XDG locations, host look-ups and the computer name. Most tests run a
 * table of cases and stream the row's key into the failure message, so a failing row names itself.
 * LocaleGuard changes the default locale for one scope and then sets Italian back, so the tests
 * that depend on the locale do not leak into each other.
 */
#include "core/helpers.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace vantor;

namespace {

// Sets the default locale for one test and puts the Italian default of the test main back.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    // Sets Italian/Italy back rather than the locale that was in force before, so the guard relies
    // on the test main's default, and nested guards do not bring back an outer one.
    ~LocaleGuard() { QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy)); }
};

} // namespace

TEST(Helpers, VersionTexts)
{
    struct Case
    {
        int version;
        const char* text;
    };
    // The version is hundreds, a point, then the remainder. 401 gives 4.01 and 410 gives 4.10,
    // with two digits. A remainder of zero gives one digit: 400 gives 4.0 and 1000 gives 10.0.
    // Below 100 the whole part is 0, so 50 gives 0.50.
    const Case cases[] = {
        {401, "4.01"}, {400, "4.0"}, {1000, "10.0"}, {1005, "10.05"},
        {410, "4.10"}, {50, "0.50"}, {100, "1.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionText(c.version), QString::fromLatin1(c.text)) << c.version;
    EXPECT_EQ(ProgramVersionText(), QStringLiteral("4.01"));
}

TEST(Helpers, VersionTextIgnoresTheLocale)
{
    // German uses a comma as the decimal mark, so getting "4.01" with a point shows the text is
    // built without the locale.
    const LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(VersionText(401), QStringLiteral("4.01"));
}

TEST(Helpers, VersionFromFileName)
{
    struct Case
    {
        const char* name;
        const char* version;
    };
    // The digits in the last path part are turned into a version just as VersionText does. A
    // folder prefix and a suffix such as .tar.gz make no difference, so a/Setup402.exe gives 4.02.
    const Case cases[] = {
        {"Setup401.exe", "4.01"}, {"Setup400.exe", "4.0"}, {"Setup410.exe", "4.10"},
        {"Setup100.exe", "1.0"},  {"401.tar.gz", "4.01"},  {"a/Setup402.exe", "4.02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionFromFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.version)) << c.name;
}

TEST(Helpers, FileNameFromUrl)
{
    struct Case
    {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"a/b\\c.exe", "c.exe"},
        {"c.exe", "c.exe"},
        {"http://example.invalid/updates/Setup401.exe", "Setup401.exe"},
        {"http://example.invalid/updates/", ""},
        {"C:\\Temp\\Setup401.exe", "Setup401.exe"},
        {"a\\b/c.exe", "c.exe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileNameFromUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.name)) << c.url;
}

TEST(Helpers, TextInParentheses)
{
    struct Case
    {
        const char* text;
        const char* inside;
    };
    // Without any parenthesis the whole text comes back trimmed. With a proper pair, the inside of
    // the first pair is returned, as the last row shows. The one-sided rows follow the position
    // rules noted beside them.
    const Case cases[] = {
        {"Printer (\\\\PC07)", "\\\\PC07"},
        {"  no parentheses \t", "no parentheses"},
        {"abc)def", "abc"}, // only ")": the characters before it
        {"x(abc", ""},      // only "(" at position 2 or later
        {"(abc", "(abc"},   // only "(" at position 1: a + b = 1
        {"a)b(c", ""},      // ")" before "("
        {"()", ""},
        {" (HP LaserJet) ", "HP LaserJet"},
        {"a(b)c(d)", "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextInParentheses(QString::fromLatin1(c.text)), QString::fromLatin1(c.inside)) << c.text;
}

TEST(Helpers, ReplaceText)
{
    struct Case
    {
        const char* word;
        const char* replacement;
        const char* text;
        const char* result;
    };
    // Matching ignores case, so xxx and B are replaced too. Scanning goes on after the inserted
    // text. Tracing aaaa with aa replaced by a: the match at 0 gives a + aa, the scan resumes at
    // 1, and that match gives aa, not a.
    const Case cases[] = {
        // The replacement holds the word itself: replaced once, and the loop ends.
        {"XXX", "\"xxxPC\"", "Searching XXX ...", "Searching \"xxxPC\" ..."},
        {"XXX", "\"PCXXX\"", "XXX and xxx", "\"PCXXX\" and \"PCXXX\""},
        {"\\\\", "", "\\\\PC07", "PC07"},
        {"abc", "ABC", "abc Abc", "abc Abc"}, // equal in upper case: untouched
        {"b", "-", "aBcb", "a-c-"},
        {"z", "y", "abc", "abc"},
        {"aa", "a", "aaaa", "aa"}, // left to right, no re-scan of what was inserted
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        ReplaceText(QString::fromLatin1(c.word), QString::fromLatin1(c.replacement), text);
        EXPECT_EQ(text, QString::fromLatin1(c.result)) << c.text;
    }
}

TEST(Helpers, FormatMoneyFollowsTheLocale)
{
    struct Case
    {
        QLocale locale;
        double amount;
        QString text;
    };
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    const QLocale english(QLocale::English, QLocale::UnitedKingdom);
    // Amounts get two decimals, rounded, with the locale's grouping and decimal marks. 999.999
    // rounds up to 1,000.00. -0.001 rounds to zero and loses its minus sign.
    const Case cases[] = {
        {italian, 0.0, QStringLiteral("0,00")},
        {italian, 2.5, QStringLiteral("2,50")},
        {italian, 1234567.891, QStringLiteral("1.234.567,89")},
        {italian, -1234.5, QStringLiteral("-1.234,50")},
        {italian, -0.001, QStringLiteral("0,00")},
        {english, 1234567.891, QStringLiteral("1,234,567.89")},
        {english, -1234.5, QStringLiteral("-1,234.50")},
        {english, 999.999, QStringLiteral("1,000.00")},
        // Fifteen significant digits, then two decimals.
        {english, 12345678901234.567, QStringLiteral("12,345,678,901,234.60")},
    };
    for (const Case& c : cases) {
        // The guard lives inside the loop body, so each amount is formatted under its own locale,
        // and Italian is set back before the next row.
        const LocaleGuard guard(c.locale);
        EXPECT_EQ(FormatMoney(c.amount), c.text) << c.amount << " " << c.locale.name().toStdString();
    }
}

TEST(Helpers, CurrencySymbolFollowsTheLocale)
{
    {
        const LocaleGuard guard(QLocale(QLocale::Italian, QLocale::Italy));
        // The symbol follows the default locale: the euro sign for Italy and the pound sign for
        // the United Kingdom.
        EXPECT_EQ(CurrencySymbol(), QStringLiteral("\u20AC"));
    }
    {
        const LocaleGuard guard(QLocale(QLocale::English, QLocale::UnitedKingdom));
        EXPECT_EQ(CurrencySymbol(), QStringLiteral("\u00A3"));
    }
}

TEST(Helpers, WindowsVersionCodeTable)
{
    struct Case
    {
        int platform;
        int major;
        int minor;
        const char* csd;
        int code;
    };
    // Under the 9x platform, versions 4.0, 4.10 and 4.90 give 0, 1 and 3. 4.10 gives 2 only when
    // the service text is exactly " A ", with both blanks. Under NT, 3.51 and 4.0 both give 4, 5.0
    // gives 5, 5.1 gives 6 and 6.0 gives 7, whatever the service text. Any other pair, or an
    // unknown platform number, gives -1.
    const Case cases[] = {
        {kPlatformWin32Windows, 4, 0, "", 0},
        {kPlatformWin32Windows, 4, 10, "", 1},
        {kPlatformWin32Windows, 4, 10, " A ", 2},
        {kPlatformWin32Windows, 4, 10, "A", 1},
        {kPlatformWin32Windows, 4, 10, " B", 1},
        {kPlatformWin32Windows, 4, 90, "", 3},
        {kPlatformWin32Windows, 4, 3, "", -1},
        {kPlatformWin32Windows, 5, 0, "", -1},
        {kPlatformWin32NT, 3, 51, "", 4},
        {kPlatformWin32NT, 4, 0, "Service Pack 6", 4},
        {kPlatformWin32NT, 5, 0, "", 5},
        {kPlatformWin32NT, 5, 1, "Service Pack 3", 6},
        {kPlatformWin32NT, 5, 2, "", -1},
        {kPlatformWin32NT, 6, 0, "", 7},
        {kPlatformWin32NT, 6, 1, "", -1},
        {kPlatformWin32NT, 10, 0, "", -1},
        {0, 4, 0, "", -1},
        {3, 6, 0, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsVersionCodeFor(c.platform, c.major, c.minor, c.csd), c.code)
            << c.platform << " " << c.major << "." << c.minor << " '" << c.csd << "'";
#ifndef _WIN32
    // Off Windows there is no system version to read, so the code is -1.
    EXPECT_EQ(WindowsVersionCode(), -1);
#endif
}

TEST(Helpers, HighlightRules)
{
    // The focus colour is the fixed light yellow 0xFFFFCC. The ASSERT makes sure the palette's
    // normal base colour differs from it, otherwise a highlight could not be seen.
    const QColor focus(0xFF, 0xFF, 0xCC);
    const QColor normal = QApplication::palette().color(QPalette::Base);
    ASSERT_NE(normal, focus);

    struct Case
    {
        const char* what;
        std::function<QWidget*()> make;
        bool highlighted;    // by HighlightEdit
        bool anyHighlighted; // by HighlightAnyEdit
    };
    // HighlightEdit passes over line edits that hide their text in either password mode, while
    // HighlightAnyEdit colours them too. Buttons, labels and check boxes are left alone by both.
    const Case cases[] = {
        {"line edit", [] { return new QLineEdit; }, true, true},
        {"password edit",
         [] {
             auto* e = new QLineEdit;
             e->setEchoMode(QLineEdit::Password);
             return e;
         },
         false, true},
        {"password shown while typing",
         [] {
             auto* e = new QLineEdit;
             e->setEchoMode(QLineEdit::PasswordEchoOnEdit);
             return e;
         },
         false, true},
        {"editable combo",
         [] {
             auto* c = new QComboBox;
             c->setEditable(true);
             return c;
         },
         true, true},
        {"drop-down list", [] { return new QComboBox; }, true, true},
        {"spin box", [] { return new QSpinBox; }, true, true},
        {"button", [] { return new QPushButton; }, false, false},
        {"label", [] { return new QLabel; }, false, false},
        {"check box", [] { return new QCheckBox; }, false, false},
    };
    for (const Case& c : cases) {
        for (const bool any : {false, true}) {
            // Each pass builds a fresh widget, so a palette change from the first call cannot
            // carry into the second.
            std::unique_ptr<QWidget> w(c.make());
            w->show();
            const QColor before = w->palette().color(QPalette::Base);
            any ? HighlightAnyEdit(w.get()) : HighlightEdit(w.get());
            const bool expected = any ? c.anyHighlighted : c.highlighted;
            EXPECT_EQ(w->palette().color(QPalette::Base), expected ? focus : before)
                << c.what << (any ? " (any)" : "");
            // Unhighlighting must put back exactly the colour seen before, whether or not the
            // widget was highlighted.
            UnhighlightEdit(w.get());
            EXPECT_EQ(w->palette().color(QPalette::Base), before) << c.what << " after unhighlight";
        }
    }
    // Null widgets must be accepted by both calls without a crash.
    HighlightEdit(nullptr);
    UnhighlightEdit(nullptr);
}

TEST(Helpers, DropDownListShowsTheFocusColour)
{
    // A list that cannot be typed into paints its face with the button colour.
    QComboBox list;
    const QColor before = list.palette().color(QPalette::Button);
    HighlightEdit(&list);
    // The Button role gets the same light yellow.
    EXPECT_EQ(list.palette().color(QPalette::Button), QColor(0xFF, 0xFF, 0xCC));
    UnhighlightEdit(&list);
    EXPECT_EQ(list.palette().color(QPalette::Button), before);
}

TEST(Helpers, FoldersMapToXdgLocations)
{
    // The expected paths sit under test::TestRoot(): config, local share and Documents under its
    // home folder, and its shared folder for common data.
    const QString root = test::TestRoot();
    struct Case
    {
        const char* what;
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {"app data", AppDataFolder(), root + QStringLiteral("/home/.config")},
        {"local app data", LocalAppDataFolder(), root + QStringLiteral("/home/.local/share")},
        {"common app data", CommonAppDataFolder(), root + QStringLiteral("/shared")},
        {"company app data", CompanyAppDataFolder(), root + QStringLiteral("/home/.config/Zavorin")},
        {"company local", CompanyLocalFolder(), root + QStringLiteral("/home/.local/share/Zavorin")},
        {"company common", CompanyCommonFolder(), root + QStringLiteral("/shared/Zavorin")},
        {"company documents", CompanyDocumentsFolder(), root + QStringLiteral("/home/Documents/Zavorin")},
        {"product app data", ProductAppDataFolder(),
         root + QStringLiteral("/home/.config/Zavorin/Zavorin Vantor")},
        {"product common", ProductCommonFolder(), root + QStringLiteral("/shared/Zavorin/Zavorin Vantor")},
    };
    // cleanPath removes doubled separators, so only the folder itself is compared. The second
    // check requires that no trailing slash is returned.
    for (const Case& c : cases) {
        EXPECT_EQ(QDir::cleanPath(c.path), QDir::cleanPath(c.expected)) << c.what;
        EXPECT_FALSE(c.path.endsWith(QLatin1Char('/'))) << c.what;
    }
}

TEST(Helpers, CommonFolderFallsBackWithoutSystemDataFolders)
{
    // The variable is saved and put back around the one call, so later tests see the original
    // list.
    const QByteArray saved = qgetenv("XDG_DATA_DIRS");
    // An empty list means the XDG default, /usr/local/share first.
    qputenv("XDG_DATA_DIRS", QByteArray());
    const QString common = CommonAppDataFolder();
    qputenv("XDG_DATA_DIRS", saved);
    // A station installed on this machine puts its folder under /usr/share.
    const bool installed = QDir(QStringLiteral("/usr/share/Zavorin/Zavorin Vantor")).exists() &&
                           !QDir(QStringLiteral("/usr/local/share/Zavorin/Zavorin Vantor")).exists();
    EXPECT_EQ(common, installed ? QStringLiteral("/usr/share") : QStringLiteral("/usr/local/share"));
}

TEST(Helpers, CreateDataFoldersMakesTheCompanyFolders)
{
    CreateDataFolders();
    for (const QString& folder : {CompanyAppDataFolder(), CompanyLocalFolder(), CompanyDocumentsFolder()})
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    CreateDataFolders(); // existing folders are fine
}

TEST(Helpers, CreateDataFoldersNamesTheFolderItCannotCreate)
{
    // A plain file where the documents folder should go.
    const QString documents = CompanyDocumentsFolder();
    // Removes any folder an earlier test made, so the plain file can take its name.
    QDir(documents).removeRecursively();
    QFile blocker(documents);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // CreateDataFolders must throw std::runtime_error whose text names the blocked folder.
    // Returning normally counts as a failure.
    try {
        CreateDataFolders();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(documents)) << e.what();
    }
    // Removes the blocking file so later runs can create the folder again.
    QFile::remove(documents);
}

TEST(Helpers, HostLookUps)
{
    struct Case
    {
        const char* host;
        const char* ip;
    };
    // An address given as text comes back unchanged. A name that does not resolve and an empty
    // name both give an empty text.
    const Case cases[] = {
        {"localhost", "127.0.0.1"},
        {"127.0.0.7", "127.0.0.7"},
        {"no-such-station.invalid", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostToIP(QString::fromLatin1(c.host)), QString::fromLatin1(c.ip)) << c.host;

    // Reverse look-up of the loopback address only needs to give some name, since the name depends
    // on the machine.
    EXPECT_FALSE(IPToHost(QStringLiteral("127.0.0.1")).isEmpty());
    EXPECT_EQ(IPToHost(QStringLiteral("not an address")), QString());
    EXPECT_EQ(IPToHost(QString()), QString());
}

TEST(Helpers, ComputerNameIsShort)
{
    // The computer name must be non-empty, at most 15 characters and without a dotted domain part.
    const QString name = GetLocalComputerName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    EXPECT_FALSE(name.contains(QLatin1Char('.')));
}
