/*
 * Implements TIniFile on a list of lines that keeps each line's text apart from its line end, so a
 * write can rebuild every unchanged line exactly. Each read and each write loads the whole file
 * through Load and classifies lines on demand with Classify. FindSection and SectionEnd bound the
 * section, and then a single key is read or edited. Writes go through QSaveFile, so the old file
 * stays in place unless commit succeeds. A missing file reads as empty, while an unreadable one
 * makes writes fail.
 */
#include "core/inifile.h"

#include "core/ansi.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <optional>

namespace vantor {

namespace {

struct Line
{
    QString text; // without its line end
    QString eol;  // "\r\n", "\n" or empty for a last line without one
};

// Other covers blank lines, ";" comments and lines with no usable key.
enum class Kind { Other, Section, Key };

struct Parsed
{
    Kind kind = Kind::Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed
};

// The UTF-8 byte order mark as code page 1252 reads it; a hand-edited file may start with it.
const QString kBom = QStringLiteral("\u00EF\u00BB\u00BF");

// The byte order mark is stripped only on the first line, where `first` is true. Anything after
// the first "]" of a section header is ignored, and a header without "]" takes the rest of the
// line as its name.
Parsed Classify(const Line& line, bool first)
{
    QString t = line.text;
    if (first && t.startsWith(kBom))
        t = t.mid(kBom.size());
    t = TrimText(t);
    Parsed p;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        p.kind = Kind::Section;
        p.name = TrimText(close < 0 ? t.mid(1) : t.mid(1, close - 1));
        return p;
    }
    if (t.startsWith(QLatin1Char(';')))
        return p;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // A negative index means no "="; zero means an empty key such as "=x". Both lines count as
    // Other.
    if (eq <= 0)
        return p;
    p.kind = Kind::Key;
    p.name = TrimText(t.left(eq));
    // Only the first "=" splits the line. For example, "a = b=c" gives the name "a" and the value
    // "b=c".
    p.value = TrimText(t.mid(eq + 1));
    return p;
}

std::optional<QList<Line>> Load(const QString& fileName)
{
    QFile file(fileName);
    // An empty list, not nullopt, is returned here, so reads give defaults and a write creates the
    // file.
    if (!file.exists())
        return QList<Line>();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString all = FromAnsi(file.readAll());
    QList<Line> lines;
    qsizetype start = 0;
    // Lines split on "\n", and a "\r" just before it becomes part of a "\r\n" line end. A file
    // ending in a line break adds no empty last line, because the loop stops once start reaches
    // the size.
    while (start < all.size()) {
        const qsizetype nl = all.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            lines.append({all.mid(start), QString()});
            break;
        }
        const bool crlf = nl > start && all[nl - 1] == QLatin1Char('\r');
        const qsizetype end = crlf ? nl - 1 : nl;
        lines.append({all.mid(start, end - start), crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
        start = nl + 1;
    }
    return lines;
}

// Index of the first section header called `section`, or -1.
qsizetype FindSection(const QList<Line>& lines, const QString& section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The first line is classified with `first` set, so a leading byte order mark does not
        // hide a header there.
        const Parsed p = Classify(lines[i], i == 0);
        if (p.kind == Kind::Section && SameText(p.name, section))
            return i;
    }
    return -1;
}

// One past the last line of the section whose header is at `header`.
qsizetype SectionEnd(const QList<Line>& lines, qsizetype header)
{
    qsizetype i = header + 1;
    // The section runs up to the next header, so a later section of the same name is never
    // searched.
    while (i < lines.size() && Classify(lines[i], false).kind != Kind::Section)
        ++i;
    return i;
}

QString StripQuotes(const QString& value)
{
    // Only a matching pair is removed. "'x\"" stays as it is, and so does a lone quote of size 1.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        return value.mid(1, value.size() - 2);
    return value;
}

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0));
}

std::optional<int> ParseInteger(const QString& text)
{
    bool ok = false;
    // The size check requires at least one digit after "0x".
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        const QString digits = text.mid(2);
        for (const QChar c : digits) {
            // Every character after the prefix must be a hex digit, so a sign, a blank or a second
            // prefix gives nullopt.
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                  (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
                return std::nullopt;
        }
        // Up to 32 bits, read as a signed integer the way the station's runtime does.
        const qulonglong v = digits.toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFULL)
            return std::nullopt;
        return static_cast<int>(static_cast<quint32>(v));
    }
    // Only a leading sign is allowed before the digits. A lone "+" passes this loop, but toInt
    // rejects it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    // toInt also fails for values outside the int range, which then give the default.
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

QString TIniFile::FileName() const
{
    return FFileName;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    // Like the profile functions, trailing blanks of the default are dropped.
    qsizetype keep = defaultValue.size();
    // For example, a default of "abc  " comes back as "abc".
    while (keep > 0 && defaultValue[keep - 1].unicode() <= ' ')
        --keep;
    const QString fallback = defaultValue.left(keep);
    const auto lines = Load(FFileName);
    // An empty key returns the fallback even when the file and the section exist.
    if (!lines || key.isEmpty())
        return fallback;
    const qsizetype header = FindSection(*lines, section);
    if (header < 0)
        return fallback;
    const qsizetype end = SectionEnd(*lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Parsed p = Classify((*lines)[i], false);
        // The first matching key of the first matching section wins. Its value arrives already
        // trimmed from Classify.
        if (p.kind == Kind::Key && SameText(p.name, TrimText(key)))
            return StripQuotes(p.value);
    }
    return fallback;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    // The empty default makes a missing key parse as invalid, so the caller's default applies.
    const QString text = ReadString(section, key, QString());
    return ParseInteger(text).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    // The default passes through ReadInteger as 1 or 0.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString sectionName = TrimText(section);
    const QString keyName = TrimText(key);
    // Nothing the caller passes may add a line, a section or a key to the file.
    if (sectionName.isEmpty() || keyName.isEmpty() || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value) || sectionName.contains(QLatin1Char(']')) || keyName.contains(QLatin1Char('=')) ||
        keyName.startsWith(QLatin1Char('[')) || keyName.startsWith(QLatin1Char(';')))
        return false;

    auto loaded = Load(FFileName);
    if (!loaded)
        return false; // an unreadable file is never overwritten
    QList<Line>& lines = *loaded;

    // New lines copy the first existing line end. A new file, or one whose only line has no line
    // end, gets "\r\n".
    QString eol = QStringLiteral("\r\n");
    for (const Line& l : lines) {
        if (!l.eol.isEmpty()) {
            eol = l.eol;
            break;
        }
    }

    const qsizetype header = FindSection(lines, sectionName);
    if (header < 0) {
        // Before a new section is appended, the last line gets a line end, and a blank separator
        // line follows it unless that line is already blank. An empty file gets the section as its
        // first line.
        if (!lines.isEmpty()) {
            if (lines.back().eol.isEmpty())
                lines.back().eol = eol;
            if (!TrimText(lines.back().text).isEmpty())
                lines.append({QString(), eol});
        }
        lines.append({QLatin1Char('[') + sectionName + QLatin1Char(']'), eol});
        lines.append({keyName + QLatin1Char('=') + value, eol});
    } else {
        const qsizetype end = SectionEnd(lines, header);
        // lastFilled tracks the last non-blank line, so a new key goes after the section's content
        // and before the blank lines that separate it from the next section. If the section holds
        // only blank lines, the key goes right under the header.
        qsizetype lastFilled = header;
        bool replaced = false;
        for (qsizetype i = header + 1; i < end; ++i) {
            const Parsed p = Classify(lines[i], false);
            if (p.kind == Kind::Key && SameText(p.name, keyName)) {
                // Keep the line's indentation and the key as the file spells it.
                const QString& t = lines[i].text;
                qsizetype indent = 0;
                while (indent < t.size() && t[indent].unicode() <= ' ')
                    ++indent;
                // The existing line end is kept. Any text after the old value, such as a trailing
                // comment, is replaced. The new value is written as given.
                lines[i].text = t.left(indent) + p.name + QLatin1Char('=') + value;
                replaced = true;
                break;
            }
            if (!TrimText(lines[i].text).isEmpty())
                lastFilled = i;
        }
        if (!replaced) {
            // This covers a key appended after a last line that had no line end.
            if (lines[lastFilled].eol.isEmpty())
                lines[lastFilled].eol = eol;
            lines.insert(lastFilled + 1, {keyName + QLatin1Char('=') + value, eol});
        }
    }

    QString all;
    for (const Line& l : lines)
        all += l.text + l.eol;
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Private before it takes the file's place: it may hold the card access code.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = ToAnsi(all);
    // On a short write, returning without commit lets QSaveFile discard the temporary file and
    // leave the old one untouched.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

} // namespace vantor
