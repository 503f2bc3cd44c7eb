// bench-operators [N]: loads the operator list of a handshake reply with N
// operators (default 10,000), as the verification dialog does when it opens,
// timed beside splitting the same reply into lines.
#include "core/ansi.h"
#include "core/messagebox.h"
#include "operators/registry.h"
#include "server/message.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace vantor;

namespace {

// Only counts: the load shows nothing unless a right is refused.
class SilentBox final : public IMessageBox
{
public:
    void Plain(const QString&) override {}
    void Information(const QString&) override {}
    void Warning(const QString&) override {}
    void Error(const QString&) override {}
    bool Question(const QString&) override { return false; }
    void TimedNotice(const QString&, int) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 10000;

    // A handshake reply as the server sends it: every operator has a login and
    // a password, one in two the configuration right. (The simulator always
    // sends both rights, which takes 10,000 operators past the 1 MB bound of
    // an exchange; the load itself does not depend on where the text came from.)
    QByteArray reply =
        "TipoMessaggio=13\r\nErrorMsg=\r\nOperatoriCount=" + QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= count; ++i) {
        const QByteArray prefix = "Operatore" + QByteArray::number(i) + '.';
        reply += prefix + "Login=op" + QByteArray::number(i) + "\r\n" + prefix + "Password=pw" +
                 QByteArray::number(i) + "\r\n";
        if (i % 2)
            reply += prefix + "opConfig=TRUE\r\n";
    }
    const QString text = FromAnsi(reply);

    QElapsedTimer clock;
    clock.start();
    const QStringList lines = SplitMessageLines(reply);
    const double splitMs = clock.nsecsElapsed() / 1e6;

    SilentBox box;
    TGestoreOperatori registry(box);
    clock.start();
    registry.LoadFromText(text);
    const double loadMs = clock.nsecsElapsed() / 1e6;

    std::printf("reply: %lld bytes, %lld lines, %zu operators loaded (of %d)\n",
                static_cast<long long>(reply.size()), static_cast<long long>(lines.size()),
                registry.Operators.size(), count);
    std::printf("operator load  %.1f ms\n", loadMs);
    std::printf("split in lines %.1f ms (reference)\n", splitMs);
    std::printf("ratio %.1f\n", loadMs / qMax(splitMs, 0.001));
    return registry.Operators.size() == static_cast<size_t>(qMin(count, 10000)) ? 0 : 2;
}
