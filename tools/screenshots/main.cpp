// Renders every window of the station offscreen, after translation, in Italian
// and English: <output>/<language>/<form>.png. The language files are the
// shipped lang/language.txt plus the staged window entries of src/forms.

#include "coins/acceptor.h"
#include "coins/configdialog.h"
#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"
#include "operators/verifydialog.h"
#include "server/netscan_fake.h"
#include "server/netscandialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <functional>

using namespace vantor;

namespace {

// Boxes are written to the console: the program shows no window of its own.
class ConsoleBox final : public IMessageBox
{
public:
    // Every kind of box goes through Print, so every box is counted, and main fails the run when
    // any appeared.
    void Plain(const QString& t) override { Print(t); }
    void Information(const QString& t) override { Print(t); }
    void Warning(const QString& t) override { Print(t); }
    void Error(const QString& t) override { Print(t); }
    // After printing, the question is always answered no, so nothing waits for input.
    bool Question(const QString& t) override
    {
        Print(t);
        return false;
    }
    void TimedNotice(const QString& t, int) override { Print(t); }
    // count is the number of boxes shown across all languages and windows, and main turns a
    // nonzero count into exit code 1.
    int count = 0;

private:
    void Print(const QString& t)
    {
        ++count;
        std::fprintf(stderr, "message box: %s\n", qPrintable(t));
    }
};

// The acceptor is built over this port. Every call reports failure or nothing to read, and block
// handlers are dropped.
class NoSerialPort final : public ISerialPort
{
public:
    bool Open(const QString&) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    QString CommPort() const override { return QString(); }
    bool Write(const QByteArray&) override { return false; }
    int WrittenBytes() const override { return 0; }
    int NextBlockSize() const override { return -1; }
    QByteArray TakeBlock() override { return QByteArray(); }
    void SetOnBlock(BlockHandler) override {}
};

// The shipped language files, in the private common folder of this run.
bool InstallLanguageFiles(const QString& sourceDir)
{
    const QString folder = ProductCommonFolder();
    // The folder is created so the copy has a target.
    QDir().mkpath(folder);
    bool ok = true;
    for (const QString& name : {QStringLiteral("language.txt"), QStringLiteral("userlanguage.txt")}) {
        // QFile::copy does not overwrite an existing file, so any old copy is removed first.
        QFile::remove(folder + u'/' + name);
        // Each file is still copied after a failure, and the result is false if either copy
        // failed.
        ok = QFile::copy(sourceDir + QStringLiteral("/lang/") + name, folder + u'/' + name) && ok;
    }
    return ok;
}

// The client area under a plain title bar that shows the window's caption.
QImage Framed(QWidget* window)
{
    const QPixmap client = window->grab();
    // The bar is 22 pixels tall. The image adds 2 to the width and bar + 1 to the height, leaving
    // a 1-pixel border in the bar colour. A 400x300 client gives a 402x323 image with the client
    // drawn at (1, 22).
    const int bar = 22;
    QImage image(client.width() + 2, client.height() + bar + 1, QImage::Format_ARGB32);
    image.fill(QColor(60, 90, 140));
    QPainter p(&image);
    QFont font = window->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The caption is inset 6 pixels on each side and centred vertically in the bar.
    p.drawText(QRect(6, 0, image.width() - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    p.drawPixmap(1, bar, client);
    return image;
}

bool Save(QWidget* window, const QString& folder, const QString& name)
{
    // The window is shown and events are processed before the grab, so layout and painting are
    // done. It is hidden afterwards so it can be shown again for a second shot.
    window->show();
    QApplication::processEvents();
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    const bool ok = Framed(window).save(path);
    // Each image is reported on stdout as "wrote" or "FAILED" with its path.
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    window->hide();
    return ok;
}

// A window that a later part of the station brings to life: its design, translated,
// with the texts and layout calls its own code applies when created.
std::unique_ptr<QWidget> Designed(const QString& name, IMessageBox& box)
{
    std::unique_ptr<QWidget> window;
    // The login form is built on a plain QWidget, while every other designed form is built on a
    // QDialog.
    if (name == QLatin1String("frmGettonieraLogin"))
        window = std::make_unique<QWidget>();
    else
        window = std::make_unique<QDialog>();
    SetupForm(window.get(), name);
    // The size is frozen at the designed size before any text is translated.
    window->setFixedSize(window->size());
    if (name == QLatin1String("frmGettonieraLogin"))
        window->setWindowTitle(QStringLiteral("Vantor Coins ") + ProgramVersionText());
    // Anything TranslateForm reports goes through box and is counted.
    TranslateForm(window.get(), box);
    if (name == QLatin1String("frmGettonieraLogin")) {
        // GetText picks numbered texts from the table of the language set in main.
        SetCaption(FormControl<QLabel>(window.get(), "lbUtente2"), GetText(5));
        SetCaption(FormControl<QLabel>(window.get(), "lbCredito2"), GetText(278));
        SetCaption(FormControl<QLabel>(window.get(), "lbUtente"), QStringLiteral("Mario Rossi"));
        SetCaption(FormControl<QLabel>(window.get(), "lbCredito"),
                   CurrencySymbol() + u' ' + FormatMoney(12.5));
        // The login page as the session shows it: "Accedi" and "Config.", no "Fatto".
        FormControl<QPushButton>(window.get(), "btLogOut")->hide();
        AutoSizeButton(FormControl<QPushButton>(window.get(), "btConfig"), false);
        AutoSizeButton(FormControl<QPushButton>(window.get(), "btConferma"), true);
    } else if (name == QLatin1String("frmCercaServer")) {
        QString text = GetText(262);
        // The placeholder XXX in the text is replaced by the quoted server name, which is the same
        // name main gives config.Server.
        ReplaceText(QStringLiteral("XXX"), QStringLiteral("\"SERVER01\""), text);
        SetCaption(FormControl<QLabel>(window.get(), "lbStato"), text);
        // Fixed progress values show the bars partly filled: 1 here and 40 in the download window.
        FormControl<QProgressBar>(window.get(), "pbProgress")->setValue(1);
    } else if (name == QLatin1String("frmDownloadSoftware")) {
        SetCaption(FormControl<QLabel>(window.get(), "LabelStato"), GetText(69) + QStringLiteral("..."));
        FormControl<QProgressBar>(window.get(), "pbProgress")->setValue(40);
    } else if (name == QLatin1String("frmEurekaDialog")) {
        // This title is the same in every language.
        window->setWindowTitle(QStringLiteral("Bug Report"));
        SetCaption(FormControl<QPushButton>(window.get(), "btAnnulla"), GetText(173));
        SetCaption(FormControl<QLabel>(window.get(), "lbMessaggio"), GetText(295));
    }
    return window;
}

} // namespace

int main(int argc, char* argv[])
{
    // This must be set before QApplication is built, because the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The station's folders go to a private place so no real settings are touched.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Each variable points to its own subfolder of the temporary directory, for example
    // <tmp>/XDG_CONFIG_HOME.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(var, (home.path() + u'/' + QString::fromLatin1(var)).toLocal8Bit());
    // The shared data and config search paths are also replaced by paths under the temporary
    // directory.
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/shared")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (home.path() + QStringLiteral("/etc-xdg")).toLocal8Bit());

    QApplication app(argc, argv);
    // The station runs in Italy: money shows the euro sign in either language.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // The output folder is the first argument, or the build folder chosen at compile time when
    // none is given.
    const QString output =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VANTOR_BINARY_DIR "/screenshots");
    if (!InstallLanguageFiles(QStringLiteral(VANTOR_SOURCE_DIR))) {
        std::fprintf(stderr, "the language files could not be installed\n");
        return 1;
    }

    // These objects are shared by every window in both languages. There is one counting box, an
    // in-memory registry with its config, and an acceptor over the dead port.
    ConsoleBox box;
    TMemoryRegistry registry;
    TGettConfig config(registry);
    config.Server = QStringLiteral("SERVER01");
    config.ComPort = 3;
    TdmGettonieraUtils acceptor(std::make_unique<NoSerialPort>(), box);
    FakeNetworkList network;
    // The root of the fake network lists two computers, one of them the configured server.
    network.tree[""] = {FakeNetworkList::Computer("\\\\PC01"), FakeNetworkList::Computer("\\\\SERVER01")};
    // The operator list, in the CRLF key=value form the verify dialog reads from OperatorText.
    const QString reply = QStringLiteral("OperatoriCount=2\r\nOperatore1.Login=admin\r\n"
                                         "Operatore1.Password=girasole\r\nOperatore2.Login=mario\r\n"
                                         "Operatore2.Password=x\r\n");

    bool ok = true;
    for (int language = 0; language < kLanguageCount; ++language) {
        // The language is set before any window is built, so each translation uses it. Each
        // language gets its own folder named by LanguageCode.
        SetLanguage(language);
        const QString folder = output + u'/' + LanguageCode(language);
        QDir().mkpath(folder);
        for (const QString& name : FormNames()) {
            std::unique_ptr<QWidget> window;
            // Three forms are built from their own classes with the objects made above, and all
            // the rest go through Designed.
            if (name == QLatin1String("frmVerificaOperatore")) {
                auto dialog = std::make_unique<TfrmVerificaOperatore>(box);
                dialog->OperatorText = reply;
                window = std::move(dialog);
            } else if (name == QLatin1String("frmGettonieraConfig")) {
                window = std::make_unique<TfrmGettonieraConfig>(config, acceptor, network, box);
            } else if (name == QLatin1String("frmEsploraRete")) {
                window = std::make_unique<TfrmEsploraRete>(box);
            } else {
                window = Designed(name, box);
            }
            // A failed save is remembered in ok, but the run goes on.
            ok = Save(window.get(), folder, name) && ok;
            // The login form gets a second shot. It switches pcCoins to page 1, swaps the buttons
            // and saves as <name>-credito.
            if (name == QLatin1String("frmGettonieraLogin")) {
                FormControl<QStackedWidget>(window.get(), "pcCoins")->setCurrentIndex(1);
                FormControl<QPushButton>(window.get(), "btConfig")->hide();
                FormControl<QPushButton>(window.get(), "btConferma")->hide();
                FormControl<QPushButton>(window.get(), "btLogOut")->show();
                ok = Save(window.get(), folder, name + QStringLiteral("-credito")) && ok;
            }
        }
    }
    // Any message box fails the run, even when every image was written.
    if (box.count > 0) {
        std::fprintf(stderr, "%d message box(es) during translation\n", box.count);
        ok = false;
    }
    return ok ? 0 : 1;
}
