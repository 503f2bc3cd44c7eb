#pragma once

#include "errorreport/reporter.h"

#include <QString>

namespace vantor {

// Mail settings in the station's settings file, section "ErrorReport".
// An empty MailServer keeps reports in the reports folder only.
struct TMailSettings
{
    QString Server;
    int Port = 25;
    QString Sender;
    QString Mailbox;
};

inline const QString kMailSection = QStringLiteral("ErrorReport");
inline const QString kDefaultMailServer = QStringLiteral("mail.zavorin.it");
constexpr int kDefaultMailPort = 25;
inline const QString kDefaultMailbox = QStringLiteral("assistenza@zavorin.it");

TMailSettings ReadMailSettings(const QString& settingsFile);

// Mails the report with `attachment` attached, over SMTP with STARTTLS when
// the server offers it. Returns an empty text on success, else why it failed.
// Blocks; the event loop runs meanwhile when called on the main thread.
QString SendReportMail(const TReportOptions& options, const QString& attachment);

} // namespace vantor
