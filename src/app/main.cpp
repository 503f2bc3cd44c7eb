// Vantor Coins: the coin-operated recharge station. Wires the real backends
// and runs the station until the login window closes.
#include "coins/acceptor.h"
#include "coins/serialport.h"
#include "core/messagebox.h"
#include "core/registry.h"
#include "core/singleinstance.h"
#include "errorreport/application.h"
#include "errorreport/reportmode.h"
#include "printing/printermonitor.h"
#include "server/netscan.h"
#include "smartcard/cardreader.h"
#include "station/loginwindow.h"
#include "station/programstart.h"

#include <QApplication>

#include <cstdio>
#include <memory>

using namespace vantor;

int main(int argc, char** argv)
{
    TStationApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VantorCoins"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantor Coins"));
    // A crashed station starts this program again to report the error.
    if (const auto report = ReportModeFile(QCoreApplication::arguments()))
        return RunReportMode(*report);
    const std::unique_ptr<IMessageBox> box = CreateQtMessageBox();

    if (!StartModules(*box))
        return 1;
    // On Windows Vista and later the elevated registry-access server is
    // obtained here (EnsureUACAccess); the program ends when that fails.

    const std::unique_ptr<ISingleInstance> instance = CreateSingleInstance(QStringLiteral("VantorCoins"));
    if (!instance->Acquire()) {
        NotifyAlreadyRunning(*box);
        return 0;
    }

    const std::unique_ptr<IRegistry> registry = CreateRegistry();
    const std::unique_ptr<INetworkList> network = CreateNetworkList();
    int result = 0;
    {
        // The PC/SC reader and the print job monitor on the system's spooler.
        TLoginWindowServices services;
        services.CreateCardReader = [] { return CreateCardReader(); };
        services.CreateMonitorStampa = [&box](int Mode, const QString& ServerHost) {
            return std::make_unique<TPrinterMonitorEngine>(Mode, ServerHost, *box);
        };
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
        window->show();
        result = QApplication::exec();
        window.reset();
    }
    instance->Release();
    return result;
}
