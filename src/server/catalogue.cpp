/*
 * Builds the numbered "key=value" messages that a station sends to the server, and reads the
 * server's replies into result structs. Each builder starts a TMessageWriter with the message
 * number and adds fields whose values pass through SingleLine. The text is converted with ToAnsi,
 * and login, owner and job messages end with CR LF. Replies are split into lines and looked up by
 * key. A non-empty ErrorMsg marks a failure, and FailureText supplies the words for failures found
 * locally, such as 274 for a reply that is missing a value.
 */
#include "server/catalogue.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "i18n/texttable.h"
#include "server/exchange.h"
#include "server/message.h"

#include <QCryptographicHash>
#include <QLocale>

#include <cmath>

namespace vantor {

namespace {

// Sent as TipoClient by both the announcement and the handshake.
constexpr int kStationClientKind = 4;

// Joins "key=value" lines with CR LF; `finalBreak` adds one after the last.
class TMessageWriter
{
public:
    // Each message's first line carries its number, e.g. 23 gives "TipoMessaggio=23".
    explicit TMessageWriter(int number) { Add(QStringLiteral("TipoMessaggio="), QString::number(number)); }
    TMessageWriter& Add(const QString& key, const QString& value)
    {
        // Only values go through SingleLine. Keys are literals, so a key given with an empty
        // value, like "SmartCard=FALSE", forms the whole line.
        FLines << key + SingleLine(value);
        return *this;
    }
    QByteArray Text(bool finalBreak) const
    {
        // The lines are joined first and then converted once as a whole.
        QByteArray out = ToAnsi(FLines.join(QStringLiteral("\r\n")));
        if (finalBreak)
            out += "\r\n";
        return out;
    }

private:
    QStringList FLines;
};

} // namespace

QString FailureText(int number)
{
    QString text;
    // Any exception from GetText is treated like an empty text, so the built-in fallbacks below
    // still apply.
    try {
        text = GetText(number);
    } catch (...) {
        text.clear();
    }
    // Text made only of whitespace also counts as missing. For example, 999 with no usable text
    // gives "Error 999".
    if (!text.trimmed().isEmpty())
        return text;
    switch (number) {
    case 274:
        return QStringLiteral("The server's reply is incomplete");
    case 275:
        return QStringLiteral("The server cannot be reached");
    default:
        return QStringLiteral("Error %1").arg(number);
    }
}

QByteArray FailureReply(int number)
{
    // A single line with no message number and no final break.
    return QByteArrayLiteral("ErrorMsg=") + ToAnsi(FailureText(number));
}

QByteArray BuildAnnouncement(const QString& hostName, const QString& ip)
{
    return TMessageWriter(23)
        .Add(QStringLiteral("HostName="), hostName)
        .Add(QStringLiteral("IP="), ip)
        .Add(QStringLiteral("TipoClient="), QString::number(kStationClientKind))
        .Text(false);
}

QByteArray BuildHandshake(const QString& hostName, const QString& ip)
{
    return TMessageWriter(13)
        .Add(QStringLiteral("Versione="), QString::number(ProgramVersion))
        .Add(QStringLiteral("HostName="), hostName)
        .Add(QStringLiteral("IP="), ip)
        .Add(QStringLiteral("TipoClient="), QString::number(kStationClientKind))
        .Text(false);
}

QString PasswordDigest(const QString& typed)
{
    // The typed text is trimmed and ASCII upper-cased before hashing, so " abc " and "ABC" give
    // the same digest. The hex is upper-cased too.
    const QByteArray bytes = ToAnsi(AsciiUpper(TrimText(typed)));
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// A refusal returns an empty array. A built message is never empty, because it always starts with
// the TipoMessaggio line.
QByteArray BuildPasswordLogin(const QString& login, const QString& password)
{
    // A changed login name would log in someone else: refuse it.
    if (HasLineBreak(login))
        return QByteArray();
    return TMessageWriter(19)
        .Add(QStringLiteral("SmartCard=FALSE"), QString())
        .Add(QStringLiteral("Login="), login)
        .Add(QStringLiteral("Password="), PasswordDigest(password))
        .Text(true);
}

// Sends the card holder's identity without a password. Unlike the password login, this one has no
// line-break check; the values only pass through SingleLine.
QByteArray BuildCardLogin(const QString& idUser, const QString& name, const QString& lastName)
{
    return TMessageWriter(19)
        .Add(QStringLiteral("SmartCard=TRUE"), QString())
        .Add(QStringLiteral("IDUser="), idUser)
        .Add(QStringLiteral("Name="), name)
        .Add(QStringLiteral("LastName="), lastName)
        .Text(true);
}

// Example: 0.125 * 100 is exactly 12.5, which rounds to 12 under ties-to-even, while 0.135 * 100
// rounds to 14.
int Hundredths(double amount)
{
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return static_cast<int>(std::nearbyint(amount * 100.0));
}

// Valore is the amount in whole hundredths, e.g. an amount of 2.50 passed through Hundredths is
// sent as 250.
QByteArray BuildCoinBooking(int idUser, int hundredths)
{
    return TMessageWriter(6)
        .Add(QStringLiteral("IDUser="), QString::number(idUser))
        .Add(QStringLiteral("Valore="), QString::number(hundredths))
        .Text(false);
}

QByteArray BuildOwnerQuery(const QString& host)
{
    return TMessageWriter(17).Add(QStringLiteral("Host="), host).Text(true);
}

// The start is sent as two fields, a short date and a long time, and Color is sent as "True" or
// "False".
QByteArray BuildJobReport(const TJobReport& job)
{
    return TMessageWriter(18)
        .Add(QStringLiteral("IDUser="), QString::number(job.IDUser))
        .Add(QStringLiteral("JobID="), QString::number(job.JobID))
        .Add(QStringLiteral("Pages="), QString::number(job.Pages))
        .Add(QStringLiteral("Printer="), job.Printer)
        .Add(QStringLiteral("ColorPrinting="), job.Color ? QStringLiteral("True") : QStringLiteral("False"))
        .Add(QStringLiteral("Host="), job.Host)
        .Add(QStringLiteral("Document="), job.Document)
        .Add(QStringLiteral("DataInizio="), ShortDateText(job.Start.date()))
        .Add(QStringLiteral("OraInizio="), LongTimeText(job.Start.time()))
        .Text(true);
}

bool ReadAmount(const QString& text, double& amount)
{
    QString t = TrimText(text);
    // Only the locale's separator is accepted. With a comma locale, "1,5" becomes "1.5" and reads
    // as 1.5, while any text holding a dot, such as "1.234", is refused.
    const QString separator = QLocale().decimalPoint();
    if (separator != QLatin1String(".")) {
        if (t.contains(QLatin1Char('.')))
            return false;
        t.replace(separator, QStringLiteral("."));
    }
    bool ok = false;
    // The Latin-1 bytes are parsed with '.' as the decimal point. Empty text, infinity and NaN are
    // refused, and `amount` is left unchanged on any failure.
    const double value = t.toLatin1().toDouble(&ok);
    if (!ok || t.isEmpty() || !std::isfinite(value))
        return false;
    amount = value;
    return true;
}

bool ReadInteger(const QString& text, int& value)
{
    bool ok = false;
    // Base 10 only, so "0x10" fails. `value` is left unchanged when parsing fails.
    const int v = TrimText(text).toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

THandshakeResult ReadHandshakeReply(const QByteArray& reply)
{
    THandshakeResult result;
    result.Lines = SplitMessageLines(reply);
    result.ErrorMsg = MessageValue(result.Lines, QStringLiteral("ErrorMsg"));
    // Any non-empty ErrorMsg fails the handshake. All the lines are kept for the caller either
    // way.
    result.Ok = result.ErrorMsg.isEmpty();
    return result;
}

TLoginResult ReadLoginReply(const QByteArray& reply)
{
    TLoginResult result;
    const QStringList lines = SplitMessageLines(reply);
    result.ErrorMsg = MessageValue(lines, QStringLiteral("ErrorMsg"));
    if (!result.ErrorMsg.isEmpty())
        return result;
    // Marks the reply as malformed and names the first key that is missing or unreadable, checked
    // in the order Balance, IDUser, Language. The server-side message is replaced by text 274.
    const auto bad = [&](const QString& key) {
        result.Malformed = true;
        result.BadKey = key;
        result.ErrorMsg = FailureText(274);
        return result;
    };
    if (!ReadAmount(MessageValue(lines, QStringLiteral("Balance")), result.Balance))
        return bad(QStringLiteral("Balance"));
    if (!ReadInteger(MessageValue(lines, QStringLiteral("IDUser")), result.IDUser))
        return bad(QStringLiteral("IDUser"));
    if (!ReadInteger(MessageValue(lines, QStringLiteral("Language")), result.Language))
        return bad(QStringLiteral("Language"));
    result.Name = MessageValue(lines, QStringLiteral("Name"));
    result.LastName = MessageValue(lines, QStringLiteral("LastName"));
    result.Ok = true;
    return result;
}

TCoinBookingResult ReadCoinBookingReply(const QByteArray& reply)
{
    TCoinBookingResult result;
    // The raw bytes are searched, so "ErrorMsg" appearing anywhere, even inside a value, fails the
    // booking. A missing or unreadable CreditoCorrente still leaves Ok true, with HasCredit false.
    if (reply.contains("ErrorMsg"))
        return result;
    result.Ok = true;
    result.HasCredit =
        ReadAmount(MessageValue(SplitMessageLines(reply), QStringLiteral("CreditoCorrente")), result.Credit);
    return result;
}

TOwnerResult ReadOwnerReply(const QByteArray& reply)
{
    TOwnerResult result;
    const QStringList lines = SplitMessageLines(reply);
    result.ErrorMsg = MessageValue(lines, QStringLiteral("ErrorMsg"));
    if (!result.ErrorMsg.isEmpty())
        return result;
    // Named is set as soon as there is no error, even when IDUser is unreadable; then Ok stays
    // false. UserName is just " " when both names are absent.
    result.Named = true;
    result.UserName = MessageValue(lines, QStringLiteral("Name")) + QLatin1Char(' ') +
                      MessageValue(lines, QStringLiteral("LastName"));
    int id = -1;
    if (ReadInteger(MessageValue(lines, QStringLiteral("IDUser")), id)) {
        result.IDUser = id;
        result.Ok = true;
    }
    return result;
}

QString ReadJobReportError(const QByteArray& reply)
{
    // Returns the ErrorMsg value, which is empty when the reply carries none.
    return MessageValue(SplitMessageLines(reply), QStringLiteral("ErrorMsg"));
}

} // namespace vantor
