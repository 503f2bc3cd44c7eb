/*
 * Reads, writes and completes report files. ReadReportFile parses the [Report], [Settings],
 * [Stack] and [Modules] sections line by line and keeps everything after a [Maps] header as raw
 * bytes; a non-empty Maps is what makes a report raw. CompleteReport turns a raw report into the
 * finished one by formatting the time, resolving stack addresses into numbered frames, listing the
 * module bases, clearing the maps and copying only the whitelisted settings. ReportText writes
 * either form back in a fixed key order and adds [Maps] only while the report is still raw.
 */
#include "errorreport/reportfile.h"

#include "core/inifile.h"
#include "errorreport/reporter.h"
#include "errorreport/symbolize.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vantor {

namespace {

// The keys of the [Report] section, in the order they are written.
const QStringList kReportKeys = {
    QStringLiteral("Version"), QStringLiteral("Time"), QStringLiteral("Language"),  QStringLiteral("Error"),
    QStringLiteral("Subject"), QStringLiteral("Body"), QStringLiteral("ExtraInfo"),
};

// A section and key of the station settings file that may be copied into a report.
struct TSettingKey
{
    const char* Section;
    const char* Key;
};

// The settings a report carries. Anything secret (the card access code,
// passwords) stays out because only these are copied.
constexpr TSettingKey kReportedSettings[] = {
    {"Misc", "Server"},
    {"Misc", "ComPort"},
    {"Misc", "Autorun"},
    {"Misc", "Language"},
    {"ErrorReport", "MailServer"},
    {"ErrorReport", "MailPort"},
    {"ErrorReport", "MailSender"},
    {"ErrorReport", "MailTo"},
};

} // namespace

bool ReadReportFile(const QString& fileName, TReportFile& report)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // The output is reset before parsing, so nothing from an earlier use of the same object
    // survives.
    report = TReportFile{};
    QString section;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(at, end - at);
        // Past the end of the last line at stops the loop; a missing final newline is fine.
        at = end + 1;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = QString::fromUtf8(line.mid(1, line.size() - 2));
            if (section == QLatin1String("Maps")) {
                // [Maps] is always the last section: its bytes are taken verbatim and parsing
                // stops.
                report.Maps = text.mid(at);
                // A [Maps] header with nothing after it still marks the report raw, so it gets
                // completed rather than taken as finished.
                if (report.Maps.isEmpty())
                    report.Maps = "\n";
                break;
            }
            continue;
        }
        const QString value = QString::fromUtf8(line);
        if (section == QLatin1String("Report")) {
            const qsizetype eq = value.indexOf(u'=');
            // A line with no '=' or starting with '=' is dropped; the value keeps any further '='
            // characters.
            if (eq > 0)
                report.Values.insert(value.left(eq), UnescapeReportValue(value.mid(eq + 1)));
        } else if (section == QLatin1String("Settings")) {
            // Settings lines keep their escaped form; they are written back as is.
            report.Settings << value;
        } else if (section == QLatin1String("Stack")) {
            if (!value.isEmpty())
                report.Stack << value;
        } else if (section == QLatin1String("Modules")) {
            if (!value.isEmpty())
                report.Modules << value;
        }
    }
    // A file without a Version value is not taken as a report, even though it was read.
    return report.Values.contains(QStringLiteral("Version"));
}

QByteArray ReportText(const TReportFile& report)
{
    QString text = QStringLiteral("[Report]\n");
    // Only the keys of kReportKeys are written, in that order; a missing one is written as "Key="
    // with nothing after it.
    for (const QString& key : kReportKeys)
        text += key + QLatin1Char('=') + EscapeReportValue(report.Value(key)) + QLatin1Char('\n');
    text += QStringLiteral("[Settings]\n") + report.Settings.join(QLatin1Char('\n'));
    if (!report.Settings.isEmpty())
        text += QLatin1Char('\n');
    text += QStringLiteral("[Stack]\n") + report.Stack.join(QLatin1Char('\n'));
    if (!report.Stack.isEmpty())
        text += QLatin1Char('\n');
    text += QStringLiteral("[Modules]\n") + report.Modules.join(QLatin1Char('\n'));
    if (!report.Modules.isEmpty())
        text += QLatin1Char('\n');
    QByteArray bytes = text.toUtf8();
    // A completed report has an empty Maps, so its text ends at [Modules].
    if (report.Raw())
        bytes += "[Maps]\n" + report.Maps;
    return bytes;
}

void CompleteReport(TReportFile& report, const QString& settingsFile)
{
    // A finished report is left as it is, so completing it twice changes nothing.
    if (!report.Raw())
        return;
    bool timeOk = false;
    const qint64 seconds = report.Value(QStringLiteral("Time")).toLongLong(&timeOk);
    // Seconds since the epoch become text, for example 0 gives "1970-01-01 00:00:00 UTC"; a Time
    // that is already text is left as it is.
    if (timeOk)
        report.Values.insert(QStringLiteral("Time"),
                             QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")));

    QList<quint64> addresses;
    QStringList notes; // lines that are not addresses, such as frames left out
    QList<qsizetype> notePlaces;
    for (const QString& line : report.Stack) {
        bool ok = false;
        // Stack lines that parse as hexadecimal are addresses to resolve; any other line is a
        // note.
        const quint64 address = line.toULongLong(&ok, 16);
        if (ok) {
            addresses << address;
        } else {
            notes << line;
            // A note remembers how many addresses came before it, so ["7f00", "note", "7f10"]
            // stores the note at place 1 and puts it back between frames #0 and #1.
            notePlaces << addresses.size();
        }
    }
    const QList<TResolvedFrame> frames = ResolveFrames(addresses, report.Maps);
    QStringList stack;
    qsizetype note = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        while (note < notes.size() && notePlaces.at(note) == i)
            stack << notes.at(note++);
        const TResolvedFrame& f = frames.at(i);
        QString line = QStringLiteral("#%1 0x%2").arg(i).arg(f.Address, 0, 16);
        line += QLatin1Char(' ') + (f.Symbol.isEmpty() ? QStringLiteral("??") : f.Symbol);
        if (!f.Module.isEmpty())
            line += QStringLiteral(" (%1+0x%2)").arg(f.Module).arg(f.Offset, 0, 16);
        if (!f.Source.isEmpty())
            line += QStringLiteral(" at ") + f.Source;
        stack << line;
    }
    // Notes placed after the last frame, or beyond the frames that were resolved, go at the end.
    while (note < notes.size())
        stack << notes.at(note++);
    report.Stack = stack;

    report.Modules.clear();
    for (const TModuleBase& module : ModuleBases(report.Maps))
        report.Modules << QStringLiteral("0x%1 %2").arg(module.Base, 0, 16).arg(module.Path);
    // Clearing the maps makes the report no longer raw, so ReportText leaves out [Maps].
    report.Maps.clear();

    // Settings are rebuilt from the settings file, and not taken from the raw report; with no
    // settings file the section stays empty.
    report.Settings.clear();
    if (QFileInfo::exists(settingsFile)) {
        const TIniFile ini(settingsFile);
        for (const TSettingKey& setting : kReportedSettings) {
            const QString section = QString::fromLatin1(setting.Section);
            const QString key = QString::fromLatin1(setting.Key);
            // The default is a value no real setting is expected to have, so a key that is absent
            // is told apart from one set to an empty text.
            const QString value = ini.ReadString(section, key, QStringLiteral("\x01"));
            if (value != QStringLiteral("\x01"))
                report.Settings << section + QLatin1Char('.') + key + QLatin1Char('=') +
                                       EscapeReportValue(value);
        }
    }
}

} // namespace vantor
