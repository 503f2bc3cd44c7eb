// The command line, the search for the product's common folder and the
// autostart entry: what a package and its supervisor rely on.
#include "core/helpers.h"
#include "core/settings_linux.h"
#include "core/settings_platform.h"
#include "i18n/texttable.h"
#include "station/commandline.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

// Path of the built station program, set at build time through VANTOR_STATION_PROGRAM.
const QString kProgram = QStringLiteral(VANTOR_STATION_PROGRAM);

// Sets XDG_DATA_DIRS for one scope.
class TDataDirs
{
public:
    // Saves the current value and sets the folder list, joined with ':', as the data-folder search
    // path; the destructor puts the saved value back, so a TDataDirs must outlive every call that
    // should see the list.
    explicit TDataDirs(const QStringList& folders) : FSaved(qgetenv("XDG_DATA_DIRS"))
    {
        qputenv("XDG_DATA_DIRS", folders.join(QLatin1Char(':')).toLocal8Bit());
    }
    ~TDataDirs() { qputenv("XDG_DATA_DIRS", FSaved); }

private:
    QByteArray FSaved;
};

// Gives an empty text when the file cannot be opened, so a missing entry fails the containment
// checks instead of stopping the test.
QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Parse returns nothing when the station should start, otherwise the exit code and the text to
// print. Traced: version and help end with 0; an unknown switch or a stray argument ends with 2;
// --version followed by extra still ends with 0; Qt's -platform is accepted but needs its value,
// like the added --report.
TEST(CommandLine, Outcomes)
{
    struct Case
    {
        QStringList args;
        std::optional<int> exit; // nothing: the station starts
        const char* text;        // part of the printed text
    };
    const Case cases[] = {
        {{}, std::nullopt, ""},
        {{"--version"}, 0, "VantorCoins 4.01\n"},
        {{"-v"}, 0, "VantorCoins 4.01\n"},
        {{"--help"}, 0, "Usage: VantorCoins [options]"},
        {{"-h"}, 0, "--version"},
        {{"--bogus"}, 2, "VantorCoins: Unknown option 'bogus'."},
        {{"-x"}, 2, "Unknown option 'x'."},
        {{"extra"}, 2, "Unexpected argument 'extra'."},
        {{"--version", "extra"}, 0, "4.01"},
        // Qt's own switches pass on to the application object.
        {{"-platform", "offscreen"}, std::nullopt, ""},
        {{"--platform=offscreen", "-reverse"}, std::nullopt, ""},
        {{"-platform"}, 2, "Missing value after '-platform'."},
        // A switch another module added.
        {{"--report", "crash.txt"}, std::nullopt, ""},
        {{"--report"}, 2, "Missing value after '--report'."},
    };
    for (const Case& c : cases) {
        // A new parser for each case, with the --report option added before Parse, as another
        // module would add it.
        TCommandLine line;
        line.AddOption(QCommandLineOption(QStringLiteral("report"), QStringLiteral("A report."),
                                          QStringLiteral("file")));
        const std::optional<TCommandLineEnd> end =
            line.Parse(QStringList{QStringLiteral("/opt/x/VantorCoins")} + c.args);
        const std::string what = c.args.join(u' ').toStdString();
        // Asserted so that *c.exit below is read only when both sides agree that parsing ended.
        ASSERT_EQ(end.has_value(), c.exit.has_value()) << what;
        if (!end)
            continue;
        EXPECT_EQ(end->ExitCode, *c.exit) << what;
        EXPECT_TRUE(end->Text.contains(QString::fromUtf8(c.text))) << what << ": " << end->Text.toStdString();
        // Every usage error also points the user to --help.
        if (end->ExitCode == 2) {
            EXPECT_TRUE(end->Text.contains(QStringLiteral("Try 'VantorCoins --help'"))) << what;
        }
    }

    TCommandLine line;
    line.AddOption(
        QCommandLineOption(QStringLiteral("report"), QStringLiteral("A report."), QStringLiteral("file")));
    // With its value given, --report lets the station start, and the value can be read back
    // afterwards.
    ASSERT_FALSE(
        line.Parse({QStringLiteral("VantorCoins"), QStringLiteral("--report"), QStringLiteral("c.txt")}));
    EXPECT_EQ(line.Value(QStringLiteral("report")), QStringLiteral("c.txt"));
    // The help names the added switch, not Qt's hidden ones.
    const QString help = line.Parse({QStringLiteral("VantorCoins"), QStringLiteral("--help")})->Text;
    EXPECT_TRUE(help.contains(QStringLiteral("--report <file>"))) << help.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("platform"))) << help.toStdString();
}

// The built program with an empty HOME, no XDG folders and no display: it
// answers and leaves HOME as it found it.
TEST(CommandLine, ProgramAnswersAndTouchesNothing)
{
    struct Case
    {
        QStringList args;
        int exit;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--version"}, 0, "VantorCoins 4.01\n", ""},
        {{"--help"}, 0, "Usage: VantorCoins [options]", ""},
        {{"--no-such-option"}, 2, "", "Unknown option 'no-such-option'."},
        {{"surplus"}, 2, "", "Unexpected argument 'surplus'."},
    };
    for (const Case& c : cases) {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The per-user and system folder variables and the display hints are removed, so the only
        // place the program could write is HOME, which is a fresh empty folder.
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS",
              "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(kProgram, c.args);
        const std::string what = c.args.join(u' ').toStdString();
        // A hang fails the case after 30 s instead of blocking the suite.
        ASSERT_TRUE(program.waitForFinished(30000)) << what;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(program.exitCode(), c.exit) << what;
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << what << ": " << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << what << ": " << err.toStdString();
        if (c.exit == 0) {
            // A successful answer writes nothing at all to standard error.
            EXPECT_TRUE(err.isEmpty()) << what << ": " << err.toStdString();
        }
        // Hidden and system entries count too, so even a dot folder made for settings or caches
        // would fail the case.
        EXPECT_TRUE(QDir(home.path())
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                        .isEmpty())
            << what;
    }
}

// Data folders a, b and c are listed in order; the common folder is the first one holding the
// product's folder, or a when none does. For example, with b and c holding it, index 1 is chosen.
// ProductCommonFolders has one entry per data folder whatever exists.
TEST(Folders, CommonFolderIsTheFirstDataFolderThatHoldsTheProduct)
{
    struct Case
    {
        const char* what;
        QStringList holding; // data folders given the product folder
        QStringList companyOnly;
        int expected; // index into a, b, c
    };
    const Case cases[] = {
        {"only the last", {"c"}, {}, 2},
        {"the first of two", {"b", "c"}, {}, 1},
        {"none: the first", {}, {}, 0},
        {"a company folder alone does not count", {"c"}, {"a"}, 2},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QStringList dirs;
        // All three data folders exist in every case; only the product and company subfolders
        // vary.
        for (const char* leaf : {"a", "b", "c"}) {
            dirs.append(root.path() + u'/' + QLatin1String(leaf));
            QDir().mkpath(dirs.last());
        }
        for (const QString& leaf : c.holding)
            QDir().mkpath(root.path() + u'/' + leaf + QStringLiteral("/Zavorin/Zavorin Vantor"));
        for (const QString& leaf : c.companyOnly)
            QDir().mkpath(root.path() + u'/' + leaf + QStringLiteral("/Zavorin"));
        // The search path stays set until the end of this iteration.
        const TDataDirs scope(dirs);
        EXPECT_EQ(CommonAppDataFolders(), dirs) << c.what;
        EXPECT_EQ(CommonAppDataFolder(), dirs[c.expected]) << c.what;
        EXPECT_EQ(ProductCommonFolder(), dirs[c.expected] + QStringLiteral("/Zavorin/Zavorin Vantor"))
            << c.what;
        EXPECT_EQ(ProductCommonFolders().size(), 3) << c.what;
    }
}

// Neither data folder exists, so the language file is found nowhere.
TEST(Folders, MissingLanguageFileNamesEveryFolderSearched)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QStringList dirs{root.path() + QStringLiteral("/first"), root.path() + QStringLiteral("/second")};
    const TDataDirs scope(dirs);
    TSourceString texts;
    TComponentString components;
    try {
        LoadLanguageFile(1, QStringLiteral("language.txt"), texts, components);
        FAIL() << "no language file, yet it loaded";
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromStdString(e.what());
        // The message quotes the file name and the product folder under each data folder, so
        // whoever reads it sees every place that was searched.
        EXPECT_TRUE(message.contains(QStringLiteral("\"language.txt\""))) << e.what();
        for (const QString& dir : dirs)
            EXPECT_TRUE(message.contains(u'"' + dir + QStringLiteral("/Zavorin/Zavorin Vantor\"")))
                << e.what();
    }
}

// The station's own autostart entry replaces the package's (same name), so it
// must start the supervisor when one is installed beside the program.
TEST(Autostart, EntryStartsTheSupervisorBesideTheProgram)
{
    // Runs once with a supervisor file beside the program and once without.
    for (const bool supervised : {true, false}) {
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        const QString program = bin.path() + QStringLiteral("/VantorCoins");
        const QString supervisor = bin.path() + QStringLiteral("/vantor-coins-supervisor");
        for (const QString& path : {program, supervisor}) {
            if (path == supervisor && !supervised)
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Both files are empty but can be executed by their owner.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Writes the entry under the autostart folder of XDG_CONFIG_HOME, which this test takes
        // from the environment as it finds it.
        detail::RegisterAutostart(true, program);
        const QString entry = ReadText(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                       QStringLiteral("/autostart/vantor-coins.desktop"));
        // The Exec line must name the supervisor when it exists and the program itself otherwise,
        // quoted the same way as any desktop argument.
        const QString exec =
            QStringLiteral("Exec=") + detail::DesktopExecArgument(supervised ? supervisor : program);
        EXPECT_TRUE(entry.split(u'\n').contains(exec)) << supervised << ": " << entry.toStdString();
    }
}
