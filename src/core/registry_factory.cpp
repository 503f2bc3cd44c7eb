// The one place that picks the registry of the platform.
#include "core/registry.h"

#if defined(_WIN32)
#include "core/registry_win.h"
#else
#include "core/helpers.h"
#include "core/registry_file.h"
#endif

namespace vantor {

std::unique_ptr<IRegistry> CreateRegistry()
{
#if defined(_WIN32)
    return std::make_unique<TWinRegistry>();
#else
    return std::make_unique<TFileRegistry>(ProductAppDataFolder() + QStringLiteral("/registry.ini"));
#endif
}

} // namespace vantor
