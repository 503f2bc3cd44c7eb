// KillProcessByName on Linux: the process list of /proc.
#include "lockdown/desktop.h"

#include "core/ansi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vantor {

namespace {

// The executable text of a process: the path of its program, else its command name.
QString ExecutableOf(const QString& pid)
{
    // The exe link gives the program's path. It reads as empty when the link cannot be followed,
    // for example for kernel threads, and the command name in comm is used instead.
    const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
    if (!exe.isEmpty())
        return exe;
    QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace

bool KillProcessByName(const QString& name)
{
    // Both sides are upper-cased: "firefox" matches "/usr/lib/firefox/firefox", because the last
    // path part "FIREFOX" equals the wanted name.
    const QString wanted = AsciiUpper(name);
    bool result = false;
    const pid_t self = getpid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
        // Non-numeric entries are not processes, and this process is never signalled.
        if (!numeric || pid == self)
            continue;
        const QString exe = ExecutableOf(entry);
        if (exe.isEmpty())
            continue;
        const QString upper = AsciiUpper(exe);
        const QString fileName = upper.mid(upper.lastIndexOf(QLatin1Char('/')) + 1);
        // SIGTERM asks the process to end; result holds only the outcome of the last matching
        // kill.
        if (fileName == wanted || upper == wanted)
            result = ::kill(pid, SIGTERM) == 0;
    }
    return result;
}

} // namespace vantor
