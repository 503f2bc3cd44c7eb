// No registry-access server off Windows: the writers write the store directly.
#include "core/uacaccess.h"

namespace vantor {

namespace {

// Reports the system as pre-Vista and not elevated, so TElevatedRegistry always writes through the
// direct registry; each creation call fails.
class TNoUACPlatform final : public IUACPlatform
{
public:
    bool IsVistaOrLater() override { return false; }
    bool IsProcessElevated() override { return false; }
    TUACCreation CreateInstance(int) override { return Unavailable(); }
    TUACCreation BindMoniker(const QString&) override { return Unavailable(); }
    TUACCreation CreateWithUserRights() override { return Unavailable(); }
    void ShowError(const QString&, const QString&) override {}

private:
    // Every creation gives no object and the HRESULT of an unregistered class with its text, so a
    // caller that tries anyway sees a failure.
    static TUACCreation Unavailable()
    {
        TUACCreation result;
        result.HResult = static_cast<long>(0x80040154u); // class not registered
        result.SystemText = QStringLiteral("Class not registered");
        return result;
    }
};

} // namespace

std::unique_ptr<IUACPlatform> CreateUACPlatform()
{
    return std::make_unique<TNoUACPlatform>();
}

} // namespace vantor
