/*
 * Runs the smart card login: RichiestaSmartCard reads the access code from the INI file, presents
 * it with a VERIFY command, reads the user's three fields with SELECT and READ BINARY, and sends
 * them to the server as a card login. The ready flag passed in keeps the routine from running
 * twice at once, and a TRoutineEnd restores it and disconnects the reader on every return. Any
 * card failure yields the station's own error reply instead of a server reply.
 */
#include "smartcard/cardlogin.h"

#include "core/ansi.h"
#include "core/inifile.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/exchange.h"

namespace vantor {

namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool HoldsLineBreak(const QByteArray& field)
{
    return field.contains('\r') || field.contains('\n');
}

// Disconnects and sets the ready flag again however the routine ends.
class TRoutineEnd
{
public:
    TRoutineEnd(ICardReader& reader, bool& ready) : FReader(reader), FReady(ready) {}
    ~TRoutineEnd()
    {
        // A card-inserted report handled here finds the ready flag clear.
        ProcessMessages();
        FReader.Disconnect();
        FReady = true;
    }
    TRoutineEnd(const TRoutineEnd&) = delete;
    TRoutineEnd& operator=(const TRoutineEnd&) = delete;

private:
    ICardReader& FReader;
    bool& FReady;
};

} // namespace

// E.g. "1 2 3" gives the digits 1, 2 and 3 and the bytes 0x12 and 0x03.
QByteArray HexToBytes(const QString& text)
{
    QList<int> digits;
    for (const QChar c : text) {
        const int v = HexValue(c);
        if (v >= 0)
            digits.append(v);
    }
    QByteArray bytes;
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int v = i + 1 < digits.size() ? digits[i] * 16 + digits[i + 1] : digits[i];
        bytes.append(char(v));
    }
    return bytes;
}

bool VerifyCardCode(ICardReader& reader, quint8 code1, quint8 code2, quint8 code3)
{
    QByteArray code;
    code.append(char(code1)).append(char(code2)).append(char(code3));
    // The command is class 00, instruction 20, P1 and P2 00 and a length of 3, followed by the
    // three code bytes.
    return reader.Transmit(HexToBytes(QStringLiteral("0020000003")), code).IsOk();
}

bool ReadCardFields(ICardReader& reader, QList<QByteArray>& fields, int offset, const QList<int>& widths)
{
    // One entry per width, each empty until data comes back.
    fields = QList<QByteArray>(widths.size());
    int length = 0;
    for (const int w : widths) {
        if (w < 0)
            return false;
        length += w;
    }
    if (offset < 0 || offset > 255 || length < 1 || length > 255)
        return false;

    reader.Transmit(HexToBytes(QStringLiteral("00A4000002")), HexToBytes(QStringLiteral("3F00")));
    // P2 carries the offset and the last byte the length, which is why both must fit in one byte.
    const TCardResponse read =
        reader.Transmit(HexToBytes(QStringLiteral("00B000")) + char(offset) + char(length));

    if (!read.Data.isEmpty()) {
        int start = 0;
        for (qsizetype k = 0; k < widths.size(); ++k) {
            // mid returns fewer bytes, or none, when the data is short, which is how missing bytes
            // read as 00.
            const QByteArray part = read.Data.mid(start, widths[k]);
            const qsizetype zero = part.indexOf('\0');
            fields[k] = zero < 0 ? part : part.left(zero);
            start += widths[k];
        }
    }
    return read.IsOk();
}

std::optional<QByteArray> ReadCardAccessCode(const QString& settingsFile)
{
    const QString text =
        TIniFile(settingsFile).ReadString(kCardSection, kCardAccessCodeKey, kDefaultCardAccessCode);
    QString digits;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t')
            continue;
        if (HexValue(c) < 0)
            return std::nullopt;
        digits.append(c);
    }
    // Six digits make the three bytes that VERIFY needs.
    if (digits.size() != 6)
        return std::nullopt;
    return HexToBytes(digits);
}

QByteArray CardErrorReply()
{
    return QByteArrayLiteral("ErrorMsg=") + ToAnsi(GetText(37));
}

QByteArray RichiestaSmartCard(ICardReader& reader, bool& ready, const QString& server,
                              const QString& settingsFile)
{
    if (!ready)
        return QByteArray();
    ready = false;
    // Made after ready is cleared, so its destructor runs on every return below, the early error
    // replies included.
    TRoutineEnd end(reader, ready);

    reader.StopWatching();
    reader.StartWatching();
    reader.Connect(); // a failed connection makes the exchanges below fail

    const std::optional<QByteArray> code = ReadCardAccessCode(settingsFile);
    if (!code || !VerifyCardCode(reader, quint8((*code)[0]), quint8((*code)[1]), quint8((*code)[2])))
        return CardErrorReply();

    QList<QByteArray> fields;
    if (!ReadCardFields(reader, fields, kCardDataOffset, kCardFieldWidths))
        return CardErrorReply();
    // The fields go into the message as they stand: a line break would add a line.
    for (const QByteArray& field : fields) {
        if (HoldsLineBreak(field))
            return CardErrorReply();
    }

    // The fields are the user identifier, first name and last name, each turned from 8-bit text.
    const QByteArray request = BuildCardLogin(FromAnsi(fields[0]), FromAnsi(fields[1]), FromAnsi(fields[2]));
    if (request.isEmpty())
        return CardErrorReply();
    return Exchange(request, server);
}

} // namespace vantor
