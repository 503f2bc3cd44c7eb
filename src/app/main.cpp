// Vantor Coins: the coin-operated recharge station. Wires the real backends
// and runs the station until the login window closes.
#include "coins/acceptor.h"
#include "coins/serialport.h"
#include "core/messagebox.h"
#include "core/registry.h"
#include "core/sessionend.h"
#include "core/singleinstance.h"
#include "core/uacaccess.h"
#include "errorreport/application.h"
#include "errorreport/reportmode.h"
#include "printing/printermonitor.h"
#include "server/netscan.h"
#include "smartcard/cardreader.h"
#include "station/commandline.h"
#include "station/loginwindow.h"
#include "station/programstart.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>

using namespace vantor;

int main(int argc, char** argv)
{
    // Read before the application object: --help and --version need no
    // display, and nothing is created or read before the station starts.
    // Modules with switches of their own add them here with AddOption.
    TCommandLine commandLine;
    commandLine.AddOption(QCommandLineOption(
        QStringLiteral("restore-desktop"),
        QStringLiteral("Lift the desktop lockdown that a station which did not close left behind, "
                       "without starting the station.")));
    commandLine.AddOption(QCommandLineOption(QStringLiteral("report"),
                                             QStringLiteral("Report mode: show the error report <file> of a "
                                                            "crashed station and mail it."),
                                             QStringLiteral("file")));
    if (const std::optional<int> end = commandLine.Process(argc, argv))
        return *end;
    // The operator's restore of a left lockdown, before anything else starts.
    if (commandLine.IsSet(QStringLiteral("restore-desktop")))
        return RunRestoreDesktop(argc, argv);

    TStationApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantorCoins"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantor Coins"));
    // A crashed station starts this program again to report the error.
    if (commandLine.IsSet(QStringLiteral("report")))
        return RunReportMode(commandLine.Value(QStringLiteral("report")));
    // The end of the session closes the station like the operator would.
    InstallSessionEndHandler([] { QCoreApplication::exit(0); });
    const std::unique_ptr<IMessageBox> box = CreateQtMessageBox();

    if (!StartModules(*box))
        return 1;
    const std::unique_ptr<TElevatedRegistry> registry = CreateStationRegistry();
    if (!EnsureElevatedAccess(registry->Access()))
        return 1;

    const std::unique_ptr<ISingleInstance> instance = CreateSingleInstance(QStringLiteral("VantorCoins"));
    const TInstanceClaim claim = instance->Acquire();
    if (claim == TInstanceClaim::Failed) {
        // Not a second copy: the system refused the claim, so the start fails.
        const QString text = QStringLiteral("VantorCoins.exe cannot start: ") + instance->ErrorText();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        if (InteractiveDisplay())
            box->Plain(text);
        return 1;
    }
    if (claim == TInstanceClaim::AlreadyRunning) {
        NotifyAlreadyRunning(*box);
        return kExitStartEnded;
    }

    // What a crash or a kill left locked is undone before the station locks again.
    RestoreLeftLockdown(*registry);
    const std::unique_ptr<INetworkList> network = CreateNetworkList();
    int result = 0;
    {
        // The PC/SC reader and the print job monitor on the system's spooler.
        TLoginWindowServices services;
        services.CreateCardReader = [] { return CreateCardReader(); };
        services.CreateMonitorStampa = [&box](int Mode, const QString& ServerHost) {
            return std::make_unique<TPrinterMonitorEngine>(Mode, ServerHost, *box);
        };
        services.ReleaseUACAccess = [&registry] { registry->Access().ReleaseUACAccess(); };
        auto window = std::make_unique<TfrmGettonieraLogin>(*box, *registry, *network, services);
        // The shared look of the windows is Qt's native style with the focus
        // colours of the edits: there is no style module to create.
        TdmGettonieraUtils acceptor(CreateSerialPort(), *box);
        window->SetAcceptor(acceptor);
        QObject::connect(window.get(), &TfrmGettonieraLogin::Pronto, [] {
            std::fprintf(stderr, "Vantor Coins: ready for a login\n");
            std::fflush(stderr);
        });
        // A failed start ends the program without asking the close rule.
        QObject::connect(window.get(), &TfrmGettonieraLogin::AvvioTerminato,
                         [] { QCoreApplication::exit(1); });
        // After a downloaded update the station ends through its normal close.
        QObject::connect(window.get(), &TfrmGettonieraLogin::FineDopoAggiornamento,
                         [] { QCoreApplication::exit(0); });
        window->show();
        result = SessionEndRequested() ? 0 : QApplication::exec();
        window.reset();
    }
    instance->Release();
    return result;
}
