#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantor {

// The station's 8-bit texts (wire messages, language and INI files) are in the
// Windows ANSI code page 1252. These convert exactly, whatever the platform.
QString FromAnsi(const QByteArray& bytes);
// Characters that code page 1252 cannot hold become '?'.
QByteArray ToAnsi(const QString& text);

// Trims leading and trailing blanks and control characters (all chars <= ' ').
QString TrimText(const QString& text);

// Upper and lower case of the ASCII letters only; every other character stays.
QString AsciiUpper(const QString& text);
QString AsciiLower(const QString& text);
bool SameText(const QString& a, const QString& b);

// Lines of a text that ends them with CR LF, a lone CR or a lone LF; a final
// line end does not open another (empty) line.
QStringList SplitLines(const QString& text);

} // namespace vantor
