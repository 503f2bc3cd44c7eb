#pragma once

#include "update/updateservices.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vantor {

class IMessageBox;

// The download of a setup file: the user chooses where to save it, the file
// arrives with a progress bar, a cancel button and an inactivity time-out,
// and the user is told in which folder it lies. The file takes the chosen
// name only once it is complete.
class TfrmDownloadSoftware : public QDialog
{
    Q_OBJECT

public:
    TfrmDownloadSoftware(IMessageBox& box, TUpdateServices services, QWidget* parent = nullptr);
    ~TfrmDownloadSoftware() override;

    // The whole download; returns when it has ended in any way.
    void Aggiorna();
    void StartDownload();
    void SaveAndDownload();
    // Fetches `URL` into `FileName`; true when the whole file arrived and was stored.
    bool ScaricaFile(const QString& URL, const QString& FileName);

    void btAnnullaClick();
    void TimerTimeoutTimer();

    // The file arrived: the station is to end.
    bool Completato() const { return FCompletato; }

    QString FUrl;
    // Cancelled by the user or timed out.
    bool FAnnullato = false;

    QLabel* LabelStato = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btAnnulla = nullptr;
    QTimer* TimerTimeout = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void IdHTTPWorkBegin(qint64 total);
    void IdHTTPWork(qint64 received);
    QString ChooseFile(const QString& folder, const QString& proposedName);

    IMessageBox& FBox;
    TUpdateServices FServices;
    QNetworkAccessManager* IdHTTP = nullptr;
    QPointer<QNetworkReply> FReply;
    bool FCompletato = false;
    bool FWorkBegun = false;
    // Byte counts above the progress bar's range are scaled down by this shift.
    int FScala = 0;
};

} // namespace vantor
