/*
 * Tests the station settings object TGettConfig and the folder functions it relies on. The fixture
 * points XDG_CONFIG_HOME at a new temporary folder for each test, so every per-user path starts
 * empty, and writes a small language file once for the suite. TGettConfig reads its values from an
 * INI file in that folder when built and on Load. Save writes them back and then records the
 * autostart choice in the registry it was given, here an in-memory fake that counts writes.
 */
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/registry.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "i18n/texttable.h"
#ifndef _WIN32
#include "core/settings_linux.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace vantor;

namespace {

// Each test gets an empty per-user configuration folder and a small station language file.
class SettingsTest : public ::testing::Test
{
protected:
    // Runs once before the suite, so the language file lands in the common folder of the
    // environment the suite starts with; string 5 has an ita and an eng text, which tell the
    // active language apart.
    static void SetUpTestSuite()
    {
        QDir().mkpath(ProductCommonFolder());
        QFile f(ProductCommonFolder() + QStringLiteral("/language.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[components]\r\n[sourcestrings]\r\n5.ita=Utente\r\n5.eng=User\r\n");
    }

    void SetUp() override
    {
        saved = qgetenv("XDG_CONFIG_HOME");
        // Set before the test asks for any folder, since the per-user paths follow this variable:
        // SettingsFileName is expected under configHome.
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved); }

    static QString FilePath()
    {
        // Built from ProductAppDataFolder rather than from SettingsFileName, so preparing a file
        // does not depend on the function being tested.
        return ProductAppDataFolder() + QStringLiteral("/Vantor Coins/VantorCoins.ini");
    }
    static void WriteFile(const QByteArray& bytes)
    {
        QDir().mkpath(ProductAppDataFolder() + QStringLiteral("/Vantor Coins"));
        QFile f(FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString RunValueData(TMemoryRegistry& reg)
    {
        return reg.RegReadString(RegHive::CurrentUser, kRunKey, kRunValueName)
            .value_or(QStringLiteral("<none>"));
    }

    QTemporaryDir configHome;
    QByteArray saved;
    TMemoryRegistry registry;
};

} // namespace

TEST_F(SettingsTest, FolderAndFileName)
{
    // Nothing exists yet under the configuration folder: the parents are made too.
    ASSERT_FALSE(QDir(CompanyAppDataFolder()).exists());
    // The settings file sits three folder levels below XDG_CONFIG_HOME, and after the calls the
    // folder exists, parents included.
    EXPECT_EQ(SettingsFileName(),
              configHome.path() + QStringLiteral("/Zavorin/Zavorin Vantor/Vantor Coins/VantorCoins.ini"));
    EXPECT_TRUE(QDir(SettingsFolder()).exists());
    EXPECT_EQ(SettingsFolder(), configHome.path() + QStringLiteral("/Zavorin/Zavorin Vantor/Vantor Coins"));
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedIsNamed)
{
    // A plain file where the first folder of the chain must go makes creating the chain fail.
    QFile blocker(configHome.path() + QStringLiteral("/Zavorin"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        SettingsFolder();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("Vantor Coins"))) << e.what();
    }
    // Building the settings object needs that folder too, so it throws the same way.
    EXPECT_THROW(TGettConfig{registry}, std::runtime_error);
}

TEST_F(SettingsTest, DefaultsWithoutAFile)
{
    SetLanguage(1);
    TGettConfig config(registry);
    EXPECT_EQ(config.Server, QString());
    EXPECT_EQ(config.ComPort, 3);
    EXPECT_TRUE(config.Autorun);
    // With no file, Server is empty, ComPort is 3, Autorun is on and the language is 0, whose text
    // for string 5 is the ita one, Utente.
    EXPECT_EQ(StationLanguage(), 0);
    EXPECT_EQ(GetText(5), QStringLiteral("Utente"));
    EXPECT_EQ(registry.writes, 0); // loading writes nothing
}

TEST_F(SettingsTest, LoadConversions)
{
    struct Case
    {
        QByteArray misc;
        QString server;
        int comPort;
        bool autorun;
        int language;
    };
    // Traced: " suite-pc " is trimmed; ComPort abc keeps the default 3, while 0x0A is read as hex,
    // 10; key names match in any case; of the Autorun texts only 0 turns it off, and 2, no and
    // empty leave it on; language names match in any case, eng giving 1, Ger 4 and POR 5, and
    // unknown or empty giving 0.
    const Case cases[] = {
        {"Server= suite-pc \r\nComPort=5\r\nAutorun=1\r\nLanguage=eng", QStringLiteral("suite-pc"), 5, true,
         1},
        {"ComPort=abc\r\nAutorun=0\r\nLanguage=ENG", QString(), 3, false, 1},
        {"ComPort=0x0A\r\nAutorun=2\r\nLanguage=xx", QString(), 10, true, 0},
        {"comport=12\r\nAUTORUN=no\r\nlanguage=Ger", QString(), 12, true, 4},
        {"Autorun=\r\nLanguage=", QString(), 3, true, 0},
        {"Server=192.168.1.10\r\nLanguage=POR", QStringLiteral("192.168.1.10"), 3, true, 5},
    };
    for (const Case& c : cases) {
        WriteFile("[Misc]\r\n" + c.misc + "\r\n");
        SetLanguage(2); // something neither case selects
        TGettConfig config(registry);
        EXPECT_EQ(config.Server, c.server) << c.misc.constData();
        EXPECT_EQ(config.ComPort, c.comPort) << c.misc.constData();
        EXPECT_EQ(config.Autorun, c.autorun) << c.misc.constData();
        EXPECT_EQ(StationLanguage(), c.language) << c.misc.constData();
    }
}

TEST_F(SettingsTest, SaveKeepsTheRestOfTheFile)
{
    // Section and key names match in any case: [misc] is the settings section and server is its
    // Server line.
    const QByteArray before = "; set up by the installer\r\n"
                              "[misc]\r\n"
                              "Language = eng\r\n"
                              "  server = old-pc\r\n"
                              "Autorun=1\r\n"
                              "MailHost=smtp.shop\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "ComPort=9\r\n";
    WriteFile(before);
    TGettConfig config(registry);
    config.Server = QStringLiteral("new-pc");
    config.ComPort = 4;
    config.Save();
    // Only the Server and ComPort lines differ: server keeps its leading spaces but loses those
    // around '=', the other lines stay as they were, and ComPort is added at the end of its
    // section, before the blank line, while the ComPort of [Other] is left alone.
    const QByteArray after = "; set up by the installer\r\n"
                             "[misc]\r\n"
                             "Language = eng\r\n"
                             "  server=new-pc\r\n"
                             "Autorun=1\r\n"
                             "MailHost=smtp.shop\r\n"
                             "ComPort=4\r\n"
                             "\r\n"
                             "[Other]\r\n"
                             "ComPort=9\r\n";
    EXPECT_EQ(ReadFile(FilePath()), after);
}

TEST_F(SettingsTest, SaveThenLoadRoundTrips)
{
    TGettConfig config(registry);
    config.Server = QStringLiteral("suite-pc");
    config.ComPort = 7;
    config.Autorun = false;
    config.Save();
    // A new file gets a [Misc] section with Server, ComPort and Autorun in that order; no Language
    // line is added.
    EXPECT_EQ(ReadFile(FilePath()), QByteArray("[Misc]\r\nServer=suite-pc\r\nComPort=7\r\nAutorun=0\r\n"));

    // An autorun switched off stays off through a later load and save.
    TGettConfig again(registry);
    EXPECT_EQ(again.Server, QStringLiteral("suite-pc"));
    EXPECT_EQ(again.ComPort, 7);
    EXPECT_FALSE(again.Autorun);
    again.Save();
    // Saving again with Autorun loaded as off leaves the run value empty; it does not turn it back
    // on.
    EXPECT_EQ(RunValueData(registry), QString());

    config.Load(); // a reload discards unsaved changes
    config.ComPort = 1;
    config.Load();
    EXPECT_EQ(config.ComPort, 7);
}

TEST_F(SettingsTest, SaveRefusesAServerThatWouldAddLines)
{
    WriteFile("[Misc]\r\nServer=pc\r\nComPort=4\r\n");
    TGettConfig config(registry);
    config.Server = QStringLiteral("evil\r\nComPort=99");
    // The check comes before any write: the file keeps its bytes and the registry counter stays at
    // 0.
    EXPECT_THROW(config.Save(), std::runtime_error);
    EXPECT_EQ(ReadFile(FilePath()), QByteArray("[Misc]\r\nServer=pc\r\nComPort=4\r\n"));
    EXPECT_EQ(registry.writes, 0);
}

TEST_F(SettingsTest, RunValueAndAutostartEntry)
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    struct Case
    {
        bool autorun;
        QString runData;
        bool hidden;
    };
    // On, off, then on again, each through a fresh object over the same fake, so the third case
    // shows a switched-off entry turned back on.
    const Case cases[] = {
        {true, QLatin1Char('"') + program + QLatin1Char('"'), false},
        {false, QString(), true},
        {true, QLatin1Char('"') + program + QLatin1Char('"'), false},
    };
    for (const Case& c : cases) {
        TGettConfig config(registry);
        config.Autorun = c.autorun;
        config.Save();
        // Off is an empty value, never a missing one.
        EXPECT_EQ(RunValueData(registry), c.runData) << c.autorun;
        EXPECT_EQ(registry.RegValueKind(RegHive::CurrentUser, kRunKey, kRunValueName), RegKind::String);
        // The fake's first key is the whole run value address in capitals with the long hive name,
        // which shows how it folds names.
        EXPECT_EQ(registry.values.firstKey(),
                  QStringLiteral(
                      "HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN\\VANTORCOINS"));
#ifndef _WIN32
        // Outside Windows, Save also writes an autostart desktop entry under the configuration
        // folder, and switching off marks it Hidden=true.
        const QString entry = QString::fromUtf8(
            ReadFile(configHome.path() + QStringLiteral("/autostart/vantor-coins.desktop")));
        const QStringList lines = entry.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
        EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
        EXPECT_TRUE(lines.contains(QStringLiteral("Exec=") + detail::DesktopExecArgument(program)))
            << entry.toStdString();
        EXPECT_EQ(lines.contains(QStringLiteral("Hidden=true")), c.hidden) << entry.toStdString();
#endif
    }
}

#ifndef _WIN32
TEST(DesktopEntry, ExecArgumentQuoting)
{
    struct Case
    {
        const char* path;
        const char* exec;
    };
    // Each expectation is a C literal. The argument is wrapped in double quotes; a double quote, $
    // and ` each get two backslashes before them, a backslash becomes four, % is doubled, a line
    // feed becomes backslash-n, and a space is kept. So /opt/a"b becomes "/opt/a\\"b".
    const Case cases[] = {
        {"/opt/vantor/vantor-coins", "\"/opt/vantor/vantor-coins\""},
        {"/opt/my station/v", "\"/opt/my station/v\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/$HOME`x`", "\"/opt/\\\\$HOME\\\\`x\\\\`\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/100%", "\"/opt/100%%\""},
        {"/opt/a\nb", "\"/opt/a\\nb\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::DesktopExecArgument(QString::fromLatin1(c.path)), QString::fromLatin1(c.exec))
            << c.path;
}
#endif

#ifndef _WIN32
// What the station writes is readable by its user only, whatever the umask:
// the settings can hold the card access code, the folder holds the journal.
TEST_F(SettingsTest, FilesAndFoldersArePrivateToTheUser)
{
    // With umask 022 a plain create would give 0644 files and 0755 folders, so the expected 0600
    // and 0700 show the modes are set explicitly.
    const mode_t old = ::umask(022);
    const auto mode = [](const QString& path) {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // A settings file and folder left open by an earlier version are closed too.
    WriteFile("[Misc]\r\nServer=old\r\n");
    ::chmod(QFile::encodeName(FilePath()).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(FilePath()).absolutePath()).constData(), 0755);

    // Save, CreateDataFolders and a registry write between them make the settings file, the data
    // folders and the registry file checked below.
    TGettConfig config(registry);
    config.Server = QStringLiteral("SERVER01");
    config.Save();
    CreateDataFolders();
    auto store = CreateRegistry();
    store->RegWriteString(RegHive::CurrentUser, QStringLiteral("Software\\Test"), QStringLiteral("V"),
                          QStringLiteral("1"));
    ::umask(old);

    const struct
    {
        QString path;
        int mode;
    } rows[] = {
        {FilePath(), 0600},
        {SettingsFolder(), 0700},
        {ProductAppDataFolder() + QStringLiteral("/registry.ini"), 0600},
        {ProductAppDataFolder(), 0700},
        {CompanyAppDataFolder(), 0700},
        {CompanyLocalFolder(), 0700},
    };
    for (const auto& row : rows)
        EXPECT_EQ(mode(row.path), row.mode) << qPrintable(row.path);
}
#endif
