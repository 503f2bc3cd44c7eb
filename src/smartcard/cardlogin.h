#pragma once

#include "smartcard/cardreader.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vantor {

// Where the card data sits: 110 bytes from byte 32, cut into the user
// identifier (10), the first name (50) and the last name (50).
constexpr int kCardDataOffset = 32;
inline const QList<int> kCardFieldWidths = {10, 50, 50};

// The card access code is a setting of the station's INI file: section
// "SmartCard", key "AccessCode", six hexadecimal digits (blanks allowed).
inline const QString kCardSection = QStringLiteral("SmartCard");
inline const QString kCardAccessCodeKey = QStringLiteral("AccessCode");
inline const QString kDefaultCardAccessCode = QStringLiteral("A35C17");

// The bytes of the hexadecimal digits of `text`: other characters are skipped,
// digits are taken two at a time, and an odd last digit is a byte of its own.
QByteArray HexToBytes(const QString& text);

// VERIFY (00 20 00 00 03) with the three code bytes; true when the card
// answers 90 00.
bool VerifyCardCode(ICardReader& reader, quint8 code1, quint8 code2, quint8 code3);

// SELECT of the master file 3F00, then READ BINARY of the sum of `widths`
// bytes from `offset`, cut into one field per width: a field ends at its first
// 00 byte or at its width, and bytes missing at the end count as 00. True when
// the read answers 90 00; the fields are filled from whatever data came back.
// Offsets above 255 and lengths outside 1..255 cannot be addressed: false,
// nothing is sent.
bool ReadCardFields(ICardReader& reader, QList<QByteArray>& fields, int offset, const QList<int>& widths);

// The access code of the INI file `settingsFile`, or the default when the key
// is absent. Nothing when the value is not exactly three bytes of hex digits:
// a wrong code costs the card one of its few tries, so none is sent.
std::optional<QByteArray> ReadCardAccessCode(const QString& settingsFile);

// The station's own reply for a card that cannot be read: "ErrorMsg=" + text 37.
QByteArray CardErrorReply();

// The card routine of the login window. Returns an empty text when `ready` is
// false. Otherwise clears `ready`, restarts the watch, connects to the card,
// presents the access code of `settingsFile`, reads the three fields and sends
// the card login (message 19) to `server`; the result is the server's reply,
// or CardErrorReply() when the card could not be read or a field holds a line
// break (then nothing is sent). Before returning it handles the waiting
// events once, disconnects (resetting the card) and sets `ready` again.
QByteArray RichiestaSmartCard(ICardReader& reader, bool& ready, const QString& server,
                              const QString& settingsFile);

} // namespace vantor
