#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantor {

// Exit codes shared with the supervisor and the crash reporter.
constexpr int kExitNormal = 0;      // operator close, end after an update, end of the session
constexpr int kExitStartEnded = 1;  // a start that ended on purpose (another copy, no server)
constexpr int kExitWrongOption = 2; // a command-line option the station does not know

// How the command line ends the program before it starts: the code, and the
// text for stdout (code 0) or stderr (any other code).
struct TCommandLineEnd
{
    int ExitCode = kExitNormal;
    QString Text;
};

// The station's command line. It is read before the application object
// exists, so --help and --version need no display and touch no file.
// A module with a switch of its own adds it with AddOption before Parse and
// reads it with IsSet or Value after.
class TCommandLine
{
public:
    TCommandLine();

    void AddOption(const QCommandLineOption& option);

    // `arguments` starts with the program. Returns how the program ends now
    // (help, version, a wrong option), or nothing when the station starts.
    std::optional<TCommandLineEnd> Parse(const QStringList& arguments);
    // Parse on argv, printing the text; the exit code when the program ends now.
    std::optional<int> Process(int argc, char** argv);

    bool IsSet(const QString& name) const;
    QString Value(const QString& name) const;

private:
    QCommandLineParser FParser;
    QCommandLineOption FHelp;
    QCommandLineOption FVersion;
};

} // namespace vantor
