#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

class QSocketNotifier;

// A ccTalk coin acceptor (address 2) on the master side of a pseudo-terminal.
// Like the single-wire line, every received byte is echoed before the answer.
class TAcceptorEmulator : public QObject
{
public:
    struct TOptions
    {
        int Baud = 9600; // pace of the bytes sent back; 0 sends at once
    };

    explicit TAcceptorEmulator(const TOptions& options, QObject* parent = nullptr);
    ~TAcceptorEmulator() override;

    // Opens the pseudo-terminal; false with `error` set when it fails.
    bool Start(QString& error);
    QString SlavePath() const { return FSlavePath; }

    // One control line ("coin 3"); returns the acknowledgement line.
    QString Execute(const QString& line);
    bool QuitRequested() const { return FQuit; }

    // Called for every line the emulator reports (received frames).
    std::function<void(const QString&)> Report;

private:
    void OnReadable();
    void HandleFrame(const QByteArray& frame);
    void Answer(quint8 header, const QByteArray& data);
    void Send(const QByteArray& bytes);
    void Pace();
    void AddEvent(quint8 first, quint8 second);
    // Counter 0, empty buffer, every coin inhibited.
    void Reset();
    void Flood();

    TOptions FOptions;
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
    QSocketNotifier* FNotifier = nullptr;

    QByteArray FRx;
    QElapsedTimer FLastRx;

    QByteArray FOut;
    QTimer FPaceTimer;
    QElapsedTimer FWire;
    qint64 FSentSinceIdle = 0;

    quint8 FCounter = 0;
    std::array<quint8, 10> FEvents{}; // five (first, second) pairs, newest first
    quint16 FMask = 0;                // inhibit mask: bit n set = coin n+1 accepted
    quint8 FSorterPath = 1;
    bool FSilent = false;
    bool FEcho = true;
    int FLateMs = 0;
    bool FQuit = false;
    bool FFlooding = false;
    QTimer FFloodTimer;
    int FResets = 0; // Reset device commands received
};
