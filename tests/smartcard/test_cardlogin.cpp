// The APDU logic and the card routine, against the scripted reader.
#include "fixture.h"

#include "core/settings.h"
#include "core/wait.h"
#include "server/catalogue.h"
#include "smartcard/cardlogin.h"
#include "smartcard/cardreader_fake.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

namespace vantor {
namespace {

// E.g. "9000" gives the two bytes 0x90 0x00.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A card with the station's layout: verifies `code`, answers SELECT 3F00 and
// READ BINARY from its 256 bytes of data.
struct TScriptCard
{
    // The default matches the access code used when the setting is absent.
    QByteArray Code = Hex("A35C17");
    QByteArray Data = QByteArray(256, '\0');
    // A test sets this to any status other than 9000 to make every READ BINARY fail before the
    // verification check.
    QByteArray ReadStatus = Hex("9000");
    bool Verified = false;

    // Overwrites in place, so Data stays 256 bytes long.
    void Put(int at, const QByteArray& bytes) { Data.replace(at, bytes.size(), bytes); }

    // Dispatches on the APDU header. VERIFY carries 3 code bytes and SELECT carries 2 file bytes.
    // READ BINARY is 00 B0 P1 P2 Le and returns Le bytes from offset P2; P1 is not used.
    // "00B000206E" reads 110 bytes from 32, which are the fields at 32, 42 and 92.
    std::optional<QByteArray> operator()(const QByteArray& apdu)
    {
        if (apdu.startsWith(Hex("0020000003"))) {
            Verified = apdu.mid(5) == Code;
            // Only the last VERIFY counts, so a wrong code also clears an earlier success.
            return Verified ? Hex("9000") : Hex("63C2");
        }
        if (apdu.startsWith(Hex("00A4000002")))
            return apdu.mid(5) == Hex("3F00") ? Hex("9000") : Hex("6A82");
        if (apdu.startsWith(Hex("00B0")) && apdu.size() == 5) {
            if (ReadStatus != Hex("9000"))
                return ReadStatus;
            // Reading before a successful VERIFY is refused.
            if (!Verified)
                return Hex("6982");
            return Data.mid(quint8(apdu[3]), quint8(apdu[4])) + Hex("9000");
        }
        // Any other instruction is answered as not supported.
        return Hex("6D00");
    }
};

class CardLogin : public ::testing::Test
{
protected:
    // The card holds the layout the routine reads: ID at 32, name at 42, last name at 92.
    // Reader.Card calls through to the Card member, so a test can still change Card after SetUp.
    void SetUp() override
    {
        test::LoadCardTexts();
        test::SetAccessCodeSetting(QString()); // the default code
        Reader.SetUseReaderNum(0);
        Card.Put(32, "1234");
        Card.Put(42, "Mario");
        Card.Put(92, "Rossi");
        Reader.Card = [this](const QByteArray& apdu) { return Card(apdu); };
    }

    // A host where nothing listens: had the routine sent anything, the reply
    // would be the exchange's error, not the card's.
    QString NoServer() const { return test::CurrentTestLoopback(); }

    TFakeCardReader Reader;
    TScriptCard Card;
    // The ready flag that the card routine clears and restores.
    bool Ready = true;
};

TEST(HexToBytes, KeepsTheHexDigitsInPairs)
{
    const struct
    {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"00A4000002", Hex("00A4000002")},
        {"3F00", Hex("3F00")},
        {"00B000", Hex("00B000")},
        {"3f 00-zz:b0", Hex("3F00B0")}, // other characters are skipped, case does not matter
        {"abc", Hex("AB0C")},           // an odd last digit is a byte of its own
        {"g", QByteArray()},
        {"", QByteArray()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToBytes(QString::fromLatin1(c.text)), c.bytes) << c.text;
}

// The last two bytes are the status. A 9F status triggers a fetch, "A0C00000" followed by the
// length from SW2. A response shorter than two bytes, or none at all, gives empty data and status
// 00 00.
TEST(CardTransmit, SplitsStatusAndFetchesDeferredResponses)
{
    const struct
    {
        const char* name;
        QList<QByteArray> responses; // what the card answers, in turn
        QByteArray data;
        quint8 sw1, sw2;
        QStringList apdus;
    } cases[] = {
        {"plain", {Hex("01029000")}, Hex("0102"), 0x90, 0x00, {"00B0002002"}},
        {"status only", {Hex("6A82")}, {}, 0x6A, 0x82, {"00B0002002"}},
        {"9F fetches with A0 C0",
         {Hex("9F03"), Hex("0A0B0C9000")},
         Hex("0A0B0C"),
         0x90,
         0x00,
         {"00B0002002", "A0C0000003"}},
        {"9F, then the fetch's own status",
         {Hex("9F03"), Hex("6F00")},
         {},
         0x6F,
         0x00,
         {"00B0002002", "A0C0000003"}},
        {"9F, then the fetch fails", {Hex("9F03")}, {}, 0x00, 0x00, {"00B0002002", "A0C0000003"}},
        {"one byte", {Hex("90")}, {}, 0x00, 0x00, {"00B0002002"}},
        {"nothing", {QByteArray()}, {}, 0x00, 0x00, {"00B0002002"}},
        {"failed transmission", {}, {}, 0x00, 0x00, {"00B0002002"}},
    };
    for (const auto& c : cases) {
        TFakeCardReader reader;
        reader.SetUseReaderNum(0);
        ASSERT_TRUE(reader.Connect());
        reader.Responses = c.responses;
        // The second argument is appended to the header, giving "00B0002002".
        const TCardResponse r = reader.Transmit(Hex("00B00020"), Hex("02"));
        EXPECT_EQ(r.Data, c.data) << c.name;
        EXPECT_EQ(r.SW1, c.sw1) << c.name;
        EXPECT_EQ(r.SW2, c.sw2) << c.name;
        EXPECT_EQ(reader.Apdus(), c.apdus) << c.name;
    }
}

TEST(CardTransmit, NoCardConnectedFails)
{
    TFakeCardReader reader;
    // Reader 3 does not exist, so Connect fails and Transmit sends nothing.
    reader.SetUseReaderNum(3); // outside the list: no reader, no connection
    EXPECT_FALSE(reader.Connect());
    reader.Responses = {Hex("9000")};
    const TCardResponse r = reader.Transmit(Hex("0020000003"), Hex("010203"));
    EXPECT_TRUE(r.Data.isEmpty());
    EXPECT_EQ(r.SW1, 0);
    EXPECT_EQ(r.SW2, 0);
}

TEST(VerifyCardCode, SendsTheCodeAndWantsExactly9000)
{
    const struct
    {
        QByteArray answer;
        bool ok;
    } cases[] = {
        {Hex("9000"), true},  {Hex("63C2"), false}, {Hex("6983"), false},
        {Hex("9001"), false}, {Hex("9100"), false}, {QByteArray(), false},
    };
    for (const auto& c : cases) {
        TFakeCardReader reader;
        reader.SetUseReaderNum(0);
        reader.Connect();
        reader.Responses = {c.answer};
        // The three code bytes follow "0020000003" as in the VERIFY APDU.
        EXPECT_EQ(VerifyCardCode(reader, 0xA3, 0x5C, 0x17), c.ok) << c.answer.toHex().constData();
        EXPECT_EQ(reader.Apdus(), QStringList{"0020000003A35C17"});
    }
}

// One SELECT 3F00 and one READ BINARY of 10 + 50 + 50 = 110 bytes (0x6E) at offset 32 (0x20). Each
// field ends at its first 00 or at missing data. Any status other than 9000 gives false, but the
// data read is still cut into fields. The fields replace what the list held, so "stale" is gone.
TEST(ReadCardFields, CutsTheDataIntoFields)
{
    const QByteArray fifty(50, 'N');
    const struct
    {
        const char* name;
        QByteArray answer;
        bool ok;
        QList<QByteArray> fields;
    } cases[] = {
        {"ends at 00",
         QByteArray("1234\0\0\0\0\0\0", 10) + QByteArray("Mario").leftJustified(50, '\0') +
             QByteArray("Rossi").leftJustified(50, '\0') + Hex("9000"),
         true,
         {"1234", "Mario", "Rossi"}},
        {"full width, no 00",
         QByteArray("0123456789") + fifty + QByteArray("R").leftJustified(50, '\0') + Hex("9000"),
         true,
         {"0123456789", fifty, "R"}},
        {"short data counts as 00", QByteArray("12345678") + Hex("9000"), true, {"12345678", "", ""}},
        {"short in the middle", QByteArray("1234567890Mar") + Hex("9000"), true, {"1234567890", "Mar", ""}},
        {"bytes after 00 ignored",
         QByteArray("12\0"
                    "99",
                    5) +
             Hex("9000"),
         true,
         {"12", "", ""}},
        {"refused read", Hex("6A82"), false, {"", "", ""}},
        {"data with a warning", QByteArray("42") + Hex("6282"), false, {"42", "", ""}},
        {"failed transmission", QByteArray(), false, {"", "", ""}},
    };
    for (const auto& c : cases) {
        TFakeCardReader reader;
        reader.SetUseReaderNum(0);
        reader.Connect();
        // The SELECT is refused here, yet the read still goes ahead.
        reader.Responses = {Hex("6A82"), c.answer}; // SELECT's status is not looked at
        QList<QByteArray> fields = {"stale"};
        EXPECT_EQ(ReadCardFields(reader, fields, 32, {10, 50, 50}), c.ok) << c.name;
        EXPECT_EQ(fields, c.fields) << c.name;
        EXPECT_EQ(reader.Apdus(), (QStringList{"00A40000023F00", "00B000206E"})) << c.name;
    }
}

// The offset must fit in the single byte P2, and the widths must be positive and add up to at most
// 255, the largest Le. 200 + 56 gives 256, which is too many. Each refusal happens before any APDU
// is sent.
TEST(ReadCardFields, RefusesWhatReadBinaryCannotAddress)
{
    const struct
    {
        int offset;
        QList<int> widths;
    } cases[] = {{256, {10}}, {-1, {10}}, {0, {200, 56}}, {0, {}}, {0, {0}}, {0, {10, -5}}};
    for (const auto& c : cases) {
        TFakeCardReader reader;
        reader.SetUseReaderNum(0);
        reader.Connect();
        reader.Responses = {Hex("9000"), Hex("9000")};
        QList<QByteArray> fields;
        EXPECT_FALSE(ReadCardFields(reader, fields, c.offset, c.widths)) << c.offset;
        EXPECT_TRUE(reader.Apdus().isEmpty()) << c.offset;
    }
}

TEST_F(CardLogin, NotReadyDoesNothing)
{
    Ready = false;
    // With the flag clear the routine returns an empty reply and never touches the reader.
    EXPECT_TRUE(RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName()).isEmpty());
    EXPECT_FALSE(Ready);
    EXPECT_TRUE(Reader.Calls.isEmpty());
}

TEST_F(CardLogin, WrongCodeStopsBeforeAnyRead)
{
    Card.Code = Hex("010203");
    EXPECT_EQ(RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName()), test::kCardUnreadable);
    EXPECT_TRUE(Ready);
    // The watch is restarted before connecting. After the failed VERIFY the reader is disconnected
    // and no read follows.
    EXPECT_EQ(Reader.Calls, (QStringList{"StopWatching", "StartWatching", "Connect", "Apdu 0020000003A35C17",
                                         "Disconnect"}));
    EXPECT_FALSE(Reader.IsConnected());
}

TEST_F(CardLogin, RefusedReadGivesText37)
{
    Card.ReadStatus = Hex("6A82");
    EXPECT_EQ(RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName()), test::kCardUnreadable);
    EXPECT_TRUE(Ready);
    // All three APDUs are sent, and the failed read gives text 37.
    EXPECT_EQ(Reader.Apdus(), (QStringList{"0020000003A35C17", "00A40000023F00", "00B000206E"}));
}

TEST_F(CardLogin, UnreachableCardGivesText37)
{
    // Connect fails, so no APDU is sent.
    Reader.ConnectResult = false;
    EXPECT_EQ(RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName()), test::kCardUnreadable);
    EXPECT_TRUE(Ready);
}

// A field holding a line break would add a line to message 19: refused.
TEST_F(CardLogin, LineBreakInAFieldIsRefused)
{
    const struct
    {
        int at;
        QByteArray bytes;
    } cases[] = {{32, "12\r\n"}, {32, "12\n"}, {42, "Ma\rrio"}, {92, "Rossi\nTipoMessaggio=6"}};
    for (const auto& c : cases) {
        TScriptCard card;
        card.Put(32, "1234");
        card.Put(42, "Mario");
        card.Put(92, "Rossi");
        card.Put(c.at, c.bytes);
        // `card` lives for one iteration and is used only within the call below.
        Reader.Card = [&card](const QByteArray& apdu) { return card(apdu); };
        EXPECT_EQ(RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName()), test::kCardUnreadable)
            << c.bytes.constData();
        EXPECT_TRUE(Ready);
    }
}

TEST_F(CardLogin, AccessCodeComesFromTheSettings)
{
    const struct
    {
        QString setting; // null: key absent
        QString verify;  // the VERIFY sent; empty: none at all
    } cases[] = {
        {QString(), "0020000003A35C17"},  // the shipped default
        {"01 02 03", "0020000003010203"}, // blanks allowed
        {"a0b1c2", "0020000003A0B1C2"},   // either case
        {"A35C", ""},                     // too short
        {"A35C1700", ""},                 // too long
        {"A35C1G", ""},                   // not hex
        {"", ""},                         // present but empty
    };
    for (const auto& c : cases) {
        test::SetAccessCodeSetting(c.setting);
        // Clearing the log makes Apdus() cover only this run.
        Reader.Calls.clear();
        RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName());
        const QStringList apdus = Reader.Apdus();
        if (c.verify.isEmpty()) {
            EXPECT_TRUE(apdus.isEmpty()) << qPrintable(c.setting); // a bad code never reaches the card
        } else {
            ASSERT_FALSE(apdus.isEmpty()) << qPrintable(c.setting);
            EXPECT_EQ(apdus.first(), c.verify) << qPrintable(c.setting);
        }
    }
}

// The ready flag is clear for the whole routine, and a card event that is
// waiting when the routine ends is handled while it is still clear.
TEST_F(CardLogin, ReadyFlagIsClearWhileTheCardIsRead)
{
    QList<bool> readyAtEvent;
    QObject::connect(&Reader, &ICardReader::OnCardInserted, [&] { readyAtEvent << Ready; });
    bool readyDuringApdu = true;
    Card.ReadStatus = Hex("6A82");
    Reader.Card = [&](const QByteArray& apdu) {
        // Stays true only if the flag was set at every APDU.
        readyDuringApdu = readyDuringApdu && Ready;
        if (apdu.startsWith(Hex("0020")))
            Reader.InsertCard(); // the restarted watch reports the card again
        return Card(apdu);
    };
    RichiestaSmartCard(Reader, Ready, NoServer(), SettingsFileName());
    EXPECT_FALSE(readyDuringApdu);
    // Exactly one event, seen while the flag was still clear.
    EXPECT_EQ(readyAtEvent, QList<bool>{false});
    EXPECT_TRUE(Ready);
}

TEST_F(CardLogin, SendsTheCardLoginAndReturnsTheReply)
{
    sim::TSuiteSimProcess sim;
    ASSERT_TRUE(sim.Start(test::CurrentTestLoopback())) << qPrintable(sim.ErrorText());
    const QByteArray reply = RichiestaSmartCard(Reader, Ready, sim.Address(), SettingsFileName());
    const TLoginResult login = ReadLoginReply(reply);
    EXPECT_TRUE(login.Ok) << reply.constData();
    EXPECT_EQ(login.IDUser, 7);
    EXPECT_EQ(login.FullName(), "Mario Rossi");
    // Exactly the five-line login built from the card's fields, and nothing else.
    EXPECT_EQ(sim.ReceivedMessages(), QList<QByteArray>{test::kMarioCardLogin});
    EXPECT_TRUE(Ready);
    // The card is disconnected even after a successful login.
    EXPECT_EQ(Reader.Calls.last(), "Disconnect");
}

} // namespace
} // namespace vantor
