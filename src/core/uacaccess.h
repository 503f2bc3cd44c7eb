#pragma once

#include "core/registry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace vantor {

// Windows' handle values of the two roots, as the registry-access server takes them.
constexpr std::uint32_t kRootCurrentUser = 0x80000001u;
constexpr std::uint32_t kRootLocalMachine = 0x80000002u;
constexpr long kHResultOk = 0;

// The registry-access server's class and interface.
inline const QString kUACAccessClassId = QStringLiteral("{00AF965C-4D94-4AD8-BFA2-CF988BF146C7}");
inline const QString kUACAccessInterfaceId = QStringLiteral("{8B078783-8E4B-4333-9A7B-AC75C64A9D32}");
// The moniker that starts the server with administrator rights.
inline const QString kElevationMoniker = QStringLiteral("Elevation:Administrator!new:") + kUACAccessClassId;
// The name given to a failing HRESULT in the error box's caption.
inline const QString kHResultErrorName = QStringLiteral("HResultError");

// The four operations of the registry-access server that the station calls,
// with the server's own arguments. Each returns the server's HRESULT.
class IUACAccess
{
public:
    virtual ~IUACAccess() = default;
    virtual long WriteDWordValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                                 std::int32_t value) = 0;
    virtual long WriteStringValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                                  const QByteArray& data) = 0;
    // S_OK when the object may be used for a write under a protected root.
    virtual long Probe() = 0;
    virtual long WriteExpandStringValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                                        const QByteArray& data) = 0;
};

// A creation of the server object: the object, or the failing HRESULT and the system's text for it.
struct TUACCreation
{
    std::shared_ptr<IUACAccess> Object;
    long HResult = kHResultOk;
    QString SystemText;
};

// What the elevated access needs from the system (COM, tokens, version, the error box).
class IUACPlatform
{
public:
    virtual ~IUACPlatform() = default;
    virtual bool IsVistaOrLater() = 0;
    virtual bool IsProcessElevated() = 0;
    // CoCreateInstance of the class for the interface, in the given class context.
    virtual TUACCreation CreateInstance(int classContext) = 0;
    // CoGetObject of the moniker with local-server bind options owned by the active window.
    virtual TUACCreation BindMoniker(const QString& moniker) = 0;
    // CoCreateInstance for IUnknown (in-process or local server), then a query for the interface.
    virtual TUACCreation CreateWithUserRights() = 0;
    // An error box owned by the active window.
    virtual void ShowError(const QString& caption, const QString& text) = 0;
};

constexpr int kClassContextAll = 7;   // in-process server and handler, local server
constexpr int kClassContextLocal = 4; // local server

// The one reference to the registry-access server and the rules for creating
// and re-creating it. Lives as long as the program; used on the main thread.
class TUACAccess
{
public:
    explicit TUACAccess(std::unique_ptr<IUACPlatform> platform);

    bool IsVistaOrLater();
    bool IsProcessElevated();
    // Empties the reference, then creates an elevated object or one with the
    // user's own rights; a failure shows the error box and gives false.
    bool OpenUACAccess(bool elevated);
    // An object fit for the write: a protected root needs a successful probe.
    bool EnsureUACAccess(bool needAdmin);
    void ReleaseUACAccess();
    IUACAccess* UACAccess() const { return FUACAccess.get(); }

    // One write through the server; true only when the server answered S_OK.
    bool WriteInteger(RegHive hive, const QString& key, const QString& name, int value);
    bool WriteString(RegHive hive, const QString& key, const QString& name, const QString& data);
    bool WriteExpandString(RegHive hive, const QString& key, const QString& name, const QString& data);

private:
    TUACCreation CreateElevatedObject();
    bool Ready(RegHive hive);

    std::unique_ptr<IUACPlatform> FPlatform;
    std::shared_ptr<IUACAccess> FUACAccess;
};

// The station's registry writers: through the registry-access server on
// Windows Vista and later, directly into `direct` otherwise. Reads always go
// to `direct`.
class TElevatedRegistry final : public IRegistry
{
public:
    TElevatedRegistry(std::unique_ptr<IRegistry> direct, std::unique_ptr<IUACPlatform> platform);

    bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) override;
    bool RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value) override;
    bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                              const QString& value) override;
    std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) override;
    std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) override;
    std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) override;

    TUACAccess& Access() { return FAccess; }

private:
    std::unique_ptr<IRegistry> FDirect;
    TUACAccess FAccess;
};

// The platform of the running system: COM on Windows; elsewhere no server
// (IsVistaOrLater is false).
std::unique_ptr<IUACPlatform> CreateUACPlatform();
// The platform's registry behind the station's writers.
std::unique_ptr<TElevatedRegistry> CreateStationRegistry();

} // namespace vantor
