// The PC/SC reader against a private pcscd, with the virtual card in vpcd's
// first reader and the suite simulator on this test's loopback address.
#include "fixture.h"
#include "pcscd_process.h"

#include "cardsim_process.h"
#include "core/settings.h"
#include "core/wait.h"
#include "server/catalogue.h"
#include "smartcard/cardlogin.h"
#include "smartcard/cardreader.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace vantor {
namespace {

constexpr int kWaitMs = 20000; // generous: a card is seen 0.1-0.4 s after it connects

class PcscCard : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::TPcscdProcess::UsePrivateSocket(); }

    void SetUp() override
    {
        const QString skip = test::TPcscdProcess::SkipReason();
        if (!skip.isEmpty())
            GTEST_SKIP() << qPrintable(skip);
        test::LoadCardTexts();
        test::SetAccessCodeSetting(QString());
        ASSERT_TRUE(Server.Start(test::CurrentTestLoopback())) << qPrintable(Server.ErrorText());
    }

    void TearDown() override
    {
        Reader.reset(); // stops the watch before its service goes
        Card.Stop();
        Pcscd.Stop();
    }

    void StartPcscd() { ASSERT_TRUE(Pcscd.Start()) << qPrintable(Pcscd.ErrorText()); }

    // The reader as the login window sets it up: first reader, watch started,
    // events recorded with the thread they arrived on.
    void StartReader()
    {
        Reader = CreateCardReader();
        Reader->Init();
        Reader->SetUseReaderNum(0);
        QObject::connect(Reader.get(), &ICardReader::OnCardInserted,
                         [this](QObject* sender) { Record("in", sender); });
        QObject::connect(Reader.get(), &ICardReader::OnCardRemoved,
                         [this](QObject* sender) { Record("out", sender); });
        Reader->StartWatching();
    }

    void Record(const QString& what, QObject* sender)
    {
        Events << what;
        OnMainThread = OnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        SenderIsReader = SenderIsReader && sender == Reader.get();
    }

    bool WaitForLast(const QString& what)
    {
        return WaitFor([&] { return !Events.isEmpty() && Events.last() == what; }, kWaitMs);
    }

    void StartCard(const sim::TCardSimOptions& options = {})
    {
        ASSERT_TRUE(Card.Start(options)) << qPrintable(Card.ErrorText());
        ASSERT_TRUE(Card.Insert()) << qPrintable(Card.ErrorText());
    }

    QByteArray CardRoutine()
    {
        return RichiestaSmartCard(*Reader, Ready, Server.Address(), SettingsFileName());
    }

    test::TPcscdProcess Pcscd;
    sim::TCardSimProcess Card;
    sim::TSuiteSimProcess Server;
    std::unique_ptr<ICardReader> Reader;
    QStringList Events;
    bool OnMainThread = true;
    bool SenderIsReader = true;
    bool Ready = true;
};

TEST_F(PcscCard, CardLogsInAndRemovalIsReported)
{
    const struct
    {
        const char* name;
        sim::TCardSimOptions options;
        TCardProtocol protocol;
    } cases[] = {
        {"T=1", {}, TCardProtocol::T1},
        {"T=0",
         [] {
             sim::TCardSimOptions o;
             o.T0 = true;
             return o;
         }(),
         TCardProtocol::T0},
        {"T=0, response fetched after 9F",
         [] {
             sim::TCardSimOptions o;
             o.T0 = true;
             o.Deferred = true;
             return o;
         }(),
         TCardProtocol::T0},
    };
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    StartReader();
    EXPECT_EQ(Reader->ReaderList().value(0), QStringLiteral("Virtual PCD 00 00"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        ASSERT_NO_FATAL_FAILURE(StartCard(c.options));
        ASSERT_TRUE(WaitForLast("in"));

        ASSERT_TRUE(Reader->Connect());
        EXPECT_EQ(Reader->AttrProtocol(), c.protocol);
        Reader->Disconnect();

        const int messagesBefore = int(Server.ReceivedMessages().size());
        const QByteArray reply = CardRoutine();
        const TLoginResult login = ReadLoginReply(reply);
        EXPECT_TRUE(login.Ok) << reply.constData();
        EXPECT_EQ(login.IDUser, 7);
        EXPECT_EQ(login.FullName(), QStringLiteral("Mario Rossi"));
        EXPECT_TRUE(Ready);
        const QList<QByteArray> received = Server.ReceivedMessages().mid(messagesBefore);
        EXPECT_EQ(received, QList<QByteArray>{test::kMarioCardLogin});
        EXPECT_TRUE(Card.WaitForEvent("reset")); // the routine's disconnect resets the card
        if (c.options.Deferred) {
            EXPECT_EQ(Card.Count("read "), 1);
        }

        ASSERT_TRUE(Card.Remove());
        ASSERT_TRUE(WaitForLast("out"));
        // The watch restarted by the routine did not report the same card twice.
        EXPECT_EQ(Events.join(u','), QStringLiteral("in,out"));
        Card.Stop();
    }
    EXPECT_TRUE(OnMainThread);
    EXPECT_TRUE(SenderIsReader);
}

TEST_F(PcscCard, UnreadableCardGivesText37WithoutContactingTheServer)
{
    const struct
    {
        const char* name;
        sim::TCardSimOptions options;
        int reads;
    } cases[] = {
        {"wrong access code",
         [] {
             sim::TCardSimOptions o;
             o.Code = "010203";
             return o;
         }(),
         0},
        {"READ BINARY fails",
         [] {
             sim::TCardSimOptions o;
             o.FailRead = true;
             return o;
         }(),
         1},
        {"line break in the name",
         [] {
             sim::TCardSimOptions o;
             o.Name = "Ma\\r\\nrio";
             return o;
         }(),
         1},
    };
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    StartReader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        ASSERT_NO_FATAL_FAILURE(StartCard(c.options));
        ASSERT_TRUE(WaitForLast("in"));
        EXPECT_EQ(CardRoutine(), test::kCardUnreadable);
        EXPECT_TRUE(Ready);
        EXPECT_EQ(Card.Count("read "), c.reads);
        Card.Stop(); // the card leaves the reader with its process
        ASSERT_TRUE(WaitForLast("out"));
    }
    EXPECT_TRUE(Server.ReceivedMessages().isEmpty());
}

// The watch starts before the service and its reader exist, as at a station
// whose reader is plugged in later.
TEST_F(PcscCard, ReaderThatAppearsLaterIsPickedUp)
{
    StartReader();
    EXPECT_TRUE(Reader->ReaderList().isEmpty());
    WaitMs(300);
    EXPECT_TRUE(Events.isEmpty());

    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_NO_FATAL_FAILURE(StartCard());
    ASSERT_TRUE(WaitForLast("in"));
    EXPECT_TRUE(ReadLoginReply(CardRoutine()).Ok);
    EXPECT_TRUE(OnMainThread);
}

TEST_F(PcscCard, RestartOfThePcscServiceIsRecovered)
{
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    StartReader();
    ASSERT_NO_FATAL_FAILURE(StartCard());
    ASSERT_TRUE(WaitForLast("in"));
    ASSERT_TRUE(ReadLoginReply(CardRoutine()).Ok);

    // The service goes away with the card in the reader and comes back; the
    // card connects to the new vpcd by itself.
    Pcscd.Stop();
    WaitMs(700); // the watch meets the stopped service and keeps trying
    ASSERT_NO_FATAL_FAILURE(StartPcscd());
    ASSERT_TRUE(Card.WaitForEvent("reconnected", kWaitMs)) << qPrintable(Card.Events().join(u',')) << "\n"
                                                           << Pcscd.Log().right(3000).constData();

    // Take the card out and put it in again: both are seen by the new context.
    ASSERT_TRUE(Card.Remove());
    ASSERT_TRUE(WaitForLast("out"));
    ASSERT_TRUE(Card.Insert());
    ASSERT_TRUE(WaitForLast("in"));

    const int messagesBefore = int(Server.ReceivedMessages().size());
    const QByteArray reply = CardRoutine();
    EXPECT_TRUE(ReadLoginReply(reply).Ok) << reply.constData();
    EXPECT_EQ(Server.ReceivedMessages().mid(messagesBefore), QList<QByteArray>{test::kMarioCardLogin});
    EXPECT_TRUE(OnMainThread);
}

} // namespace
} // namespace vantor
