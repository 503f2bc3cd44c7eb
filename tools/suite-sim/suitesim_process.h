#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace vantor::sim {

// Runs the built suite-sim program for a test: writes its accounts file,
// starts it on a loopback address, waits until it listens, reads back what it
// received, stops it by its process id and restarts it with the same settings.
//
//   TSuiteSimProcess sim;
//   ASSERT_TRUE(sim.Start(vantor::test::CurrentTestLoopback())) << qPrintable(sim.ErrorText());
//   ... exchanges with sim.Address() ...
//   EXPECT_EQ(sim.ReceivedMessages().size(), 1);
class TSuiteSimProcess
{
public:
    TSuiteSimProcess();
    ~TSuiteSimProcess(); // stops the simulator
    TSuiteSimProcess(const TSuiteSimProcess&) = delete;
    TSuiteSimProcess& operator=(const TSuiteSimProcess&) = delete;

    // An accounts file with two customers, two operators and page prices:
    //  customer "mario" (password "segreta", id 7, Mario Rossi, credit 12.50,
    //    language 0, card 1234, computer PC07);
    //  customer "anna" (password "Anna 2", id 8, Anna Bianchi, credit 0.00,
    //    language 1, card 5678, computer PC08);
    //  operator "capo" (password "Chiave", may close and configure);
    //  operator "aiuto" (password "aiuto", may configure only);
    //  prices: black and white 0.10, colour 0.50.
    static QString SampleData();

    // Starts the simulator on address:port with the accounts `dataText` and
    // further options (for example {"--fault", "late:60000"} or
    // {"--decimal", "dot"}), with an empty log. Waits up to 15 s for it to
    // listen (and for another test's simulator to free the address, see
    // Restart). On failure returns false and ErrorText() says why.
    bool Start(const QString& address, const QString& dataText = SampleData(),
               const QStringList& extraArguments = {}, quint16 port = 9393);
    // Kills the process and waits for it to end. Accounts go back to the file.
    void Stop();
    // Stops it and starts it again with the same settings; the log is kept.
    // When another test's simulator holds the address, waits up to 40 s for it.
    bool Restart();
    bool IsRunning() const;
    // Switches the fault of the running simulator ("late:8000", "partial",
    // "garbage", "none", ...); false when it did not take it.
    bool SetFault(const QString& mode);

    // The payloads received so far, in order (framing removed).
    QList<QByteArray> ReceivedMessages() const;
    // Lets the event loop run until at least `count` payloads were received
    // (the log is checked every 20 ms). False at the time-out.
    bool WaitForMessages(int count, int timeoutMs = 10000) const;
    // The log exactly as written: each message behind its own "MSGLENGTH=n\r\n".
    QByteArray RawLog() const;
    // Splits a raw log into payloads (unframed input is left out).
    static QList<QByteArray> ParseLog(const QByteArray& log);

    QString Address() const { return FAddress; }
    quint16 Port() const { return FPort; }
    qint64 ProcessId() const;
    QString DataPath() const;
    QString LogPath() const;
    QString ErrorText() const { return FError; }
    // The built program.
    static QString ProgramPath();

private:
    enum class TLaunch { Ready, AddressInUse, Failed };
    TLaunch Launch();

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FProcess;
    QString FAddress;
    quint16 FPort = 9393;
    QStringList FExtra;
    QString FError;
};

} // namespace vantor::sim
