#include "operators/registry.h"

#include "core/ansi.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"
#include "server/message.h"

#include <QHash>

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
    // One pass over the reply: each key (without regard to case) to the value
    // of its first line, as a look-up line by line would find it. The reply
    // comes from the network and may be long; a scan per key would not end.
    QHash<QString, QString> values;
    values.reserve(lines.size());
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = AsciiUpper(line.left(eq));
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1));
    }
    const auto value = [&values](const QString& key) { return values.value(AsciiUpper(key)); };

    bool ok = false;
    int count = value(QStringLiteral("OperatoriCount")).toInt(&ok);
    if (!ok)
        return;
    // A count far beyond any real list would only exhaust memory.
    constexpr int kMaxOperators = 10000;
    if (count > kMaxOperators)
        count = kMaxOperators;
    for (int i = 1; i <= count; ++i) {
        const QString key = QStringLiteral("OPERATORE%1.").arg(i);
        auto op = std::make_unique<TOperatore>();
        op->Login = value(key + QStringLiteral("LOGIN"));
        op->Password = value(key + QStringLiteral("PASSWORD"));
        if (IsTrue(value(key + QStringLiteral("OPCHIUSURA"))))
            op->Rights.append(TCodiceOperazione{kOpChiusura});
        if (IsTrue(value(key + QStringLiteral("OPCONFIG"))))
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
