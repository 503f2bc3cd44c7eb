/*
 * Runs a private pcscd for smart card tests. SkipReason checks that pcscd, the vpcd driver and the
 * vpcd port are usable, and UsePrivateSocket points this process's PC/SC client at a socket under
 * the test root. Start binds that socket itself and hands it to pcscd as activation descriptor 3,
 * announced through LISTEN_FDS and LISTEN_PID. It then waits for "daemon ready" in the merged
 * output that builds up in FLog. Stop sends SIGTERM, kills after five seconds and keeps the last
 * output; the destructor calls it.
 */
#include "pcscd_process.h"

#include "core/wait.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vantor::test {

namespace {

const QString kVpcdConfig = QStringLiteral("/etc/reader.conf.d/vpcd");

// The PATH search comes first. The sbin folders are tried next, as they are often absent from a
// normal user's PATH. The result is empty when neither holds pcscd.
QString PcscdPath()
{
    QString path = QStandardPaths::findExecutable(QStringLiteral("pcscd"));
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(QStringLiteral("pcscd"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// A listening socket at `path`, or -1.
int ListenAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un addr{};
    // The path needs room for its terminating NUL. addr is zeroed, so the memcpy below leaves one.
    if (size_t(native.size()) >= sizeof(addr.sun_path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
    ::unlink(native.constData());
    // CLOEXEC keeps the descriptor out of other children; only the child modifier below passes it
    // on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TPcscdProcess::TPcscdProcess() = default;

TPcscdProcess::~TPcscdProcess()
{
    Stop();
}

QString TPcscdProcess::SkipReason()
{
    if (PcscdPath().isEmpty())
        return QStringLiteral("pcscd is not installed (Debian package pcscd)");
    if (!QFile::exists(kVpcdConfig))
        return QStringLiteral("the vpcd reader driver is not installed (Debian package vsmartcard-vpcd)");
    QTcpSocket probe;
    // If something accepts within 300 ms, a vpcd reader is already listening there.
    probe.connectToHost(QStringLiteral("127.0.0.1"), 35963);
    if (probe.waitForConnected(300)) {
        probe.abort();
        return QStringLiteral("TCP port 35963 is taken: another pcscd with vpcd is running");
    }
    return QString();
}

QString TPcscdProcess::SocketPath()
{
    return TestRoot() + QStringLiteral("/pcscd/pcscd.comm");
}

void TPcscdProcess::UsePrivateSocket()
{
    QDir().mkpath(TestRoot() + QStringLiteral("/pcscd"));
    // The PC/SC library reads this variable for its socket path.
    qputenv("PCSCLITE_CSOCK_NAME", QFile::encodeName(SocketPath()));
}

bool TPcscdProcess::Start()
{
    // Ends any running daemon before its socket file is unlinked and recreated.
    Stop();
    FError.clear();
    FLog.clear();
    QDir().mkpath(TestRoot() + QStringLiteral("/pcscd"));
    const int fd = ListenAt(SocketPath());
    if (fd < 0) {
        FError = QStringLiteral("cannot listen at ") + SocketPath();
        return false;
    }

    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(FProcess.get(), &QProcess::readyRead, FProcess.get(),
                     [this] { FLog += FProcess->readAll(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // One descriptor, which by the activation convention is 3.
    env.insert(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
    FProcess->setProcessEnvironment(env);
    // The socket becomes descriptor 3 of the child (dup2 is safe after fork).
    FProcess->setChildProcessModifier([fd] {
        // dup2(3, 3) would leave the close-on-exec flag set, so an fd that already is 3 has the
        // flag cleared directly. dup2 to 3 gives a copy without it.
        if (fd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(fd, 3);
    });
    // The shell learns its pid and execs pcscd, which keeps it: LISTEN_PID is right.
    FProcess->start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("export LISTEN_PID=$$; exec \"$0\" --foreground --debug --apdu"),
                     PcscdPath()});
    const bool started = FProcess->waitForStarted(15000);
    ::close(fd); // the daemon holds it now; once it ends, clients fail at once
    if (!started) {
        FError = QStringLiteral("pcscd did not start: ") + FProcess->errorString();
        FProcess.reset();
        return false;
    }
    // The wait also ends if pcscd exits, so the second check tells "ready" from "died". Only the
    // last 2000 bytes of the log go into the error.
    if (!WaitFor([this] { return FLog.contains("daemon ready") || !IsRunning(); }, 15000) ||
        !FLog.contains("daemon ready")) {
        FError = QStringLiteral("pcscd did not get ready:\n") + QString::fromLocal8Bit(FLog.right(2000));
        Stop();
        return false;
    }
    return true;
}

void TPcscdProcess::Stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate(); // SIGTERM to its process id
        if (!FProcess->waitForFinished(5000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    // Output written just before the exit is read before the QProcess is destroyed, so Log() still
    // holds it.
    FLog += FProcess->readAll();
    FProcess.reset();
}

bool TPcscdProcess::IsRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

qint64 TPcscdProcess::ProcessId() const
{
    // 0 when no process is held.
    return FProcess ? FProcess->processId() : 0;
}

} // namespace vantor::test
