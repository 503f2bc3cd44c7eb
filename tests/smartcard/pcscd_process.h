#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QProcess;

namespace vantor::test {

// A private pcscd for a test: started in the foreground on a socket in the
// test's own folder (handed over as an activation socket, since pcscd itself
// always listens in /run/pcscd), stopped by its process id. It loads the
// system's reader.conf.d, so its vpcd readers listen on TCP 35963 and 35964:
// only one test at a time may run it (CTest RESOURCE_LOCK pcscd).
class TPcscdProcess
{
public:
    TPcscdProcess();
    ~TPcscdProcess();
    TPcscdProcess(const TPcscdProcess&) = delete;
    TPcscdProcess& operator=(const TPcscdProcess&) = delete;

    // Why the test cannot run here (pcscd or vpcd missing, port taken); empty when it can.
    static QString SkipReason();
    // Points this process's PC/SC library at the private socket. Must come
    // before the first PC/SC call of the process: the library keeps the path.
    static void UsePrivateSocket();
    static QString SocketPath();

    // Starts pcscd and waits until its readers are set up.
    bool Start();
    void Stop();
    bool Restart()
    {
        Stop();
        return Start();
    }
    bool IsRunning() const;
    qint64 ProcessId() const;
    QString ErrorText() const { return FError; }
    QByteArray Log() const { return FLog; }

private:
    std::unique_ptr<QProcess> FProcess;
    QByteArray FLog;
    QString FError;
};

} // namespace vantor::test
