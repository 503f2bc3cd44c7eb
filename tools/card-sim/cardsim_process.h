#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace vantor::sim {

// What the virtual card holds and how it behaves. Field texts take the escapes
// \r \n \0 \\ and \xHH.
struct TCardSimOptions
{
    QString UserId = QStringLiteral("1234");
    QString Name = QStringLiteral("Mario");
    QString LastName = QStringLiteral("Rossi");
    QString Code = QStringLiteral("A35C17"); // the access code the card demands
    bool T0 = false;                         // offer T=0 instead of T=1
    bool Deferred = false;                   // READ BINARY answers 9F xx, data by GET RESPONSE
    bool FailRead = false;                   // READ BINARY answers 6A 82
    QString Host = QStringLiteral("127.0.0.1");
    quint16 Port = 35963; // vpcd's first reader
};

// Runs the built card-sim program for a test and drives it through its
// control lines; stops it by its process id.
//
//   TCardSimProcess card;
//   ASSERT_TRUE(card.Start()) << qPrintable(card.ErrorText());
//   ASSERT_TRUE(card.Insert());   // the card is in the reader
//   ...
//   EXPECT_EQ(card.Count("read"), 0);
class TCardSimProcess
{
public:
    TCardSimProcess();
    ~TCardSimProcess(); // stops the card
    TCardSimProcess(const TCardSimProcess&) = delete;
    TCardSimProcess& operator=(const TCardSimProcess&) = delete;

    // Starts the program with the card out of the reader; waits for "ready".
    bool Start(const TCardSimOptions& options = {});
    void Stop();
    bool IsRunning() const;

    // Puts the card into the reader: true once vpcd has accepted it.
    bool Insert(int timeoutMs = 15000);
    // Takes the card out.
    bool Remove(int timeoutMs = 15000);

    // The event lines printed so far ("verify ok", "read 32 110", ...).
    QStringList Events() const { return FLines; }
    // How many event lines start with `prefix`.
    int Count(const QString& prefix) const;
    // Waits until an event line starts with `prefix` (counting lines already seen).
    bool WaitForEvent(const QString& prefix, int timeoutMs = 15000);
    void ClearEvents() { FLines.clear(); }

    qint64 ProcessId() const;
    QString ErrorText() const { return FError; }
    static QString ProgramPath();

private:
    bool Command(const QByteArray& line, const QString& answer, int timeoutMs);
    void ReadLines();

    std::unique_ptr<QProcess> FProcess;
    QStringList FLines;
    QByteArray FPartial;
    QString FError;
};

} // namespace vantor::sim
