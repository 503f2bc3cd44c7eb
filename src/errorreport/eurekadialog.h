#pragma once

#include "errorreport/reporter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantor {

class IMessageBox;

// Asks the user what led to the error, just before the report is mailed.
class TfrmEurekaDialog : public QDialog
{
public:
    explicit TfrmEurekaDialog(IMessageBox& box, QWidget* parent = nullptr);

    // True once the user has pressed OK.
    bool SendConfirmed = false;

    void btOkClick();
    void btAnnullaClick();

    QLabel* lbMessaggio = nullptr;
    QPlainTextEdit* meMsg = nullptr;
    QPushButton* btOk = nullptr;
    QPushButton* btAnnulla = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();

    IMessageBox& FBox;
};

// The text numbers of the dialog.
constexpr int kTextReportCancel = 173;
constexpr int kTextReportRequest = 295;

// The body of a confirmed report: the comment's lines joined by CR LF, then
// CR LF, "Extra info : Language=" and the language code.
QString ReportBody(const QString& comment, const QString& languageCode);

// The station's action hook: only action 4 (just before mailing) does
// anything. It asks for the comment; on OK the mail goes to the support
// mailbox of the settings file with the comment as body, on cancel the mail
// server is emptied and `go` becomes false, so nothing is sent.
void ReportSendingHandler(TErrorReport& report, int action, bool& go);

} // namespace vantor
