#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantor {

class IMessageBox;

// Server messages are 8-bit texts of key=value lines. A reply is split at
// CR LF, at a lone CR or at a lone LF; a final line break adds no empty line.
QStringList SplitMessageLines(const QByteArray& text);

// The value of the first line whose key (the text before its first "=")
// equals `key` without regard to ASCII case; the empty text when none has it.
// Values are returned as they stand, not trimmed.
QString MessageValue(const QStringList& lines, const QString& key);

// Whether a reply reports a failure: its "ErrorMsg" value is not empty.
bool HasErrorMessage(const QStringList& lines);

// Accessors over a kept reply (the login window's handshake reply). The value
// is trimmed; a key that does not occur anywhere in the reply text (plain
// substring test, ASCII case ignored) shows "Can't find paramter "KEY"" in a
// plain box, whatever the result.
int IntServerValue(const QStringList& reply, const QString& key, IMessageBox& box);      // 0 when unreadable
bool BooleanServerValue(const QStringList& reply, const QString& key, IMessageBox& box); // upper case "TRUE"
QString StringServerValue(const QStringList& reply, const QString& key, IMessageBox& box);

// Replaces every line break (CR LF, lone CR, lone LF) of a value by one blank,
// so that a value can never add a line to a message.
QString SingleLine(const QString& value);
// Whether a value holds a CR or an LF.
bool HasLineBreak(const QString& value);

} // namespace vantor
