#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vantor {

// Builders of the messages the station sends, and readers of their replies.
//
// No value may add a line to a message. Names, hosts, printers and documents
// have each line break replaced by a blank (SingleLine); a typed login name
// holding a line break is refused instead: its builder returns an empty
// request, which the caller must not send.

// The text of one of the station's own failure replies. A text missing from
// the table gives a fixed English stand-in: an empty "ErrorMsg" would read
// as success.
QString FailureText(int number);
// "ErrorMsg=" followed by FailureText(number) in 8-bit text.
QByteArray FailureReply(int number);

// 23, station announcement on the long-lived connection; no final CR LF.
QByteArray BuildAnnouncement(const QString& hostName, const QString& ip);
// 13, handshake ("Versione=401"); no final CR LF.
QByteArray BuildHandshake(const QString& hostName, const QString& ip);
// 19, password login; ends with CR LF. `password` is the text as typed; the
// request carries its PasswordDigest. Empty when `login` holds a line break.
QByteArray BuildPasswordLogin(const QString& login, const QString& password);
// MD5 of the typed password trimmed and with a-z upper-cased, taken over its
// 8-bit text, as 32 upper-case hexadecimal digits.
QString PasswordDigest(const QString& typed);
// 19, smart-card login with the three card fields; ends with CR LF.
QByteArray BuildCardLogin(const QString& idUser, const QString& name, const QString& lastName);
// 6, coin booking of `hundredths` for the customer; no final CR LF.
QByteArray BuildCoinBooking(int idUser, int hundredths);
// An amount in hundredths, rounded to the nearest integer, ties to even.
int Hundredths(double amount);
// 17, owner of the print jobs of a computer; ends with CR LF.
QByteArray BuildOwnerQuery(const QString& host);

struct TJobReport
{
    int IDUser = -1;
    int JobID = 0;
    int Pages = 0;
    QString Printer;
    bool Color = false;
    QString Host;
    QString Document;
    QDateTime Start; // when the monitor first saw the job
};
// 18, print job report; ends with CR LF.
QByteArray BuildJobReport(const TJobReport& job);

// Reads an amount written by the server with the decimal separator of the
// default locale (no group separators). False when it is not a number.
bool ReadAmount(const QString& text, double& amount);
// Reads a decimal integer (blanks around it allowed). False when it is not one.
bool ReadInteger(const QString& text, int& value);

// Reply to 13. Ok when "ErrorMsg" is empty; Lines is the whole reply, which
// the login window keeps (operator list, reply accessors).
struct THandshakeResult
{
    bool Ok = false;
    QString ErrorMsg;
    QStringList Lines;
};
THandshakeResult ReadHandshakeReply(const QByteArray& reply);

// Reply to 19, either form. A refusal carries the server's ErrorMsg. A reply
// without an error whose Balance, IDUser or Language is missing or not a
// number is not taken in part: Ok is false, Malformed is set, BadKey names the
// first bad key and ErrorMsg holds text 274.
struct TLoginResult
{
    bool Ok = false;
    bool Malformed = false;
    QString ErrorMsg;
    QString BadKey;
    double Balance = 0;
    QString Name;
    QString LastName;
    int IDUser = 0;
    int Language = 0;
    QString FullName() const { return Name + QLatin1Char(' ') + LastName; }
};
TLoginResult ReadLoginReply(const QByteArray& reply);

// Reply to 6. The text "ErrorMsg" anywhere (this letter case, any value, even
// empty) is a failed booking. Otherwise HasCredit tells whether
// "CreditoCorrente" could be read as an amount.
struct TCoinBookingResult
{
    bool Ok = false;
    bool HasCredit = false;
    double Credit = 0;
};
TCoinBookingResult ReadCoinBookingReply(const QByteArray& reply);

// Reply to 17. Named when "ErrorMsg" is empty: UserName is "Name LastName".
// Ok when named and "IDUser" is an integer; IDUser stays -1 otherwise.
struct TOwnerResult
{
    bool Ok = false;
    bool Named = false;
    QString ErrorMsg;
    QString UserName;
    int IDUser = -1;
};
TOwnerResult ReadOwnerReply(const QByteArray& reply);

// Reply to 18: the server's "ErrorMsg" (empty when the report was accepted).
QString ReadJobReportError(const QByteArray& reply);

} // namespace vantor
