#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vantor {

// A report file: section [Report] of key=value lines, then [Settings],
// [Stack] and [Modules]. A crashed process writes it raw: the stack as bare
// addresses and its module map under [Maps]; the report process completes it.
struct TReportFile
{
    QMap<QString, QString> Values; // [Report], unescaped
    QStringList Settings;          // key=value lines
    QStringList Stack;
    QStringList Modules;
    QByteArray Maps; // only in a raw report

    bool Raw() const { return !Maps.isEmpty(); }
    QString Value(const QString& key) const { return Values.value(key); }
};

// False when the file cannot be read or is not a report.
bool ReadReportFile(const QString& fileName, TReportFile& report);
QByteArray ReportText(const TReportFile& report);

// Turns a raw report into the finished one: symbol names for the stack, the
// module bases, the time as text, and the station settings that matter from
// `settingsFile` (never a password, a digest, the operator list or the card
// access code: only the keys listed in the implementation).
void CompleteReport(TReportFile& report, const QString& settingsFile);

} // namespace vantor
