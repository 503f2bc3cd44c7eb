#include "update/downloadwindow.h"

#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/wait.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <limits>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcDownload, "vantor.update")

constexpr int kTextSaved = 65;
constexpr int kTextFailed = 67;
constexpr int kTextDownloading = 69;
constexpr int kTextTimedOut = 70;
constexpr int kTextCancelled = 71;

// A text answer at most this long is kept to look for "NOT FOUND" in it.
constexpr qsizetype kMaxTextAnswer = 4 * 1024 * 1024;

bool IsTextContent(const QNetworkReply* reply)
{
    const QByteArray type =
        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().trimmed().toLower();
    return type.startsWith("text/");
}

} // namespace

TfrmDownloadSoftware::TfrmDownloadSoftware(IMessageBox& box, TUpdateServices services, QWidget* parent)
    : QDialog(parent), FBox(box), FServices(std::move(services))
{
    SetupForm(this, QStringLiteral("frmDownloadSoftware"));
    // A small dialog with only the close box, above every other window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setFixedSize(size());
    LabelStato = FormControl<QLabel>(this, "LabelStato");
    pbProgress = FormControl<QProgressBar>(this, "pbProgress");
    btAnnulla = FormControl<QPushButton>(this, "btAnnulla");
    TimerTimeout = new QTimer(this);
    TimerTimeout->setObjectName(QStringLiteral("TimerTimeout"));
    TimerTimeout->setInterval(FServices.InactivityTimeoutMs);
    connect(TimerTimeout, &QTimer::timeout, this, [this] { TimerTimeoutTimer(); });
    connect(btAnnulla, &QPushButton::clicked, this, [this] { btAnnullaClick(); });
    IdHTTP = new QNetworkAccessManager(this);
    // The setup file comes straight from its server, whatever proxy the machine sets.
    IdHTTP->setProxy(QNetworkProxy::NoProxy);
    FormCreate();
}

TfrmDownloadSoftware::~TfrmDownloadSoftware()
{
    TimerTimeout->stop();
    if (FReply)
        FReply->abort();
}

void TfrmDownloadSoftware::FormCreate()
{
    TranslateForm(this, FBox);
}

void TfrmDownloadSoftware::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    FormShow();
}

void TfrmDownloadSoftware::FormShow()
{
    pbProgress->setValue(0);
}

void TfrmDownloadSoftware::closeEvent(QCloseEvent* event)
{
    // Closing the window while the file arrives is a cancel: nothing may be
    // left waiting with no window to stop it.
    if (FReply) {
        event->ignore();
        btAnnullaClick();
        return;
    }
    TimerTimeout->stop();
    QDialog::closeEvent(event);
}

void TfrmDownloadSoftware::reject()
{
    if (FReply) {
        btAnnullaClick();
        return;
    }
    QDialog::reject();
}

void TfrmDownloadSoftware::Aggiorna()
{
    FAnnullato = false;
    FCompletato = false;
    try {
        StartDownload();
    } catch (const std::exception& e) {
        qCWarning(lcDownload) << "update download:" << e.what();
    }
    if (isVisible() && !FAnnullato)
        hide();
}

void TfrmDownloadSoftware::StartDownload()
{
    SetCaption(LabelStato, GetText(kTextDownloading) + QStringLiteral("..."));
    SaveAndDownload();
}

QString TfrmDownloadSoftware::ChooseFile(const QString& folder, const QString& proposedName)
{
    if (FServices.ChooseFile)
        return FServices.ChooseFile(folder, proposedName, this);
    // Qt's save dialog asks before it replaces an existing file.
    return QFileDialog::getSaveFileName(this, QString(), QDir(folder).filePath(proposedName));
}

void TfrmDownloadSoftware::SaveAndDownload()
{
    const QString proposedName = FileNameFromUrl(FUrl);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString chosen = ChooseFile(desktop, proposedName);
    if (chosen.isEmpty())
        return;
    const bool ok = ScaricaFile(FUrl, chosen);
    if (ok) {
        TimerTimeout->stop();
        FCompletato = true;
        const QString folder = QDir::toNativeSeparators(QFileInfo(chosen).absolutePath() + QLatin1Char('/'));
        FBox.Plain(GetText(kTextSaved) + QLatin1Char(' ') + folder);
    } else if (!FAnnullato) {
        FBox.Plain(GetText(kTextFailed));
    }
}

bool TfrmDownloadSoftware::ScaricaFile(const QString& URL, const QString& FileName)
{
    const QUrl url(URL);
    const QString scheme = url.scheme().toLower();
    // The address comes from the service: only a web download, never a local file.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCWarning(lcDownload) << "update download: not an HTTP address:" << URL;
        return false;
    }
    // The file is written under a temporary name in the chosen folder and
    // takes the chosen name only when it is whole; otherwise it is removed
    // and a file that had that name stays as it was.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDownload) << "update download: cannot write" << FileName << file.errorString();
        return false;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));
    FWorkBegun = false;
    FScala = 0;
    QNetworkReply* reply = IdHTTP->get(request);
    FReply = reply;
    bool text = false;
    bool typeKnown = false;
    bool writeFailed = false;
    QByteArray textAnswer;
    qint64 received = 0;
    // Progress is counted at each block received (the client's own progress
    // signal is rationed), so the time-out restarts at every block.
    connect(reply, &QNetworkReply::readyRead, this, [&, reply] {
        if (!typeKnown) {
            typeKnown = true;
            text = IsTextContent(reply);
            bool known = false;
            const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && total > 0) {
                FWorkBegun = true;
                IdHTTPWorkBegin(total);
            }
        }
        const QByteArray block = reply->readAll();
        if (file.write(block) != block.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        if (text && textAnswer.size() < kMaxTextAnswer)
            textAnswer += block;
        received += block.size();
        IdHTTPWork(received);
    });
    // A server that sends nothing at all times out like one that stops.
    TimerTimeout->start(FServices.InactivityTimeoutMs);
    WaitFor([reply] { return reply->isFinished(); }, -1);
    TimerTimeout->stop();
    FReply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (FAnnullato || writeFailed || reply->error() != QNetworkReply::NoError || status >= 400) {
        qCInfo(lcDownload) << "update download failed:" << reply->errorString() << "status" << status;
        file.cancelWriting();
        return false;
    }
    if (!typeKnown)
        text = IsTextContent(reply);
    // A web server's "not found" page counts as a failure; the bytes of the
    // setup file itself are never read as text.
    if (text && textAnswer.toUpper().contains("NOT FOUND")) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcDownload) << "update download: cannot store" << FileName << file.errorString();
        return false;
    }
    return true;
}

void TfrmDownloadSoftware::IdHTTPWorkBegin(qint64 total)
{
    FScala = 0;
    while ((total >> FScala) > std::numeric_limits<int>::max())
        ++FScala;
    pbProgress->setMaximum(static_cast<int>(total >> FScala));
}

void TfrmDownloadSoftware::IdHTTPWork(qint64 received)
{
    TimerTimeout->stop();
    if (FWorkBegun)
        pbProgress->setValue(static_cast<int>(std::min<qint64>(received >> FScala, pbProgress->maximum())));
    // The 30 s count from the last block received.
    if (!FAnnullato && FReply)
        TimerTimeout->start(FServices.InactivityTimeoutMs);
}

void TfrmDownloadSoftware::TimerTimeoutTimer()
{
    TimerTimeout->stop();
    if (FAnnullato)
        return;
    FAnnullato = true;
    // A stalled transfer is given up, so the station goes on starting.
    if (FReply)
        FReply->abort();
    FBox.Plain(GetText(kTextTimedOut) + QLatin1Char('.'));
}

void TfrmDownloadSoftware::btAnnullaClick()
{
    if (FAnnullato)
        return;
    FAnnullato = true;
    TimerTimeout->stop();
    if (FReply)
        FReply->abort();
    FBox.Plain(GetText(kTextCancelled) + QLatin1Char('.'));
    hide();
}

} // namespace vantor
