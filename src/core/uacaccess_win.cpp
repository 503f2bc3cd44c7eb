// The Qt side of the registry-access server on Windows.
#include "core/uacaccess.h"

#include "core/ansi.h"
#include "core/uaccom_win.h"

namespace vantor {

namespace {

// Owns one reference to the COM object and forwards each call to it; copying is deleted so the
// reference is released exactly once, in the destructor.
class TComUACAccess final : public IUACAccess
{
public:
    explicit TComUACAccess(win::IUACAccessCom* object) : FObject(object) {}
    ~TComUACAccess() override { FObject->Release(); }
    TComUACAccess(const TComUACAccess&) = delete;
    TComUACAccess& operator=(const TComUACAccess&) = delete;

    long WriteDWordValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                         std::int32_t value) override
    {
        // The caller holds the arrays for the whole call, so the NUL-terminated constData pointers
        // stay valid while the server reads them.
        return FObject->WriteDWordValue(root, key.constData(), name.constData(), value);
    }
    long WriteStringValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                          const QByteArray& data) override
    {
        return FObject->WriteStringValue(root, key.constData(), name.constData(), data.constData());
    }
    long Probe() override { return FObject->Probe(); }
    long WriteExpandStringValue(std::uint32_t root, const QByteArray& key, const QByteArray& name,
                                const QByteArray& data) override
    {
        return FObject->WriteExpandStringValue(root, key.constData(), name.constData(), data.constData());
    }

private:
    win::IUACAccessCom* FObject;
};

// A created object is wrapped so its reference is released with the last shared owner; without
// one, the HRESULT's system text, converted from ANSI, is kept for the error box.
TUACCreation Adapt(const win::ComCreation& created)
{
    TUACCreation result;
    result.HResult = created.hr;
    if (created.object)
        result.Object = std::make_shared<TComUACAccess>(created.object);
    else
        result.SystemText = FromAnsi(QByteArray::fromStdString(win::SystemText(created.hr)));
    return result;
}

class TWinUACPlatform final : public IUACPlatform
{
public:
    bool IsVistaOrLater() override { return win::IsVistaOrLater(); }
    bool IsProcessElevated() override { return win::IsProcessElevated(); }
    TUACCreation CreateInstance(int classContext) override
    {
        return Adapt(win::CreateInstance(static_cast<DWORD>(classContext)));
    }
    TUACCreation BindMoniker(const QString& moniker) override
    {
        // The active window is passed as the owner of the elevation binding.
        return Adapt(win::BindMoniker(moniker.toStdWString(), GetActiveWindow()));
    }
    TUACCreation CreateWithUserRights() override { return Adapt(win::CreateWithUserRights()); }
    void ShowError(const QString& caption, const QString& text) override
    {
        // Both texts are converted to ANSI for MessageBoxA, which is modal to the active window.
        MessageBoxA(GetActiveWindow(), ToAnsi(text).constData(), ToAnsi(caption).constData(),
                    MB_ICONERROR | MB_OK);
    }
};

} // namespace

std::unique_ptr<IUACPlatform> CreateUACPlatform()
{
    return std::make_unique<TWinUACPlatform>();
}

} // namespace vantor
