// The card reader and the print job monitor as the login window sets them up,
// with a scripted reader and a spooler watch that sees no job.
#include "station_fixture.h"

#include "coins/crediting.h"
#include "core/wait.h"
#include "i18n/texttable.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

using namespace vantor;
using namespace vantor::test;

namespace {

QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A card that accepts any access code and holds Mario's identifier. `onRead`
// runs when READ BINARY arrives.
std::function<std::optional<QByteArray>(const QByteArray&)> MarioCard(std::function<void()> onRead = {})
{
    return [onRead](const QByteArray& apdu) -> std::optional<QByteArray> {
        if (apdu.startsWith(Hex("00B0"))) {
            if (onRead)
                onRead();
            QByteArray data(110, '\0');
            data.replace(0, 4, "1234");
            data.replace(10, 5, "Mario");
            data.replace(60, 5, "Rossi");
            return data + Hex("9000");
        }
        return Hex("9000");
    };
}

const QByteArray kMarioCardLogin = QByteArrayLiteral(
    "TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\nName=Mario\r\nLastName=Rossi\r\n");

} // namespace

// The reader is set up at show whether or not a PC/SC service answers; the
// monitor comes after a successful start, with mode 3 and the configured
// server; both go with the window. Nothing of it is shown to the customer.
TEST_F(StationTest, CardReaderAndPrintMonitorLiveWithTheWindow)
{
    struct Row
    {
        const char* name;
        bool service;
    };
    const Row rows[] = {{"PC/SC service up", true}, {"no PC/SC service", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        monitorCalls.clear();
        *watchesDestroyed = 0;
        CreateWindow();
        EXPECT_EQ(window->pcsc, nullptr);
        EXPECT_EQ(window->MonitorStampa(), nullptr);

        scriptReader = [&row](TFakeCardReader& reader) {
            reader.InitResult = row.service;
            if (!row.service)
                reader.Readers.clear();
        };
        ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
        ASSERT_NE(fakeReader, nullptr);
        EXPECT_EQ(window->pcsc, fakeReader);
        EXPECT_EQ(fakeReader->Calls.mid(0, 2),
                  QStringList({QStringLiteral("Init"), QStringLiteral("StartWatching")}));
        EXPECT_EQ(fakeReader->UseReaderNum(), 0);
        EXPECT_TRUE(fakeReader->IsWatching());

        EXPECT_EQ(monitorCalls, QStringList{QStringLiteral("3 ") + sim.Address()});
        ASSERT_NE(window->MonitorStampa(), nullptr);
        ASSERT_NE(window->MonitorStampa()->Monitor(), nullptr);
        EXPECT_TRUE(window->MonitorStampa()->Monitor()->Active());
        EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));

        const QPointer<ICardReader> reader(window->pcsc);
        window.reset();
        fakeReader = nullptr;
        EXPECT_TRUE(reader.isNull());
        EXPECT_EQ(*watchesDestroyed, 1);
        acceptorModule.reset();
    }
}

// A card pulled while its login is still at the server must not leave a
// session open without its card: the customer is logged out once the login ends.
TEST_F(StationTest, CardPulledDuringItsLoginLogsOut)
{
    ASSERT_TRUE(StartStation());
    fakeReader->Card = MarioCard([this] { fakeReader->RemoveCard(); });
    // The start inhibits the acceptor too: count from after that.
    ASSERT_TRUE(WaitFor([&] { return FramesOf(kInhibitAll) >= 1; }, 5000));
    const int inhibits = FramesOf(kInhibitAll);
    fakeReader->InsertCard();
    ASSERT_TRUE(WaitFor([&] { return !Received(19).isEmpty(); }, 20000));
    EXPECT_EQ(Received(19), QList<QByteArray>{kMarioCardLogin});
    ASSERT_TRUE(WaitFor([&] { return FramesOf(kInhibitAll) > inhibits; }, 20000));
    WaitMs(300);
    EXPECT_FALSE(window->FLoggato);
    EXPECT_TRUE(window->FPronto);
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    EXPECT_FALSE(window->Crediting()->TimerAccettaMonete.isActive());
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));

    // The next card logs in as usual.
    fakeReader->Card = MarioCard();
    fakeReader->InsertCard();
    EXPECT_TRUE(WaitFor([&] { return window->FLoggato; }, 20000));
    EXPECT_EQ(window->lbUtente->text(), QStringLiteral("Mario Rossi"));
}
