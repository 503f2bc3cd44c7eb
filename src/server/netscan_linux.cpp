#include "server/netscan.h"

#include "core/ansi.h"
#include "core/wait.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vantor {

namespace {

constexpr int kBrowseTimeoutMs = 5000;

bool AvahiDaemonAnswers()
{
    // The daemon's socket is there only while it runs; without it avahi-browse
    // would fail anyway.
    return QFileInfo::exists(QStringLiteral("/run/avahi-daemon/socket")) ||
           QFileInfo::exists(QStringLiteral("/var/run/avahi-daemon/socket"));
}

// Computers that announce a workstation service by DNS-SD, all at the top level.
class TAvahiNetworkList final : public INetworkList
{
public:
    bool Open(const TNetEntry* container, std::vector<TNetEntry>& entries) override
    {
        if (container)
            return false; // computers are leaves; there are no containers here
        const QString program = QStandardPaths::findExecutable(QStringLiteral("avahi-browse"));
        if (program.isEmpty() || !AvahiDaemonAnswers())
            return false;
        QProcess browse;
        browse.setProcessChannelMode(QProcess::SeparateChannels);
        browse.start(program, {QStringLiteral("-tpkr"), QStringLiteral("_workstation._tcp")});
        if (!browse.waitForStarted(kBrowseTimeoutMs))
            return false;
        WaitFor([&browse] { return browse.state() == QProcess::NotRunning; }, kBrowseTimeoutMs);
        if (browse.state() != QProcess::NotRunning) {
            browse.kill();
            browse.waitForFinished(1000);
            return false;
        }
        if (browse.exitStatus() != QProcess::NormalExit || browse.exitCode() != 0)
            return false;
        for (const QString& name : ParseAvahiBrowse(browse.readAllStandardOutput())) {
            TNetEntry entry;
            entry.RemoteName = ToAnsi(QStringLiteral("\\\\") + name).toStdString();
            entry.DisplayType = kResourceDisplayTypeServer;
            entry.Type = kResourceTypeAny;
            entries.push_back(std::move(entry));
        }
        return true;
    }
};

} // namespace

std::unique_ptr<INetworkList> CreateNetworkList()
{
    return std::make_unique<TAvahiNetworkList>();
}

} // namespace vantor
