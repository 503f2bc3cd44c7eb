// The coin side of the station through the login window (offscreen), against
// the suite simulator and the acceptor emulator on a pseudo-terminal.
#include "coins/configdialog.h"
#include "coins/crediting.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"

#include "station_fixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

using namespace vantor;
using namespace vantor::test;

namespace {

// The emulator's inhibit mask, as "status" tells it ("0000": every coin refused).
QString Mask(TAcceptorSimProcess& acceptor)
{
    const QString status = acceptor.Command(QStringLiteral("status"));
    const qsizetype at = status.indexOf(QLatin1String(" mask "));
    return at < 0 ? status : status.mid(at + 6, 4);
}

bool Refused(TAcceptorSimProcess& acceptor)
{
    return acceptor.Command(QStringLiteral("coin 1")).contains(QLatin1String("rejected"));
}

QList<int> Values(const QList<QByteArray>& bookings)
{
    QList<int> values;
    for (const QByteArray& m : bookings)
        values << m.mid(m.indexOf("Valore=") + 7).toInt();
    return values;
}

// An acceptor that someone left enabled, with five coins in its buffer and
// its counter at 10, and a station with no stored counter.
class StationWithOldCoins : public StationTest
{
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        ASSERT_TRUE(acceptor.Command(QStringLiteral("mask ffff")).startsWith(QLatin1String("ok")));
        ASSERT_TRUE(acceptor.Command(QStringLiteral("counter 5")).startsWith(QLatin1String("ok")));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(acceptor.Command(QStringLiteral("coin 1")).contains(QLatin1String("accepted")));
        QFile::remove(SettingsFolder() + QStringLiteral("/CoinCounter.txt"));
    }
};

} // namespace

TEST_F(StationWithOldCoins, AcceptorRefusesCoinsWhileNobodyIsLoggedIn)
{
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    // After the start-up check.
    EXPECT_EQ(Mask(acceptor), QStringLiteral("0000"));
    EXPECT_TRUE(Refused(acceptor));

    // After the configuration dialog, in which Test probed the acceptor.
    int configs = 0;
    WhenModal<TfrmGettonieraConfig>([&configs](TfrmGettonieraConfig* dialog) {
        ++configs;
        dialog->btTest->click();
        dialog->btAnnulla->click();
    });
    AnswerOperatorDialog(QStringLiteral("capo"), QStringLiteral("Chiave"));
    window->btConfig->click();
    ASSERT_EQ(configs, 1);
    EXPECT_TRUE(WaitFor([&] { return Mask(acceptor) == QStringLiteral("0000"); }, 5000))
        << qPrintable(Mask(acceptor));
    EXPECT_TRUE(Refused(acceptor));

    // A session takes coins; "Fatto" refuses them again.
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_TRUE(WaitFor([&] { return Mask(acceptor) == QStringLiteral("ffff"); }, 5000));
    window->btLogOut->click();
    EXPECT_TRUE(WaitFor([&] { return Mask(acceptor) == QStringLiteral("0000"); }, 5000));

    // Closed by an operator during a session: refused too.
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato);
    EXPECT_TRUE(WaitFor([&] { return Mask(acceptor) == QStringLiteral("ffff"); }, 5000));
    AnswerOperatorDialog(QStringLiteral("capo"), QStringLiteral("Chiave"));
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(WaitFor([&] { return Mask(acceptor) == QStringLiteral("0000"); }, 5000));
    EXPECT_TRUE(Refused(acceptor));
    // No coin of the refused ones was booked for anybody.
    EXPECT_TRUE(Received(6).isEmpty());
}

TEST_F(StationWithOldCoins, FirstCustomerGetsOnlyTheirOwnCoins)
{
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    // At once, before the first poll: still the customer's coin.
    ASSERT_TRUE(acceptor.Command(QStringLiteral("coin 3")).contains(QLatin1String("accepted")));
    EXPECT_TRUE(WaitFor([&] { return !Received(6).isEmpty(); }, 10000));
    WaitMs(1500);
    EXPECT_EQ(Values(Received(6)), QList<int>{50});
    EXPECT_TRUE(WaitFor([&] { return window->lbCredito->text() == QStringLiteral("\u20AC 13,00"); }, 5000))
        << qPrintable(window->lbCredito->text());
    QFile journal(window->Crediting()->JournalFileName());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journal.readAll().contains("no stored counter: counter 10 taken up, buffer not booked"));
}

// A coin inserted while the server's address refuses connections is booked once, for
// its customer, when the server is back: here after the station was closed
// and started again in between.
TEST_F(StationTest, CoinInsertedDuringAnOutageIsBookedAfterARestart)
{
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    // In the customer's language.
    const QString text29 = GetText(29) + QStringLiteral(" !");
    // Nothing listens on the server's address: connections are refused.
    const QString address = sim.Address();
    sim.Stop();
    ASSERT_TRUE(acceptor.Command(QStringLiteral("coin 3")).contains(QLatin1String("accepted")));
    ASSERT_TRUE(WaitFor([&] { return box.Texts().count(text29) == 1; }, 10000))
        << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_EQ(window->Crediting()->PendingCount(), 1);

    AnswerOperatorDialog(QStringLiteral("capo"), QStringLiteral("Chiave"));
    ASSERT_TRUE(window->close());
    window.reset();
    acceptorModule.reset();
    ASSERT_TRUE(sim.Start(address, SimData())) << qPrintable(sim.ErrorText());

    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_TRUE(WaitFor([&] { return !Received(6).isEmpty(); }, 10000));
    WaitMs(1000);
    EXPECT_EQ(Received(6), QList<QByteArray>{"TipoMessaggio=6\r\nIDUser=7\r\nValore=50"});
    EXPECT_EQ(window->Crediting()->PendingCount(), 0);
    EXPECT_EQ(box.Texts().count(text29), 1);
}
