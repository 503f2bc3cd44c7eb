/*
 * Asks the user whether to send a bug report and collects a comment. ReportSendingHandler acts
 * only on atSendingEmail: it shows TfrmEurekaDialog modally and sets go from SendConfirmed. On
 * confirm it fills the report's mail options from the settings file, falling back to the report's
 * own values. On cancel it empties SmtpHost.
 */
#include "errorreport/eurekadialog.h"

#include "core/messagebox.h"
#include "core/settings.h"
#include "errorreport/mail.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include <exception>
#include <memory>

namespace vantor {

// Loads the form design, fixes the window to its designed size, looks up the controls by name and
// wires the buttons before FormCreate translates the texts.
TfrmEurekaDialog::TfrmEurekaDialog(IMessageBox& box, QWidget* parent) : QDialog(parent), FBox(box)
{
    SetupForm(this, QStringLiteral("frmEurekaDialog"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    lbMessaggio = FormControl<QLabel>(this, "lbMessaggio");
    meMsg = FormControl<QPlainTextEdit>(this, "meMsg");
    btOk = FormControl<QPushButton>(this, "btOk");
    btAnnulla = FormControl<QPushButton>(this, "btAnnulla");
    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(btAnnulla, &QPushButton::clicked, this, [this] { btAnnullaClick(); });
    FormCreate();
}

void TfrmEurekaDialog::FormCreate()
{
    TranslateForm(this, FBox);
}

// Only a show started by the program resets SendConfirmed. A spontaneous show, such as restoring a
// minimized window, keeps it.
void TfrmEurekaDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmEurekaDialog::FormShow()
{
    SendConfirmed = false;
}

// SendConfirmed is set before close, so it is already true when exec returns.
void TfrmEurekaDialog::btOkClick()
{
    SendConfirmed = true;
    close();
}

void TfrmEurekaDialog::btAnnullaClick()
{
    close();
}

// Turns CRLF and lone CR into LF, then rejoins the lines with CRLF. For example, "a\rb" with "eng"
// becomes "a\r\nb\r\nExtra info : Language=eng".
QString ReportBody(const QString& comment, const QString& languageCode)
{
    QString lines = comment;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines.split(QLatin1Char('\n')).join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\nExtra info : Language=") + languageCode;
}

void ReportSendingHandler(TErrorReport& report, int action, bool& go)
{
    if (action != atSendingEmail)
        return;
    const std::unique_ptr<IMessageBox> box = CreateQtMessageBox();
    TfrmEurekaDialog dialog(*box);
    dialog.setWindowTitle(QStringLiteral("Bug Report"));
    // Without readable language files the design texts stay: the error being
    // reported may be exactly that.
    if (const QString cancel = GetText(kTextReportCancel); !cancel.isEmpty())
        dialog.btAnnulla->setText(cancel);
    if (const QString request = GetText(kTextReportRequest); !request.isEmpty())
        SetCaption(dialog.lbMessaggio, request);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog.exec();
    go = dialog.SendConfirmed;
    if (go) {
        TMailSettings mail;
        try {
            mail = ReadMailSettings(SettingsFileName());
        } catch (const std::exception&) {
            // If the settings cannot be read, the report's host and port are kept, the sender is
            // empty, and the mailbox is the first recipient, or empty when there is none.
            mail = {report.Options.SmtpHost, report.Options.SmtpPort, QString(),
                    report.Options.Recipients.value(0)};
        }
        report.Options.SmtpHost = mail.Server;
        report.Options.SmtpPort = mail.Port;
        report.Options.Body = ReportBody(dialog.meMsg->toPlainText(), LanguageCode(StationLanguage()));
        report.Options.Sender = mail.Sender;
        report.Options.Recipients = QStringList{mail.Mailbox};
    } else {
        report.Options.SmtpHost.clear();
    }
}

} // namespace vantor
