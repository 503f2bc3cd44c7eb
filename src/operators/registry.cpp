#include "operators/registry.h"

#include "core/ansi.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"
#include "server/message.h"

namespace vantor {

namespace {

bool IsTrue(const QString& value)
{
    return AsciiUpper(value) == QLatin1String("TRUE");
}

} // namespace

TGestoreOperatori::TGestoreOperatori(IMessageBox& box) : FBox(box) {}

void TGestoreOperatori::LoadFromText(const QString& text)
{
    const QStringList lines = SplitMessageLines(ToAnsi(text));
    Operators.clear();
    bool ok = false;
    int count = MessageValue(lines, QStringLiteral("OperatoriCount")).toInt(&ok);
    if (!ok)
        return;
    // A count far beyond any real list would only exhaust memory.
    constexpr int kMaxOperators = 10000;
    if (count > kMaxOperators)
        count = kMaxOperators;
    for (int i = 1; i <= count; ++i) {
        const QString key = QStringLiteral("Operatore%1.").arg(i);
        auto op = std::make_unique<TOperatore>();
        op->Login = MessageValue(lines, key + QStringLiteral("Login"));
        op->Password = MessageValue(lines, key + QStringLiteral("Password"));
        if (IsTrue(MessageValue(lines, key + QStringLiteral("opChiusura"))))
            op->Rights.append(TCodiceOperazione{kOpChiusura});
        if (IsTrue(MessageValue(lines, key + QStringLiteral("opConfig"))))
            op->Rights.append(TCodiceOperazione{kOpConfig});
        Operators.push_back(std::move(op));
    }
}

bool TGestoreOperatori::HasRight(const TOperatore& op, int operationCode, bool Warn) const
{
    for (const TCodiceOperazione& right : op.Rights) {
        if (right.OperationCode == operationCode)
            return true;
    }
    if (Warn)
        FBox.Plain(GetText(393));
    return false;
}

} // namespace vantor
