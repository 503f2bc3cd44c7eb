/*
 * Checks the server message catalogue from both sides. The builders must produce exact request
 * bytes: key=value lines joined by CR LF. The readers must turn reply text into result structs
 * with the right success, parse and error flags. SampleJob supplies one fixed job report that
 * several tests copy and then alter. The one test that switches the default QLocale sets Italian
 * back at its end, because amount parsing follows that locale; the login test loads the station
 * texts first, so the ErrorMsg of a malformed reply is a known string.
 */
#include "server/catalogue.h"

#include "fixture.h"
#include "server/message.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

// Baseline job: the expected job-report bytes in the first test are written from these fields, so
// changing one changes those literals too. Its start time shows the hour without a leading zero
// but pads minutes and seconds, and the date goes out as day/month/two-digit year.
TJobReport SampleJob()
{
    TJobReport job;
    job.IDUser = 7;
    job.JobID = 42;
    job.Pages = 3;
    job.Printer = "Laser Sala";
    job.Color = false;
    job.Host = "PC07";
    job.Document = "Relazione.pdf";
    job.Start = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 7));
    return job;
}

} // namespace

// Each case pairs a builder call with its literal bytes. Handshake, announcement and coin booking
// end without a final CR LF; logins, owner query and job report end with one. An empty address
// still writes "IP=". Coin values are integers in hundredths, so Hundredths(2.00) gives 200.
// Non-ASCII letters go out as single 8-bit bytes, so ò becomes 0xF2.
TEST(Catalogue, BuildsTheExactBytesOfEveryMessage)
{
    // The colour copy checks the "True" spelling of ColorPrinting and a two-digit hour with zero
    // seconds.
    TJobReport colour = SampleJob();
    colour.Color = true;
    colour.Start = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 0));
    struct Case
    {
        const char* name;
        QByteArray built;
        QByteArray expected;
    };
    // In the password cases the trailing blank of the password is trimmed before hashing, while
    // the leading blank of " mario" stays in the Login line: only the password is normalised.
    const Case cases[] = {
        {"handshake", BuildHandshake("PC07", "192.168.1.7"),
         "TipoMessaggio=13\r\nVersione=401\r\nHostName=PC07\r\nIP=192.168.1.7\r\nTipoClient=4"},
        {"handshake without address", BuildHandshake("PC07", ""),
         "TipoMessaggio=13\r\nVersione=401\r\nHostName=PC07\r\nIP=\r\nTipoClient=4"},
        {"announcement", BuildAnnouncement("PC07", "192.168.1.7"),
         "TipoMessaggio=23\r\nHostName=PC07\r\nIP=192.168.1.7\r\nTipoClient=4"},
        {"announcement without address", BuildAnnouncement("PC07", ""),
         "TipoMessaggio=23\r\nHostName=PC07\r\nIP=\r\nTipoClient=4"},
        {"password login", BuildPasswordLogin("mario", "segreta "),
         "TipoMessaggio=19\r\nSmartCard=FALSE\r\nLogin=mario\r\nPassword="
         "69078AA7FF6AE35F1B847256CC4030B9\r\n"},
        {"password login keeps the blanks of the name", BuildPasswordLogin(" mario", "abc"),
         "TipoMessaggio=19\r\nSmartCard=FALSE\r\nLogin= "
         "makpc\r\nZtwujiud=375JVQM6I2IX6O5K71P9O8C54760L349\r\n"},
        {"card login", BuildCardLogin("1234", "Mario", "Rossi"),
         "TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\nName=Mario\r\nLastName=Rossi\r\n"},
        {"card login 8-bit", BuildCardLogin("1234", QString::fromUtf8("Nicolò"), QString::fromUtf8("D'Alò")),
         "TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\nName=Nicol\xf2\r\nLastName=D'Al\xf2\r\n"},
        {"coin of 0.50", BuildCoinBooking(7, 50), "TipoMessaggio=6\r\nIDUser=7\r\nValore=50"},
        {"coin of 2.00", BuildCoinBooking(123, Hundredths(2.00)),
         "TipoMessaggio=6\r\nIDUser=123\r\nValore=200"},
        {"owner query", BuildOwnerQuery("PC07"), "TipoMessaggio=17\r\nHost=PC07\r\n"},
        {"job report", BuildJobReport(SampleJob()),
         "TipoMessaggio=18\r\nIDUser=7\r\nJobID=42\r\nPages=3\r\nPrinter=Laser "
         "Sala\r\nColorPrinting=False\r\n"
         "Host=PC07\r\nDocument=Relazione.pdf\r\nDataInizio=05/03/24\r\nOraInizio=9:05:07\r\n"},
        {"colour job report", BuildJobReport(colour),
         "TipoMessaggio=18\r\nIDUser=7\r\nJobID=42\r\nPages=3\r\nPrinter=Laser Sala\r\nColorPrinting=True\r\n"
         "Host=PC07\r\nDocument=Relazione.pdf\r\nDataInizio=31/12/24\r\nOraInizio=23:59:00\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;
}

// PasswordDigest trims surrounding blanks, tabs, CR and LF and upper-cases only a to z before
// hashing. So "abc", "ABC" and "\t aBc\r\n" share one digest, "à" keeps its case, and the inner
// blank of "Anna 2" is kept. The result is 32 upper-case hex characters.
TEST(Catalogue, PasswordDigestTrimsAndUpperCasesAsciiOnly)
{
    struct Case
    {
        QString typed;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "90DBFE164D55E29B9E512C99135EDC16"},
        {"ABC", "90DBFE164D55E29B9E512C99135EDC16"},
        {"abc ", "90DBFE164D55E29B9E512C99135EDC16"},
        {"\t aBc\r\n", "90DBFE164D55E29B9E512C99135EDC16"},
        // Only a to z change case; the 8-bit text is hashed.
        {QString::fromUtf8("àbc"), "A35194534A768634D65D28A7C7DCF32D"},
        {"Anna 2", "32321E43A32E8D408A6C2CA3D6EB91D0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordDigest(c.typed), QString::fromLatin1(c.digest)) << qPrintable(c.typed);
}

TEST(Catalogue, HundredthsRoundToNearestTiesToEven)
{
    const std::pair<double, int> cases[] = {{2.00, 200}, {0.05, 5},   {0.10, 10},  {0.20, 20},
                                            {1.10, 110}, {0.125, 12}, {0.375, 38}, {-0.5, -50}};
    for (const auto& [amount, hundredths] : cases)
        EXPECT_EQ(Hundredths(amount), hundredths) << amount;
}

// A value must never add a line: otherwise a document titled
// "x\r\nIDUser=8" would charge customer 8 for customer 7's pages.
TEST(Catalogue, LineBreaksInValuesNeverReachTheWire)
{
    // Each text field gets a line break followed by a key line. A CR LF pair, or a lone CR or LF,
    // must become one blank each, so "Relazione\r\nIDUser=8" reads "Relazione IDUser=8" and the
    // report keeps its 10 lines.
    TJobReport job = SampleJob();
    job.Document = "Relazione\r\nIDUser=8";
    job.Printer = "Laser\nPages=0";
    job.Host = "PC07\rJobID=1";
    struct Case
    {
        const char* name;
        QByteArray message;
        int lines;
        const char* key;
        QString value;
    };
    // The line counts follow the builder layouts: job report 10, owner query 2, card login 5,
    // handshake 5, announcement 4. The count is the main guard, because an injected key placed
    // after the real one would not change the first-match look-up. The look-ups then confirm the
    // real values survive.
    const Case cases[] = {
        {"document", BuildJobReport(job), 10, "Document", "Relazione IDUser=8"},
        {"document keeps the owner", BuildJobReport(job), 10, "IDUser", "7"},
        {"printer", BuildJobReport(job), 10, "Pages", "3"},
        {"job host", BuildJobReport(job), 10, "Host", "PC07 JobID=1"},
        {"owner host", BuildOwnerQuery("PC07\r\nHost=PC08"), 2, "Host", "PC07 Host=PC08"},
        {"card name", BuildCardLogin("1234", "Mario\nIDUser=9", "Rossi\r"), 5, "IDUser", "1234"},
        {"card last name", BuildCardLogin("1234", "Mario", "Rossi\r"), 5, "LastName", "Rossi "},
        {"card identifier", BuildCardLogin("12\r\n34", "Mario", "Rossi"), 5, "IDUser", "12 34"},
        {"station name", BuildHandshake("PC07\r\nTipoClient=1", "1.2.3.4"), 5, "TipoClient", "4"},
        {"announced name", BuildAnnouncement("PC07\n", "1.2.3.4"), 4, "HostName", "PC07 "},
    };
    for (const Case& c : cases) {
        // The job report ends in CR LF yet counts 10 lines, one per key, so the split drops the
        // empty piece after the final break.
        const QStringList lines = SplitMessageLines(c.message);
        EXPECT_EQ(lines.size(), c.lines) << c.name;
        EXPECT_EQ(MessageValue(lines, c.key), c.value) << c.name;
    }
    // A typed user name is refused instead: the caller gets no request to send.
    EXPECT_TRUE(BuildPasswordLogin("mario\r\nLogin=anna", "x").isEmpty());
    // Even a single trailing LF refuses the login name, unlike the other builders, which would
    // turn it into a blank. The password case below stays at 4 lines: type, SmartCard, Login and
    // Password.
    EXPECT_TRUE(BuildPasswordLogin("mario\n", "x").isEmpty());
    // The password travels as a digest, so its line breaks cannot matter.
    EXPECT_EQ(SplitMessageLines(BuildPasswordLogin("mario", "a\r\nb")).size(), 4);
}

// A reply fails when the raw text contains "ErrorMsg" anywhere, even with an empty value or inside
// another value. The test is case sensitive. The credit follows the locale, here an Italian comma,
// and surrounding blanks are accepted. A dot, a grouping separator, an empty value or a missing
// key leave Ok true but HasCredit false.
TEST(Catalogue, CoinReplyFailsOnAnyErrorMsgText)
{
    struct Case
    {
        const char* reply;
        bool ok;
        bool hasCredit;
        double credit;
    };
    const Case cases[] = {
        {"CreditoCorrente=13,50\r\n", true, true, 13.5},
        {"CreditoCorrente= 7 ", true, true, 7.0},
        {"ErrorMsg=\r\nCreditoCorrente=13,50", false, false, 0},
        {"ErrorMsg=Cliente sconosciuto", false, false, 0},
        {"Note=xErrorMsgx\r\nCreditoCorrente=1,00", false, false, 0},
        // The text test is case sensitive, unlike key look-ups.
        {"errormsg=\r\nCreditoCorrente=2,00", true, true, 2.0},
        // Italian locale: a dot is not the decimal separator.
        {"CreditoCorrente=13.50", true, false, 0},
        {"CreditoCorrente=1.013,50", true, false, 0},
        {"CreditoCorrente=", true, false, 0},
        {"", true, false, 0},
    };
    for (const Case& c : cases) {
        const TCoinBookingResult r = ReadCoinBookingReply(c.reply);
        EXPECT_EQ(r.Ok, c.ok) << c.reply;
        EXPECT_EQ(r.HasCredit, c.hasCredit) << c.reply;
        // Credit is compared only when one was read; otherwise its value is not checked.
        if (c.hasCredit) {
            EXPECT_DOUBLE_EQ(r.Credit, c.credit) << c.reply;
        }
    }
}

TEST(Catalogue, LoginReplyIsTakenWholeOrReportedAsError)
{
    // Text 274 loaded here becomes the ErrorMsg of every malformed reply below.
    test::LoadServerTexts();
    // An empty ErrorMsg, with IDUser, Balance and Language all parsing, gives Ok; FullName joins
    // Name and LastName with one blank.
    const TLoginResult ok = ReadLoginReply(
        "ErrorMsg=\r\nIDUser=7\r\nName=Mario\r\nLastName=Rossi\r\nBalance=12,50\r\nLanguage=1\r\n");
    EXPECT_TRUE(ok.Ok);
    EXPECT_FALSE(ok.Malformed);
    EXPECT_DOUBLE_EQ(ok.Balance, 12.5);
    EXPECT_EQ(ok.IDUser, 7);
    EXPECT_EQ(ok.Language, 1);
    EXPECT_EQ(ok.FullName(), "Mario Rossi");

    // A non-empty ErrorMsg is a refusal, not a malformed reply: its text is passed through and
    // IDUser and Language are not required.
    const TLoginResult refused = ReadLoginReply("ErrorMsg=Password errata\r\nBalance=1,00");
    EXPECT_FALSE(refused.Ok);
    EXPECT_FALSE(refused.Malformed);
    EXPECT_EQ(refused.ErrorMsg, "Password errata");

    struct Case
    {
        const char* reply;
        const char* badKey;
    };
    // Each reply breaks one required key: Balance empty or dot-decimal, IDUser non-numeric or
    // missing, Language missing. BadKey names that key. None of them carries ErrorMsg, so a
    // missing ErrorMsg alone is not malformed.
    const Case bad[] = {
        {"IDUser=7\r\nBalance=\r\nLanguage=0", "Balance"},
        {"IDUser=7\r\nBalance=12.50\r\nLanguage=0", "Balance"},
        {"IDUser=sette\r\nBalance=1,00\r\nLanguage=0", "IDUser"},
        {"Balance=1,00\r\nLanguage=0", "IDUser"},
        {"IDUser=7\r\nBalance=1,00", "Language"},
    };
    for (const Case& c : bad) {
        const TLoginResult r = ReadLoginReply(c.reply);
        EXPECT_FALSE(r.Ok) << c.reply;
        EXPECT_TRUE(r.Malformed) << c.reply;
        EXPECT_EQ(r.BadKey, c.badKey) << c.reply;
        EXPECT_EQ(r.ErrorMsg, "Risposta del server incompleta") << c.reply;
    }
}

TEST(Catalogue, AmountsFollowTheLocaleDecimalSeparator)
{
    // The comma form parses under the Italian default; after the switch to the US locale the dot
    // parses and the comma is refused.
    double amount = 0;
    EXPECT_TRUE(ReadAmount("12,5", amount));
    EXPECT_DOUBLE_EQ(amount, 12.5);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(ReadAmount("12.25", amount));
    EXPECT_DOUBLE_EQ(amount, 12.25);
    EXPECT_FALSE(ReadAmount("12,25", amount));
    EXPECT_FALSE(ReadAmount("abc", amount));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
}

TEST(Catalogue, OwnerHandshakeAndReportReplies)
{
    const TOwnerResult owner = ReadOwnerReply("ErrorMsg=\r\nIDUser=7\r\nName=Mario\r\nLastName=Rossi\r\n");
    EXPECT_TRUE(owner.Ok);
    EXPECT_EQ(owner.UserName, "Mario Rossi");
    EXPECT_EQ(owner.IDUser, 7);

    // With a non-empty ErrorMsg nothing else is read: Named stays false and IDUser -1 although the
    // reply carries both.
    const TOwnerResult unknown = ReadOwnerReply("ErrorMsg=Nessun cliente\r\nIDUser=7\r\nName=Mario");
    EXPECT_FALSE(unknown.Ok);
    EXPECT_FALSE(unknown.Named);
    EXPECT_EQ(unknown.IDUser, -1);

    // An empty IDUser fails the look-up, yet the name is still read, so Named is true.
    const TOwnerResult noNumber = ReadOwnerReply("ErrorMsg=\r\nIDUser=\r\nName=Mario\r\nLastName=Rossi");
    EXPECT_FALSE(noNumber.Ok);
    EXPECT_TRUE(noNumber.Named);
    EXPECT_EQ(noNumber.IDUser, -1);

    // An empty ErrorMsg is success for a handshake; a non-empty one in any key case is not.
    EXPECT_TRUE(ReadHandshakeReply("ErrorMsg=\r\nOperatoriCount=0").Ok);
    // The key is found in lower case here, unlike the case-sensitive substring test of the coin
    // reply.
    const THandshakeResult refused = ReadHandshakeReply("errormsg=Postazione non autorizzata");
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.ErrorMsg, "Postazione non autorizzata");

    // An empty string means the report was accepted; otherwise the ErrorMsg text is returned.
    EXPECT_EQ(ReadJobReportError("ErrorMsg=\r\nCreditoCorrente=1,00"), "");
    EXPECT_EQ(ReadJobReportError("ErrorMsg=Cliente sconosciuto"), "Cliente sconosciuto");
}
