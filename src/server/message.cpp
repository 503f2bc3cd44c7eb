/*
 * Reads key=value lines of server messages and keeps values to one line when messages are built.
 * Replies are split from 8-bit text. MessageValue gives the text after the first '=' of the first
 * line whose key matches. The typed readers trim and convert that text, showing a notice when the
 * key's text occurs nowhere in the reply.
 */
#include "server/message.h"

#include "core/ansi.h"
#include "core/messagebox.h"

namespace vantor {

QStringList SplitMessageLines(const QByteArray& text)
{
    return SplitLines(FromAnsi(text));
}

QString MessageValue(const QStringList& lines, const QString& key)
{
    // The first matching line wins, and a value may hold '=' itself: "ErrorMsg=a=b" gives "a=b". A
    // missing key gives the same empty text as an empty value.
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (SameText(line.left(eq), key))
            return line.mid(eq + 1);
    }
    return QString();
}

bool HasErrorMessage(const QStringList& lines)
{
    // An ErrorMsg key with an empty value counts as no error.
    return !MessageValue(lines, QStringLiteral("ErrorMsg")).isEmpty();
}

namespace {

QString TrimmedValue(const QStringList& reply, const QString& key)
{
    return TrimText(MessageValue(reply, key));
}

void WarnWhenMissing(const QStringList& reply, const QString& key, IMessageBox& box)
{
    // The key is looked for anywhere in the upper-cased reply. So a key text inside another key or
    // a value, like ID inside IDUser, stops the notice even when MessageValue found nothing.
    const QString whole = AsciiUpper(reply.join(QStringLiteral("\r\n")));
    if (!whole.contains(AsciiUpper(key)))
        box.Plain(QStringLiteral("Can't find paramter \"%1\"").arg(key));
}

} // namespace

int IntServerValue(const QStringList& reply, const QString& key, IMessageBox& box)
{
    bool ok = false;
    // Text that is not an integer reads as 0, the same as a real 0.
    int value = TrimmedValue(reply, key).toInt(&ok);
    if (!ok)
        value = 0;
    WarnWhenMissing(reply, key, box);
    return value;
}

bool BooleanServerValue(const QStringList& reply, const QString& key, IMessageBox& box)
{
    // Only TRUE, in any letter case, is true; a missing key reads as false.
    const bool value = AsciiUpper(TrimmedValue(reply, key)) == QLatin1String("TRUE");
    WarnWhenMissing(reply, key, box);
    return value;
}

QString StringServerValue(const QStringList& reply, const QString& key, IMessageBox& box)
{
    const QString value = TrimmedValue(reply, key);
    WarnWhenMissing(reply, key, box);
    return value;
}

QString SingleLine(const QString& value)
{
    if (!HasLineBreak(value))
        return value;
    QString out;
    out.reserve(value.size());
    // A CR LF pair becomes one blank, and each lone CR or LF becomes one blank: "a\r\nb\nc"
    // becomes "a b c".
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

bool HasLineBreak(const QString& value)
{
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

} // namespace vantor
