/*
 * Routes the station's registry writes through the registry-access server on systems that support
 * it. TUACAccess keeps one shared reference to the server object and creates it on demand through
 * IUACPlatform, elevated for roots other than the current user and with the user's rights
 * otherwise. TElevatedRegistry picks the server or the direct registry for each write. A failed
 * creation is logged, shown in an error box and returned as false.
 */
#include "core/uacaccess.h"

#include "core/ansi.h"

#include <QLoggingCategory>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcUAC, "vantor.registry")

std::uint32_t RootOf(RegHive hive)
{
    return hive == RegHive::LocalMachine ? kRootLocalMachine : kRootCurrentUser;
}

} // namespace

TUACAccess::TUACAccess(std::unique_ptr<IUACPlatform> platform) : FPlatform(std::move(platform)) {}

bool TUACAccess::IsVistaOrLater()
{
    return FPlatform->IsVistaOrLater();
}

bool TUACAccess::IsProcessElevated()
{
    return FPlatform->IsProcessElevated();
}

TUACCreation TUACAccess::CreateElevatedObject()
{
    // An elevated process gets the object as it is, without a prompt.
    if (FPlatform->IsProcessElevated())
        return FPlatform->CreateInstance(kClassContextAll);
    // Otherwise the elevation moniker asks the system to start the server with administrator
    // rights, owned by the active window.
    return FPlatform->BindMoniker(kElevationMoniker);
}

bool TUACAccess::OpenUACAccess(bool elevated)
{
    // The old object goes before a new one is asked for.
    FUACAccess.reset();
    TUACCreation created = elevated ? CreateElevatedObject() : FPlatform->CreateWithUserRights();
    if (created.HResult != kHResultOk || !created.Object) {
        // The elevated path shows only the system's text; the user-rights path adds the class ID,
        // e.g. "Class not registered, ClassID: {00AF965C-…}".
        QString text = created.SystemText;
        if (!elevated)
            text = QStringLiteral("%1, ClassID: %2").arg(text, kUACAccessClassId);
        qCWarning(lcUAC).noquote() << "registry-access server:" << text;
        FPlatform->ShowError(QStringLiteral("COM object instantiation failed: ") + kHResultErrorName, text);
        return false;
    }
    FUACAccess = std::move(created.Object);
    return FUACAccess != nullptr;
}

bool TUACAccess::EnsureUACAccess(bool needAdmin)
{
    // An administrator object is needed only on Vista and later; there an existing object is
    // reused only while its probe answers S_OK, else a new elevated one is opened, which also
    // drops the old one.
    if (needAdmin && IsVistaOrLater()) {
        if (FUACAccess && FUACAccess->Probe() == kHResultOk)
            return true;
        return OpenUACAccess(true);
    }
    // Otherwise any existing object serves, whatever its rights; only when none exists is one made
    // with the user's rights.
    if (FUACAccess)
        return true;
    return OpenUACAccess(false);
}

void TUACAccess::ReleaseUACAccess()
{
    FUACAccess.reset();
}

bool TUACAccess::Ready(RegHive hive)
{
    // Values of the current user need no administrator object.
    return EnsureUACAccess(hive != RegHive::CurrentUser) && FUACAccess;
}

bool TUACAccess::WriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    // Key, name and data reach the server as ANSI bytes; a missing object or any HRESULT other
    // than zero gives false.
    return Ready(hive) &&
           FUACAccess->WriteDWordValue(RootOf(hive), ToAnsi(key), ToAnsi(name), value) == kHResultOk;
}

bool TUACAccess::WriteString(RegHive hive, const QString& key, const QString& name, const QString& data)
{
    return Ready(hive) &&
           FUACAccess->WriteStringValue(RootOf(hive), ToAnsi(key), ToAnsi(name), ToAnsi(data)) == kHResultOk;
}

bool TUACAccess::WriteExpandString(RegHive hive, const QString& key, const QString& name, const QString& data)
{
    return Ready(hive) && FUACAccess->WriteExpandStringValue(RootOf(hive), ToAnsi(key), ToAnsi(name),
                                                             ToAnsi(data)) == kHResultOk;
}

TElevatedRegistry::TElevatedRegistry(std::unique_ptr<IRegistry> direct,
                                     std::unique_ptr<IUACPlatform> platform)
    : FDirect(std::move(direct)), FAccess(std::move(platform))
{
}

bool TElevatedRegistry::RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    // On Vista and later even current-user writes go through the server, using whatever object
    // exists.
    if (FAccess.IsVistaOrLater())
        return FAccess.WriteInteger(hive, key, name, value);
    return FDirect->RegWriteInteger(hive, key, name, value);
}

bool TElevatedRegistry::RegWriteString(RegHive hive, const QString& key, const QString& name,
                                       const QString& value)
{
    if (FAccess.IsVistaOrLater())
        return FAccess.WriteString(hive, key, name, value);
    return FDirect->RegWriteString(hive, key, name, value);
}

bool TElevatedRegistry::RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                             const QString& value)
{
    if (FAccess.IsVistaOrLater())
        return FAccess.WriteExpandString(hive, key, name, value);
    return FDirect->RegWriteExpandString(hive, key, name, value);
}

std::optional<QString> TElevatedRegistry::RegReadString(RegHive hive, const QString& key, const QString& name)
{
    return FDirect->RegReadString(hive, key, name);
}

std::optional<int> TElevatedRegistry::RegReadInteger(RegHive hive, const QString& key, const QString& name)
{
    return FDirect->RegReadInteger(hive, key, name);
}

std::optional<RegKind> TElevatedRegistry::RegValueKind(RegHive hive, const QString& key, const QString& name)
{
    return FDirect->RegValueKind(hive, key, name);
}

// Pairs the platform's direct registry with the platform's server access.
std::unique_ptr<TElevatedRegistry> CreateStationRegistry()
{
    return std::make_unique<TElevatedRegistry>(CreateRegistry(), CreateUACPlatform());
}

} // namespace vantor
