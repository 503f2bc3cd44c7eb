#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace vantor {

class IMessageBox;

// Operation codes of the operators' rights.
constexpr int kOpChiusura = 92; // close the station program
constexpr int kOpConfig = 102;  // open the station configuration

// One right of an operator.
struct TCodiceOperazione
{
    int OperationCode = 0;
};

// One operator as the server sent it in the handshake reply.
struct TOperatore
{
    QString Login;
    QString Password; // plain text, compared without regard to case
    QList<TCodiceOperazione> Rights;
};

// The station's operators, read from the handshake reply (message 13).
class TGestoreOperatori
{
public:
    explicit TGestoreOperatori(IMessageBox& box);

    // Replaces the list by the operators of a reply text. A missing or unusable
    // "OperatoriCount" ends the load silently, keeping what was read so far.
    void LoadFromText(const QString& text);
    // Whether the operator holds the right; when not and `Warn` is set, text 393
    // is shown in a plain box.
    bool HasRight(const TOperatore& op, int operationCode, bool Warn) const;

    std::vector<std::unique_ptr<TOperatore>> Operators;

private:
    IMessageBox& FBox;
};

} // namespace vantor
