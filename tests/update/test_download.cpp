// The download window, offscreen, against the simulated file server on loopback.
#include "fixture.h"

#include "core/wait.h"
#include "update/downloadwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkProxyFactory>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// Path under the simulator's base URL where the setup is served. The save dialog is expected to
// propose its last segment, Setup402.exe, as the file name.
const QString kSetupPath = QStringLiteral("/files/Setup402.exe");

// Bytes of a setup program, the words "Not Found" among them.
QByteArray SetupBytes(int size)
{
    // Builds exactly `size` bytes from the pattern i*7+3 cast to char. A 20-byte marker holding
    // "Not Found" is inserted whenever i % 5000 == 100, so for 300000 bytes it appears after i =
    // 100, 5100, 10100 and so on. The first test downloads this body and expects completion, so
    // that text inside a binary must not count as a failure.
    QByteArray out;
    out.reserve(size);
    // The loop is bounded by out.size() and not by i, because each marker makes out grow faster
    // than i. After i = 100, for example, out already holds 121 bytes.
    for (int i = 0; out.size() < size; ++i) {
        out.append(static_cast<char>(i * 7 + 3));
        if (i % 5000 == 100)
            out.append("\0Not Found\0NOT FOUND", 20);
    }
    // A marker appended on the last pass can overshoot by up to 20 bytes. Truncating makes the
    // size exact, which the progress maximum and the saved file are compared against.
    out.truncate(size);
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, so a comparison with the expected
    // contents fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DownloadTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        // Every download in this fixture sees a connected machine. The save dialog is replaced by
        // a lambda that records the folder and name it is offered.
        services.IsInternetConnected = [] { return true; };
        // The lambda reads `chosen` when it is called, not when it is made. That lets a test
        // change or clear it after SetUp, and an empty value stands for a cancelled save dialog.
        services.ChooseFile = [this](const QString& proposedFolder, const QString& proposedName, QWidget*) {
            askedFolder = proposedFolder;
            askedName = proposedName;
            return chosen;
        };
        chosen = folder.filePath(QStringLiteral("Setup402.exe"));
    }

    // Runs the window on `path` of the simulator; records the progress seen.
    void Run(const QString& path = kSetupPath)
    {
        // The window is local and is destroyed when Run returns. Everything a test checks
        // afterwards is therefore copied into fields, either here or in the progress handler.
        TfrmDownloadSoftware window(box, services);
        window.FUrl = sim.BaseUrl() + path;
        // The maximum, the label and the on-top state are snapshotted at each progress change,
        // while the transfer runs. After Aggiorna returns, the window may already be hidden.
        // duringDownload lets a test act in the middle of a transfer.
        QObject::connect(window.pbProgress, &QProgressBar::valueChanged, [&](int value) {
            progress << value;
            maximum = window.pbProgress->maximum();
            label = window.LabelStato->text();
            onTop = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) && window.isVisible();
            if (duringDownload)
                duringDownload(window);
        });
        window.show();
        QElapsedTimer clock;
        clock.start();
        // Aggiorna blocks until the transfer ends one way or another. That is why elapsedMs covers
        // the whole attempt and the results can be read right after it.
        window.Aggiorna();
        elapsedMs = clock.elapsed();
        completed = window.Completato();
        visibleAfter = window.isVisible();
    }

    QStringList FolderEntries() const
    {
        // Hidden entries are listed too, so a leftover partial or temporary file beside the setup
        // would make the folder checks fail.
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
    TUpdateServices services;
    QString chosen;
    QString askedFolder;
    QString askedName;
    std::function<void(TfrmDownloadSoftware&)> duringDownload;
    QList<int> progress;
    // -1 means no progress signal ever fired.
    int maximum = -1;
    QString label;
    bool onTop = false;
    qint64 elapsedMs = 0;
    bool completed = false;
    bool visibleAfter = true;
};

} // namespace

TEST_F(DownloadTest, ABinarySetupArrivesWithProgressAndTheFolderIsShown)
{
    const QByteArray setup = SetupBytes(300000);
    sim.Options.Files.insert(kSetupPath, setup);
    // 32768-byte chunks sent 20 ms apart split 300000 bytes into 10 pieces (300000 / 32768 ≈ 9.2).
    // That yields several progress values, of which at least three are required below.
    sim.Options.File.ChunkBytes = 32768;
    sim.Options.File.ChunkDelayMs = 20;
    Run();
    EXPECT_TRUE(completed);
    EXPECT_EQ(askedName, QStringLiteral("Setup402.exe"));
    EXPECT_FALSE(askedFolder.isEmpty());
    EXPECT_EQ(ReadAll(chosen), setup);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Setup402.exe")});
    EXPECT_EQ(label, GetText(69) + QStringLiteral("..."));
    EXPECT_TRUE(onTop);
    EXPECT_EQ(maximum, setup.size());
    ASSERT_GE(progress.size(), 3);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), setup.size());
    // The only message is text 65, a space, and the folder of the saved file with a trailing
    // slash.
    ASSERT_EQ(box.Texts(), QStringList{GetText(65) + QLatin1Char(' ') + folder.path() + QLatin1Char('/')});
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Plain);
    EXPECT_FALSE(visibleAfter);
    ASSERT_EQ(sim.Requests.size(), 1);
    EXPECT_EQ(sim.Requests[0].Method, QByteArray("GET"));
    // The request must carry exactly these Accept and User-Agent values.
    EXPECT_EQ(sim.Requests[0].Header("Accept"), QByteArray("text/html, */*"));
    EXPECT_EQ(sim.Requests[0].Header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
}

TEST_F(DownloadTest, FailuresLeaveNothingNewAndKeepAnExistingFile)
{
    struct Case
    {
        const char* name;
        QByteArray contentType;
        int status;
        QByteArray body;
        const char* path;
    };
    // Each case must end with message 67 and the earlier file untouched. The cases are an HTML
    // page with status 200, status 500 with a binary body, and a path the simulator does not
    // serve.
    const Case cases[] = {
        {"a text page saying not found", "text/html; charset=utf-8", 200,
         "<html><body>The requested file was not Found</body></html>", "/files/Setup402.exe"},
        {"HTTP error with a binary body", "application/octet-stream", 500, SetupBytes(4000),
         "/files/Setup402.exe"},
        {"no such file (404)", "", 0, {}, "/files/Setup999.exe"},
    };
    // A file already at the chosen path must keep its contents after a failed download. It is
    // written again before every case.
    const QByteArray previous = "an older setup that must survive";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.shown.clear();
        // Removing the file before writing it guarantees each case starts with exactly `previous`,
        // whatever the last case left behind.
        QFile::remove(chosen);
        {
            QFile old(chosen);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(previous);
        }
        sim.Options.Files.clear();
        // A status of 0 means nothing is served. Files was cleared just above, so the third case's
        // request finds no file.
        if (c.status) {
            sim.Options.Files.insert(kSetupPath, c.body);
            sim.Options.File.ContentType = c.contentType;
            sim.Options.File.Status = c.status;
        }
        Run(QString::fromLatin1(c.path));
        EXPECT_FALSE(completed);
        EXPECT_EQ(box.Texts(), QStringList{GetText(67)});
        EXPECT_EQ(ReadAll(chosen), previous);
        // Only the pre-existing file is present, so no partial or temporary file was left behind.
        EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Setup402.exe")});
    }
}

// The cancel button, the close box and Esc all stop the transfer.
TEST_F(DownloadTest, CancelShowsItsTextOnceAndLeavesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(TfrmDownloadSoftware&)> cancel;
    };
    const Case cases[] = {
        {"Annulla", [](TfrmDownloadSoftware& w) { w.btAnnulla->click(); }},
        {"close box", [](TfrmDownloadSoftware& w) { w.close(); }},
        {"Esc", [](TfrmDownloadSoftware& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    const QByteArray previous = "previous bytes";
    sim.Options.Files.insert(kSetupPath, SetupBytes(200000));
    // 10000-byte chunks sent 50 ms apart make 200000 bytes take about a second (20 chunks × 50
    // ms). That leaves time to cancel once 30000 bytes have arrived.
    sim.Options.File.ChunkBytes = 10000;
    sim.Options.File.ChunkDelayMs = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.shown.clear();
        {
            QFile old(chosen);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write(previous);
        }
        bool cancelled = false;
        duringDownload = [&](TfrmDownloadSoftware& window) {
            // `cancelled` makes the cancel fire only once, even though later progress values also
            // pass the 30000 threshold.
            if (!cancelled && window.pbProgress->value() >= 30000) {
                cancelled = true;
                // The cancel is posted with a zero-delay timer. It then runs from the event loop
                // after the progress update has finished, not from inside the valueChanged
                // handler.
                QTimer::singleShot(0, &window, [&window, &c] { c.cancel(window); });
            }
        };
        Run();
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(completed);
        // Text 71 followed by a period is shown exactly once, whichever of the three ways stopped
        // the transfer.
        EXPECT_EQ(box.Texts(), QStringList{GetText(71) + QLatin1Char('.')});
        EXPECT_EQ(ReadAll(chosen), previous);
        EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Setup402.exe")});
        EXPECT_FALSE(visibleAfter);
    }
}

TEST_F(DownloadTest, TheFileComesWithoutTheMachinesProxy)
{
    QHostAddress address;
    const QString host = LoopbackHostName(address);
    if (host.isEmpty())
        GTEST_SKIP() << "/etc/hosts names no loopback address but localhost";
    sim::TUpdateSimulator server;
    sim::TUpdateSimulator proxy;
    QString error;
    ASSERT_TRUE(server.Start(address, 0, error)) << qPrintable(error);
    // A second simulator plays the machine's proxy. It serves different bytes under the full URL,
    // so a download routed through it would save "from the proxy" instead of the setup.
    ASSERT_TRUE(proxy.Start(QHostAddress(CurrentTestLoopback()), 0, error)) << qPrintable(error);
    const QByteArray setup = SetupBytes(5000);
    server.Options.Files.insert(kSetupPath, setup);
    proxy.Options.Files.insert(QStringLiteral("http://%1:%2%3").arg(host).arg(server.Port()).arg(kSetupPath),
                               "from the proxy");
    const QByteArray oldProxy = qgetenv("http_proxy");
    // The http_proxy variable together with the system configuration makes a default network
    // manager use the proxy. Both are restored before any check runs.
    qputenv("http_proxy", proxy.BaseUrl().toUtf8() + '/');
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    TfrmDownloadSoftware window(box, services);
    window.FUrl = QStringLiteral("http://%1:%2%3").arg(host).arg(server.Port()).arg(kSetupPath);
    window.show();
    window.Aggiorna();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    if (oldProxy.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", oldProxy);
    EXPECT_TRUE(window.Completato());
    // The proxy saw nothing and the real server exactly one request.
    EXPECT_TRUE(proxy.Requests.isEmpty());
    EXPECT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(ReadAll(chosen), setup);
}

TEST_F(DownloadTest, AStalledTransferIsAbortedAtTheTimeOut)
{
    constexpr int kInactivityMs = 800;
    services.InactivityTimeoutMs = kInactivityMs;
    sim.Options.Files.insert(kSetupPath, SetupBytes(100000));
    sim.Options.File.ChunkBytes = 10000;
    sim.Options.File.ChunkDelayMs = 10;
    // The server stops sending after 40000 bytes. With 10000-byte chunks every 10 ms, about four
    // chunks arrive and then nothing more, and the window must give up 800 ms after the last one.
    sim.Options.File.StallAfter = 40000;
    const QByteArray previous = "previous bytes";
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(previous);
    }
    QElapsedTimer sinceLastBlock;
    // Restarting the timer at every progress change leaves it measuring the time since the last
    // data arrived.
    duringDownload = [&](TfrmDownloadSoftware&) { sinceLastBlock.start(); };
    Run();
    EXPECT_FALSE(completed);
    EXPECT_EQ(box.Texts(), QStringList{GetText(70) + QLatin1Char('.')});
    // The timer is valid only if at least one progress signal came. Without this check, the bounds
    // below would read an unstarted timer.
    ASSERT_TRUE(sinceLastBlock.isValid());
    // Aggiorna returned at the time-out, not later.
    EXPECT_GE(sinceLastBlock.elapsed(), kInactivityMs - 50);
    EXPECT_LT(sinceLastBlock.elapsed(), kInactivityMs + 1000);
    EXPECT_EQ(ReadAll(chosen), previous);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("Setup402.exe")});
}

TEST_F(DownloadTest, ASilentFileServerTimesOutToo)
{
    services.InactivityTimeoutMs = 600;
    sim.Options.Files.insert(kSetupPath, SetupBytes(1000));
    // With StallAfter 0 no body bytes are sent at all. The 600 ms time-out must still end the
    // attempt in under 1600 ms.
    sim.Options.File.StallAfter = 0;
    Run();
    EXPECT_FALSE(completed);
    EXPECT_EQ(box.Texts(), QStringList{GetText(70) + QLatin1Char('.')});
    EXPECT_LT(elapsedMs, 600 + 1000);
    // No earlier file was written here, so an empty folder shows that a time-out creates nothing.
    EXPECT_TRUE(FolderEntries().isEmpty());
}

TEST_F(DownloadTest, ACancelledSaveDialogDownloadsNothing)
{
    sim.Options.Files.insert(kSetupPath, SetupBytes(1000));
    // An empty choice stands for a cancelled save dialog. The window must then send no request and
    // show no message.
    chosen.clear();
    Run();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(box.shown.isEmpty());
    EXPECT_TRUE(sim.Requests.isEmpty());
}

TEST_F(DownloadTest, OnlyAWebAddressIsFetched)
{
    const QString local = folder.filePath(QStringLiteral("secret.txt"));
    {
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    TfrmDownloadSoftware window(box, services);
    // A file URL for a local file that exists must still be refused with message 67, and no copy
    // may be written to `chosen`.
    window.FUrl = QUrl::fromLocalFile(local).toString();
    chosen = folder.filePath(QStringLiteral("copy.txt"));
    window.show();
    window.Aggiorna();
    EXPECT_FALSE(window.Completato());
    EXPECT_EQ(box.Texts(), QStringList{GetText(67)});
    EXPECT_FALSE(QFile::exists(chosen));
}
