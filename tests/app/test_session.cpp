// The session against a server that fails, moves or is reached by address.
#include "station_fixture.h"

#include "coins/configdialog.h"
#include "coins/crediting.h"
#include "core/helpers.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/connection.h"
#include "server/message.h"

#include "testenv.h"

#include <QComboBox>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QPushButton>
#include <QStackedWidget>

using namespace vantor;
using namespace vantor::test;

namespace {

// The machine's non-loopback IPv4 addresses, as the interfaces list them.
QStringList OwnIPv4Addresses()
{
    QStringList out;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            out << a.toString();
    return out;
}

} // namespace

// A refresh that fails during a login must not leave the station without
// operators: the list of the last good handshake still closes the station.
TEST_F(StationTest, FailedRefreshKeepsTheOperatorList)
{
    ASSERT_TRUE(StartStation());
    // The server goes away between the login and the handshake refresh.
    beforeExchange = [this](const QByteArray& request) {
        if (request.startsWith("TipoMessaggio=13\r\n"))
            sim.Stop();
    };
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    beforeExchange = nullptr;
    ASSERT_TRUE(window->FLoggato);
    EXPECT_TRUE(box.Texts().contains(GetText(275))) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_EQ(MessageValue(window->FRispostaHandShake, QStringLiteral("OperatoriCount")),
              QStringLiteral("3"));

    AnswerOperatorDialog(QStringLiteral("capo"), QStringLiteral("Chiave"));
    EXPECT_TRUE(window->close());
}

// Messages 13 and 23 carry an address the server can reach the station at,
// even where the computer's name resolves to loopback.
TEST_F(StationTest, HandshakeAndAnnouncementCarryANonLoopbackAddress)
{
    ASSERT_TRUE(StartStation());
    const QStringList own = OwnIPv4Addresses();
    for (int type : {13, 23}) {
        SCOPED_TRACE(type);
        const QList<QByteArray> received = Received(type);
        ASSERT_EQ(received.size(), 1);
        const QString ip = MessageValue(SplitMessageLines(received[0]), QStringLiteral("IP"));
        if (own.isEmpty()) {
            EXPECT_TRUE(ip.isEmpty()) << qPrintable(ip);
        } else {
            EXPECT_TRUE(own.contains(ip)) << qPrintable(ip) << " not in " << qPrintable(own.join(u' '));
            EXPECT_EQ(ip, StationIPv4Address());
        }
    }
}

// A card pulled while a password login waits for the server is nobody's
// card: the password customer stays logged in.
TEST_F(StationTest, CardPulledDuringAPasswordLoginLeavesThatCustomerIn)
{
    ASSERT_TRUE(StartStation());
    ASSERT_NE(fakeReader, nullptr);
    beforeExchange = [this](const QByteArray& request) {
        if (request.startsWith("TipoMessaggio=19\r\n")) {
            fakeReader->RemoveCard();
            WaitMs(200);
        }
    };
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    beforeExchange = nullptr;
    WaitMs(300);
    EXPECT_TRUE(window->FLoggato);
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsCredito);
    EXPECT_TRUE(window->Crediting()->TimerAccettaMonete.isActive());
}

// A server chosen in the configuration dialog is where the long-lived
// connection goes (and announces itself) and where print jobs are reported.
TEST_F(StationTest, ServerChangedInTheConfigurationReachesConnectionAndPrinting)
{
    sim::TSuiteSimProcess second;
    ASSERT_TRUE(second.Start(
        LoopbackFor(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    QStringLiteral("-second")),
        SimData()))
        << qPrintable(second.ErrorText());
    ASSERT_TRUE(StartStation());
    ASSERT_EQ(Received(23).size(), 1);
    ASSERT_NE(window->MonitorStampa(), nullptr);

    WhenModal<TfrmGettonieraConfig>([&second](TfrmGettonieraConfig* dialog) {
        dialog->cbServer->setEditText(second.Address());
        dialog->btConferma->click();
    });
    AnswerOperatorDialog(QStringLiteral("aiuto"), QStringLiteral("aiuto"));
    window->btConfig->click();
    ASSERT_EQ(window->Config().Server, second.Address());

    EXPECT_TRUE(second.WaitForMessages(1, 15000));
    QList<QByteArray> announced;
    for (const QByteArray& m : second.ReceivedMessages())
        if (m.startsWith("TipoMessaggio=23\r\n"))
            announced << m;
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(window->Connection()->Socket()->Host, second.Address());
    EXPECT_TRUE(WaitFor([&] { return window->Connection()->Connesso(); }, 10000));
    EXPECT_EQ(window->MonitorStampa()->ServerHost(), second.Address());
    // The old server hears no second announcement.
    EXPECT_EQ(Received(23).size(), 1);
}
