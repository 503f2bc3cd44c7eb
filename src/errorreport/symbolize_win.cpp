// Symbol names on Windows: the module list that the crashed process wrote,
// resolved by the Win32 core.
#include "errorreport/symbolize.h"

#include "errorreport/symbolize_core_win.h"

namespace vantor {

QList<TResolvedFrame> ResolveFrames(const QList<quint64>& addresses, const QByteArray& maps)
{
    const std::vector<uint64_t> raw(addresses.begin(), addresses.end());
    QList<TResolvedFrame> frames;
    for (const win::crash::TFrameName& f :
         win::crash::ResolveAddresses(raw, win::crash::ParseModuleMap(maps.toStdString())))
        frames.append({f.Address, QString::fromStdString(f.Symbol), QString::fromStdString(f.Module),
                       f.Offset, QString::fromStdString(f.Source)});
    return frames;
}

QList<TModuleBase> ModuleBases(const QByteArray& maps)
{
    QList<TModuleBase> modules;
    for (const win::crash::TModuleSpan& m : win::crash::ParseModuleMap(maps.toStdString()))
        modules.append({QString::fromStdString(m.Path), m.Start});
    return modules;
}

} // namespace vantor
