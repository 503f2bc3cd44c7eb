/*
 * Wraps a QCommandLineParser that knows the help and version switches plus Qt's own switches,
 * which are hidden from help so that they pass without an error. Parse decides whether the program
 * ends at once and with which code and text. Process feeds it argv, prints the text and returns
 * the code. IsSet and Value read the parsed result afterwards.
 */
#include "station/commandline.h"

#include "core/helpers.h"

#include <cstdio>

namespace vantor {

namespace {

const QString kProgramName = QStringLiteral("VantorCoins");

// Qt's own switches, read later by the application object (-platform
// offscreen and the like): accepted here, shown nowhere.
const char* const kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display",    "qwindowgeometry",
    "geometry", "qwindowicon",        "qwindowtitle",  "style",  "stylesheet", "session"};
// These take no value, unlike the list above.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

TCommandLine::TCommandLine()
    : FHelp({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and end.")),
      FVersion({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version and end."))
{
    // Qt's switches are written with one dash ("-platform"), so single-dash
    // words are long options, not bundles of letters.
    FParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    FParser.setApplicationDescription(
        QStringLiteral("Vantor Coins: the coin-operated recharge station of an internet point.\n"
                       "Without options it starts the station.\n\n"
                       "Exit codes: 0 closed by an operator, after an update or at the end of the session;\n"
                       "1 a start that ended on purpose (another copy running, no server);\n"
                       "2 a wrong option; 70 a crash caught by the error report."));
    FParser.addOption(FHelp);
    FParser.addOption(FVersion);
    for (const char* name : kQtValueOptions) {
        // Giving a value name makes each of these take an argument, as in -platform offscreen.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        FParser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        FParser.addOption(option);
    }
}

void TCommandLine::AddOption(const QCommandLineOption& option)
{
    FParser.addOption(option);
}

std::optional<TCommandLineEnd> TCommandLine::Parse(const QStringList& arguments)
{
    // Every refusal ends with code 2 and a line naming the program, followed by a hint to run
    // --help.
    const auto wrong = [](const QString& what) {
        return TCommandLineEnd{kExitWrongOption, kProgramName + QStringLiteral(": ") + what + u'\n' +
                                                     QStringLiteral("Try '") + kProgramName +
                                                     QStringLiteral(" --help' for the options.\n")};
    };
    if (!FParser.parse(arguments))
        return wrong(FParser.errorText());
    // Help is checked before version, so giving both prints the help.
    if (FParser.isSet(FHelp)) {
        // The parser's own text names the program by the path it was started with.
        QString text = FParser.helpText();
        const qsizetype end = text.indexOf(u'\n');
        // Only the first line is replaced with a usage line that uses the fixed program name. The
        // description and the option list below it stay as they are.
        text.replace(0, end, QStringLiteral("Usage: ") + kProgramName + QStringLiteral(" [options]"));
        return TCommandLineEnd{kExitNormal, text};
    }
    if (FParser.isSet(FVersion))
        return TCommandLineEnd{kExitNormal, kProgramName + u' ' + ProgramVersionText() + u'\n'};
    // The station takes no positional arguments, and only the first stray one is named.
    if (!FParser.positionalArguments().isEmpty())
        return wrong(
            QStringLiteral("Unexpected argument '%1'.").arg(FParser.positionalArguments().constFirst()));
    return std::nullopt;
}

std::optional<int> TCommandLine::Process(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<TCommandLineEnd> end = Parse(arguments);
    if (!end)
        return std::nullopt;
    // Code 0 goes to stdout and any other code to stderr. The flush makes the text appear before
    // the caller exits.
    std::FILE* stream = end->ExitCode == kExitNormal ? stdout : stderr;
    std::fputs(end->Text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return end->ExitCode;
}

bool TCommandLine::IsSet(const QString& name) const
{
    return FParser.isSet(name);
}

QString TCommandLine::Value(const QString& name) const
{
    return FParser.value(name);
}

} // namespace vantor
