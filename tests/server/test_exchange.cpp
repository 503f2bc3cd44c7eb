/*
 * Runs real request and reply exchanges against the suite simulator process, started in each test
 * with an optional "--fault" mode that bends its framing or timing. Requests go out behind
 * "MSGLENGTH=n\r\n", and a reply must come back the same way, with n matching the bytes that
 * follow. A header split across reads, surplus or garbage bytes, an over-size reply, or part of a
 * reply at the time limit each yield the fixed incomplete reply. Zero length, refusal, a dropped
 * connection, silence or an unresolvable host yield the unreachable reply. Further tests cover
 * folder set-up, time texts, the error log and failures with missing texts.
 */
#include "server/exchange.h"

#include "core/wait.h"
#include "fake_messagebox.h"
#include "fixture.h"
#include "server/catalogue.h"
#include "server/message.h"
#include "server/netscan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::sim::TSuiteSimProcess;

namespace {

class ExchangeTest : public ::testing::Test
{
protected:
    // Loading the texts makes the two failure replies equal kIncompleteReply and kNoServerReply
    // byte for byte.
    void SetUp() override { test::LoadServerTexts(); }

    // One exchange with the simulator, timed.
    QByteArray Run(const QByteArray& request, qint64* elapsed = nullptr)
    {
        // The clock covers only the constructor, since TReceivedMessage performs the whole
        // exchange there. Run also checks that ReplyLines is the split of Reply for every outcome,
        // failures included.
        QElapsedTimer clock;
        clock.start();
        TReceivedMessage message(request, sim.Address());
        if (elapsed)
            *elapsed = clock.elapsed();
        EXPECT_EQ(message.ReplyLines, SplitMessageLines(message.Reply));
        return message.Reply;
    }

    // Tests that loop over faults call StartSimulator on this same object once for each fault.
    TSuiteSimProcess sim;
};

// A booking of 50 hundredths for customer 7. Its 23-byte reply makes the header "MSGLENGTH=23\r\n"
// exactly 14 bytes long: 10 for the key, 2 digits and CR LF.
const QByteArray kCoin = BuildCoinBooking(7, 50);
// The simulator's reply to kCoin for the sample customer, behind "MSGLENGTH=23\r\n".
const QByteArray kCoinReply = "CreditoCorrente=13,00\r\n";

} // namespace

TEST_F(ExchangeTest, OneChunkReplyAndTheFramedRequest)
{
    test::StartSimulator(sim);
    // The blank after "Host=" is sent as is. The 30-byte body must appear in the raw log behind
    // "MSGLENGTH=30\r\n", proving the header is added and the body left unchanged.
    const QByteArray request = "TipoMessaggio=17\r\nHost= PC07\r\n";
    ASSERT_EQ(request.size(), 30);
    TReceivedMessage message(request, sim.Address());
    EXPECT_EQ(message.Reply, "ErrorMsg=\r\nIDUser=7\r\nName=Mario\r\nLastName=Rossi\r\n");
    EXPECT_EQ(message.ExpectedLength, message.Reply.size());
    EXPECT_EQ(sim.RawLog(), "MSGLENGTH=30\r\n" + request);

    TReceivedMessage coin(kCoin, sim.Address());
    EXPECT_EQ(coin.Reply, kCoinReply);
    EXPECT_EQ(coin.ExpectedLength, kCoinReply.size());
    EXPECT_EQ(coin.ReplyLines, QStringList{"CreditoCorrente=13,00"});
    // The two exchanges reach the simulator in order, each as a message of its own.
    EXPECT_EQ(sim.ReceivedMessages(), (QList<QByteArray>{request, kCoin}));
}

TEST_F(ExchangeTest, ChunkSplitRightAfterTheHeaderCompletes)
{
    // Splitting at 14 cuts exactly after the header, so the body comes in a later read and must
    // still be joined to it.
    test::StartSimulator(sim, {"--fault", "split:14"});
    EXPECT_EQ(Run(kCoin), kCoinReply);
}

TEST_F(ExchangeTest, HeaderSplitAcrossChunksNeverCompletes)
{
    // Inside "MSGLENGTH=", and after the digits but before the CR LF.
    for (const char* fault : {"split:4", "split:12"}) {
        // Split 4 falls inside "MSGLENGTH=", split 12 between "23" and CR LF. The header has to
        // come whole in the first read, or the exchange ends incomplete.
        test::StartSimulator(sim, {"--fault", fault});
        EXPECT_EQ(Run(kCoin), test::kIncompleteReply) << fault;
    }
}

TEST_F(ExchangeTest, AnnouncedLengthZeroIsNoReply)
{
    // An announced length of zero counts as no reply at all, not as an empty success.
    test::StartSimulator(sim, {"--fault", "zero"});
    EXPECT_EQ(Run(kCoin), test::kNoServerReply);
}

TEST_F(ExchangeTest, MoreBytesThanAnnouncedAndGarbageAreIncomplete)
{
    for (const char* fault : {"wronglength", "garbage"}) {
        test::StartSimulator(sim, {"--fault", fault});
        EXPECT_EQ(Run(kCoin), test::kIncompleteReply) << fault;
    }
}

TEST_F(ExchangeTest, SilentServerEndsAtTheTimeLimit)
{
    // The reply is held for 60 seconds, far past the limit. The upper bound checks the wait ends
    // within 10 seconds of ReplyTimeout, which is 5000 ms.
    test::StartSimulator(sim, {"--fault", "late:60000"});
    qint64 elapsed = 0;
    EXPECT_EQ(Run(kCoin, &elapsed), test::kNoServerReply);
    EXPECT_GE(elapsed, ReplyTimeout());
    EXPECT_LT(elapsed, ReplyTimeout() + 10000);
}

TEST_F(ExchangeTest, PartOfAReplyAtTheTimeLimitIsIncomplete)
{
    // Some bytes arrive before the limit, so the outcome is incomplete rather than unreachable.
    test::StartSimulator(sim, {"--fault", "partial"});
    qint64 elapsed = 0;
    EXPECT_EQ(Run(kCoin, &elapsed), test::kIncompleteReply);
    EXPECT_GE(elapsed, ReplyTimeout());
}

TEST_F(ExchangeTest, LateReplyWithinTheLimitCompletes)
{
    // A 1500 ms delay stays inside the 5000 ms limit.
    test::StartSimulator(sim, {"--fault", "late:1500"});
    EXPECT_EQ(Run(kCoin), kCoinReply);
}

TEST_F(ExchangeTest, RefusedAndDroppedConnections)
{
    for (const char* fault : {"refuse", "drop"}) {
        test::StartSimulator(sim, {"--fault", fault});
        EXPECT_EQ(Run(kCoin), test::kNoServerReply) << fault;
    }
}

TEST_F(ExchangeTest, UnresolvableHost)
{
    // Names under ".invalid" never resolve, so the exchange fails before connecting, and
    // ReplyLines is still filled from the failure reply.
    TReceivedMessage message(kCoin, "vantor-station-server.invalid");
    EXPECT_EQ(message.Reply, test::kNoServerReply);
    EXPECT_EQ(message.ReplyLines, SplitMessageLines(test::kNoServerReply));
}

// An over-size reply ends at once, not at the time limit (the simulator keeps
// the connection open, so only the size bound can end it early).
TEST_F(ExchangeTest, OversizeReplyEndsAtOnce)
{
    for (const char* fault : {"oversize", "flood"}) {
        // The simulator keeps the connection open, so only the size bound can end the exchange,
        // and elapsed must stay below ReplyTimeout.
        test::StartSimulator(sim, {"--fault", fault});
        qint64 elapsed = 0;
        EXPECT_EQ(Run(kCoin, &elapsed), test::kIncompleteReply) << fault;
        EXPECT_LT(elapsed, ReplyTimeout()) << fault;
    }
}

// A handler that runs during an exchange's wait may start its own exchange;
// both get their own replies.
TEST_F(ExchangeTest, NestedExchangeDuringAWait)
{
    // Every reply is held for 1000 ms. The 200 ms timer fires inside the outer wait and books 200
    // hundredths for customer 8, so its "2,00" differs from the outer "13,00", and a swapped reply
    // would show.
    test::StartSimulator(sim, {"--fault", "late:1000"});
    QByteArray inner;
    QTimer::singleShot(200, [&] { inner = Exchange(BuildCoinBooking(8, 200), sim.Address()); });
    const QByteArray outer = Exchange(kCoin, sim.Address());
    EXPECT_EQ(outer, kCoinReply);
    EXPECT_EQ(inner, "CreditoCorrente=2,00\r\n");
}

TEST(ServerLink, StartUpCreatesTheCommonFolders)
{
    // Each test runs in a process of its own, in fresh folders.
    const bool existed = QDir(CompanyCommonFolder()).exists();
    InitServerLink();
    // The folder was absent before the call, so InitServerLink is what created it; afterwards
    // ReplyTimeout reads 5000.
    EXPECT_FALSE(existed);
    EXPECT_TRUE(QDir(CompanyCommonFolder()).exists());
    EXPECT_TRUE(QDir(ProductCommonFolder()).exists());
    EXPECT_EQ(ReplyTimeout(), 5000);
}

TEST(ServerLink, TimeTextsUseTheLocaleSeparator)
{
    struct Case
    {
        QLocale locale;
        const char* longText;
        const char* shortText;
    };
    // The hour has no leading zero and minutes and seconds are padded; only the separator follows
    // the locale, a dot in Finnish. 23:00:00 is 8 characters in each locale.
    const Case cases[] = {
        {QLocale(QLocale::Italian, QLocale::Italy), "9:05:07", "9:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "9:05:07", "9:05"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "9.05.07", "9.05"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(LongTimeText(QTime(9, 5, 7)), c.longText) << qPrintable(c.locale.name());
        EXPECT_EQ(ShortTimeText(QTime(9, 5, 7)), c.shortText) << qPrintable(c.locale.name());
        EXPECT_EQ(LongTimeText(QTime(23, 0, 0)).size(), 8);
    }
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

TEST(ServerLink, LogServerErrorShowsTheMessageInTheStation)
{
    test::FakeMessageBox box;
    // Outside the server program the error goes to a plain message box and no log file is written.
    LogServerError(box, "Cliente sconosciuto", 1);
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, test::FakeMessageBox::Kind::Plain);
    EXPECT_EQ(box.shown[0].text, "Cliente sconosciuto");
    EXPECT_FALSE(QFile::exists(ServerErrorLogPath()));
}

TEST(ServerLink, LogServerErrorAppendsALineInTheServerProgram)
{
    InitServerLink();
    test::FakeMessageBox box;
    // Two differently spelled server program paths, one with forward slashes and one
    // Windows-style, both count as the server program: nothing is shown and each call appends one
    // line.
    LogServerErrorAs("/opt/suite/ZavaredoZazu.exe", box, "primo", 1);
    LogServerErrorAs("C:\\Suite\\zavaredozazu64.exe", box, QString::fromUtf8("il \"secondo\" è qui"), 18);
    EXPECT_TRUE(box.shown.isEmpty());

    QFile file(ServerErrorLogPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Lines end in CR LF, so splitting on LF leaves a CR on each line and an empty third piece.
    // Each line holds three quoted, comma-joined fields: the date with an optional time, the text
    // and the number. Inner quotes are not doubled, and è is written as byte 0xE8.
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.constData();
    EXPECT_TRUE(lines[2].isEmpty());
    const QString date = ShortDateText(QDate::currentDate());
    const QRegularExpression first("^\"" + QRegularExpression::escape(date) +
                                   "( \\d{1,2}:\\d\\d:\\d\\d)?\",\"primo\",\"1\"\r$");
    EXPECT_TRUE(first.match(QString::fromLatin1(lines[0])).hasMatch()) << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("\",\"il \"secondo\" \xe8 qui\",\"18\"\r")) << lines[1].constData();
}

// A text table without the failure texts must not turn a failed exchange into
// an empty "ErrorMsg", which every reader takes for success.
TEST(ServerLink, FailureRepliesReadAsFailuresWithoutTheirTexts)
{
    // This language file holds only text 1, so texts 274 and 275 are missing.
    QDir().mkpath(ProductCommonFolder());
    QFile file(ProductCommonFolder() + QStringLiteral("/language.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[components]\r\n[sourcestrings]\r\n1.ita=Uno\r\n");
    file.close();
    SetLanguage(0);

    // Nothing listens on this loopback port: the exchange fails with text 275.
    const QByteArray reply = Exchange(kCoin, QStringLiteral("127.0.2.9"));
    // With text 275 missing, a built-in English text is used, so ErrorMsg stays non-empty and
    // every reader sees a failure.
    EXPECT_EQ(reply, "ErrorMsg=The server cannot be reached");
    EXPECT_FALSE(ReadHandshakeReply(reply).Ok);
    EXPECT_FALSE(ReadLoginReply(reply).Ok);
    EXPECT_FALSE(ReadJobReportError(reply).isEmpty());
    EXPECT_EQ(FailureText(274), "The server's reply is incomplete");
    // A malformed login reply says why with the stand-in too.
    EXPECT_EQ(ReadLoginReply("Balance=x\r\n").ErrorMsg, "The server's reply is incomplete");
}

// A computer found by the Linux network search is one the exchange reaches:
// here the daemon resolved the simulator's host name, which this computer
// cannot look up, so the search hands back its address.
TEST_F(ExchangeTest, ComputerFoundByTheNetworkSearchIsReachable)
{
    test::StartSimulator(sim);
    // Two lines of parsable browse output, an announcement line and a resolved "=" line carrying
    // the simulator's address. The look-up callback answers empty for every name, so the parser
    // must take the address from the resolved line.
    const QByteArray browse = "+;lo;IPv4;suite [52:54:00:00:00:01];_workstation._tcp;local\n"
                              "=;lo;IPv4;suite [52:54:00:00:00:01];_workstation._tcp;local;suite.local;" +
                              sim.Address().toLatin1() + ";9;\n";
    const QStringList found = ParseAvahiBrowse(browse, [](const QString&) { return QString(); });
    ASSERT_EQ(found, QStringList{sim.Address()});
    const QByteArray reply = Exchange(BuildHandshake(QStringLiteral("PC07"), QString()), found[0]);
    EXPECT_TRUE(ReadHandshakeReply(reply).Ok) << reply.constData();
}
