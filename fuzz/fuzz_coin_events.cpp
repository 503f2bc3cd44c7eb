// The acceptor's answers as the coin side reads them: the input is cut into
// received blocks (echo and reply together), each delivered after a credit
// poll, so block assembly, checksums and the event decoding all see it.
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "coins/serialport_fake.h"
#include "fuzz_support.h"
#include "server/exchange.h"

#include <QDir>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    if (size < 1)
        return 0;
    vantor::fuzz::SilentMessageBox box;
    auto owned = std::make_unique<vantor::TFakeSerialPort>();
    vantor::TFakeSerialPort& port = *owned;
    vantor::TdmGettonieraUtils acceptor(std::move(owned), box);
    const QString folder = vantor::fuzz::Folder() + QStringLiteral("/coins");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The first byte is the stored counter, so every distance is reached.
    vantor::TCoinCrediting::StoreLastCounter(folder, data[0]);
    int bookings = 0;
    vantor::TCoinCrediting crediting(
        acceptor, box, vantor::TCoinCrediting::ExchangeFunction([&bookings](const QByteArray&) {
            ++bookings;
            return vantor::TExchangeResult{"CreditoCorrente=1,00\r\n", vantor::TExchangeOutcome::Replied};
        }),
        folder);
    crediting.TimerAccettaMonete.stop();
    port.Open(QStringLiteral("COM3"));
    port.SetOnBlock([&crediting] { crediting.CoinEvent(); });
    int blocks = 0;
    size_t at = 1;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at] % 64, size - at - 1);
        ++at;
        crediting.TimerAccettaMoneteTimer();
        port.Deliver(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        at += length;
        ++blocks;
    }
    // Every block holds at most five events.
    if (bookings + crediting.PendingCount() > 5 * blocks)
        std::abort();
    return 0;
}
