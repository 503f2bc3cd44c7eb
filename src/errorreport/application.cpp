/*
 * Catches any exception that escapes an event handler in notify, names it by its demangled type
 * and message, prints it to stderr, hands it to the crash reporter and asks the event loop to exit
 * with the crash exit code.
 */
#include "errorreport/application.h"

#include "errorreport/reporter.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include <cxxabi.h>

namespace vantor {

namespace {

QString TypeName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // When demangling fails the raw mangled name is used; free accepts the null of a failed
    // demangle.
    const QString result = QString::fromLatin1(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

void Crashed(const QString& error)
{
    std::fprintf(stderr, "Vantor Coins: unexpected error: %s\n", qPrintable(error));
    std::fflush(stderr);
    CrashReporter().ReportError(error);
    QCoreApplication::exit(kCrashExitCode);
}

} // namespace

TStationApplication::TStationApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TStationApplication::~TStationApplication()
{
    CrashReporter().Uninstall();
}

bool TStationApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Crashed(TypeName(typeid(e)) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Crashed(QStringLiteral("an exception of unknown type"));
    }
    // Reached only after an exception; the event counts as not handled.
    return false;
}

} // namespace vantor
