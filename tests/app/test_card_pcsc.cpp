// Card login through the login window: a private pcscd with the vpcd reader,
// the virtual card, the suite simulator and the acceptor emulator.
#include "station_fixture.h"

#include "cardsim_process.h"
#include "pcscd_process.h"

#include "coins/crediting.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "smartcard/cardreader.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace vantor;
using namespace vantor::test;

namespace {

using Kind = FakeMessageBox::Kind;

constexpr int kWaitMs = 20000; // generous: a card is seen 0.1-0.4 s after it connects

const QByteArray kMarioCardLogin = QByteArrayLiteral(
    "TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\nName=Mario\r\nLastName=Rossi\r\n");

class CardStation : public StationTest
{
protected:
    static void SetUpTestSuite() { TPcscdProcess::UsePrivateSocket(); }

    void SetUp() override
    {
        const QString skip = TPcscdProcess::SkipReason();
        if (!skip.isEmpty())
            GTEST_SKIP() << qPrintable(skip);
        StationTest::SetUp();
    }

    void TearDown() override
    {
        StationTest::TearDown(); // the window stops its watch before the service goes
        card.Stop();
        pcscd.Stop();
    }

    // The real PC/SC reader; its events are also recorded here.
    std::unique_ptr<ICardReader> MakeCardReader() override
    {
        std::unique_ptr<ICardReader> reader = CreateCardReader();
        QObject::connect(reader.get(), &ICardReader::OnCardInserted, [this] { cardEvents << "in"; });
        QObject::connect(reader.get(), &ICardReader::OnCardRemoved, [this] { cardEvents << "out"; });
        return reader;
    }

    void StartPcscd() { ASSERT_TRUE(pcscd.Start()) << qPrintable(pcscd.ErrorText()); }

    void StartCard(const sim::TCardSimOptions& options = {})
    {
        ASSERT_TRUE(card.Start(options)) << qPrintable(card.ErrorText());
    }

    bool WaitForLastEvent(const QString& what)
    {
        return WaitFor([&] { return !cardEvents.isEmpty() && cardEvents.last() == what; }, kWaitMs);
    }

    // Puts the card in and waits for the session it opens.
    void InsertAndLogIn()
    {
        ASSERT_TRUE(card.Insert()) << qPrintable(card.ErrorText());
        ASSERT_TRUE(WaitFor([&] { return window->FLoggato || !box.shown.isEmpty(); }, kWaitMs));
        ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    }

    void RemoveAndLogOut()
    {
        ASSERT_TRUE(card.Remove()) << qPrintable(card.ErrorText());
        ASSERT_TRUE(WaitForLastEvent("out"));
        ASSERT_TRUE(WaitFor([&] { return !window->FLoggato; }, kWaitMs));
    }

    TPcscdProcess pcscd;
    sim::TCardSimProcess card;
    QStringList cardEvents;
};

} // namespace

TEST_F(CardStation, CardLogsInAndPullingItLogsOut)
{
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_NO_FATAL_FAILURE(StartCard());
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    const int enables = FramesOf(kEnableAll);

    ASSERT_NO_FATAL_FAILURE(InsertAndLogIn());
    EXPECT_EQ(Received(19), QList<QByteArray>{kMarioCardLogin});
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsCredito);
    EXPECT_EQ(window->lbUtente->text(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(window->lbCredito->text(), QStringLiteral("\u20AC 12,50"));
    EXPECT_TRUE(window->btLogOut->isVisible());
    EXPECT_TRUE(WaitFor([&] { return FramesOf(kEnableAll) > enables; }, 5000));
    EXPECT_TRUE(window->FPronto);
    EXPECT_TRUE(card.WaitForEvent("reset")); // the routine let go of the card

    const int inhibits = FramesOf(kInhibitAll);
    ASSERT_NO_FATAL_FAILURE(RemoveAndLogOut());
    EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
    EXPECT_TRUE(window->btConferma->isVisible());
    EXPECT_TRUE(window->btConfig->isVisible());
    EXPECT_FALSE(window->btLogOut->isVisible());
    EXPECT_FALSE(window->Crediting()->TimerAccettaMonete.isActive());
    EXPECT_TRUE(WaitFor([&] { return FramesOf(kInhibitAll) > inhibits; }, 5000));

    // A card put in during a password session is not read; pulling it ends
    // that session, as any card does.
    TypeLogin(QStringLiteral("anna"), QStringLiteral("anna 2"));
    ASSERT_TRUE(window->FLoggato) << qPrintable(box.Texts().join(QLatin1Char('|')));
    const int logins = static_cast<int>(Received(19).size());
    const int reads = card.Count(QStringLiteral("read "));
    ASSERT_TRUE(card.Insert());
    ASSERT_TRUE(WaitForLastEvent("in"));
    WaitMs(500);
    EXPECT_EQ(Received(19).size(), logins);
    EXPECT_EQ(card.Count(QStringLiteral("read ")), reads);
    EXPECT_TRUE(window->FLoggato);
    EXPECT_EQ(window->lbUtente->text(), QStringLiteral("Anna Bianchi"));
    ASSERT_NO_FATAL_FAILURE(RemoveAndLogOut());
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
}

// A card that refuses the access code or its read gives text 37, and the
// server hears nothing of it.
TEST_F(CardStation, UnreadableCardShowsText37)
{
    struct Row
    {
        const char* name;
        sim::TCardSimOptions options;
    };
    const Row rows[] = {
        {"wrong access code",
         [] {
             sim::TCardSimOptions o;
             o.Code = QStringLiteral("010203");
             return o;
         }()},
        {"READ BINARY fails",
         [] {
             sim::TCardSimOptions o;
             o.FailRead = true;
             return o;
         }()},
    };
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        ASSERT_NO_FATAL_FAILURE(StartCard(row.options));
        ASSERT_TRUE(card.Insert());
        ASSERT_TRUE(WaitFor([&] { return !box.shown.isEmpty(); }, kWaitMs));
        ASSERT_EQ(box.shown.size(), 1);
        EXPECT_EQ(box.shown[0].kind, Kind::Warning);
        EXPECT_EQ(box.shown[0].text, GetText(37) + QStringLiteral(" !"));
        EXPECT_FALSE(window->FLoggato);
        EXPECT_TRUE(window->FPronto);
        EXPECT_EQ(window->pcCoins->currentWidget(), window->tsLogin);
        card.Stop(); // the card leaves the reader with its process
        ASSERT_TRUE(WaitForLastEvent("out"));
    }
    EXPECT_TRUE(Received(19).isEmpty());
}

// A card already in the reader when the window starts is reported while the
// station is still connecting: it is ignored, and is read once put in again.
TEST_F(CardStation, CardInsertedWhileStartingIsIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_NO_FATAL_FAILURE(StartCard());
    ASSERT_TRUE(card.Insert());
    // Hold the start's handshake until the window has had the card's report.
    bool reportedWhileStarting = false;
    beforeExchange = [&](const QByteArray& request) {
        if (!request.startsWith("TipoMessaggio=13\r\n") || window->FPronto)
            return;
        reportedWhileStarting = WaitFor([&] { return cardEvents.contains(QStringLiteral("in")); }, kWaitMs);
    };
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    beforeExchange = nullptr;
    ASSERT_TRUE(reportedWhileStarting);

    WaitMs(500);
    EXPECT_FALSE(window->FLoggato);
    EXPECT_TRUE(Received(19).isEmpty());
    EXPECT_EQ(card.Count(QStringLiteral("verify")), 0);

    ASSERT_NO_FATAL_FAILURE(RemoveAndLogOut());
    ASSERT_NO_FATAL_FAILURE(InsertAndLogIn());
    EXPECT_EQ(Received(19), QList<QByteArray>{kMarioCardLogin});
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
}

// The PC/SC service is away at start and restarts during a session: the
// station keeps working without a word to the customer, and cards log in again.
TEST_F(CardStation, StationRidesOutThePcscService)
{
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));

    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_NO_FATAL_FAILURE(StartCard());
    ASSERT_NO_FATAL_FAILURE(InsertAndLogIn());

    pcscd.Stop();
    WaitMs(700); // the watch meets the stopped service and keeps trying
    // Meanwhile the customer ends the session and a password login works.
    window->btLogOut->click();
    EXPECT_FALSE(window->FLoggato);
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    EXPECT_TRUE(window->FLoggato);
    window->btLogOut->click();

    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_TRUE(card.WaitForEvent("reconnected", kWaitMs)) << qPrintable(card.Events().join(u','));
    // The card stayed in: whether the new service reports it again or not, it
    // is read afresh once taken out and put back.
    WaitMs(1000);
    ASSERT_TRUE(WaitFor([&] { return window->FPronto; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(RemoveAndLogOut());
    const int logins = static_cast<int>(Received(19).size());
    ASSERT_NO_FATAL_FAILURE(InsertAndLogIn());
    EXPECT_EQ(Received(19).mid(logins), QList<QByteArray>{kMarioCardLogin});
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
}
