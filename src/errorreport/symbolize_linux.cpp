// Symbol names through elfutils' libdw, from the module map that the crashed
// process wrote: the addresses are those of that process, not of this one.
#include "errorreport/symbolize.h"

#include <QFileInfo>
#include <QMap>

#include <cstdio>
#include <cstdlib>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>

namespace vantor {

namespace {

// A null name gives an empty string; a name the demangler rejects, such as a plain C name, is kept
// as it is.
QString Demangle(const char* name)
{
    if (!name)
        return {};
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromLocal8Bit(status == 0 && plain ? plain : name);
    std::free(plain);
    return result;
}

} // namespace

// Each file path gets the lowest start of all its mappings, executable or not. Only paths with at
// least one executable mapping are returned, in order of first appearance: "1000-2000 r--p" and
// "2000-3000 r-xp" for /lib/a.so give base 0x1000. Anonymous and bracketed mappings are skipped.
QList<TModuleBase> ModuleBases(const QByteArray& maps)
{
    QMap<QString, quint64> lowest;
    QStringList order;
    QStringList code; // files with an executable mapping: modules, not data files
    for (const QByteArray& line : maps.split('\n')) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields.at(5).startsWith('/'))
            continue;
        // The path is cut from the raw line, so runs of blanks inside it survive the simplify
        // step.
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf(fields.at(5))).trimmed());
        bool ok = false;
        const quint64 start = fields.at(0).split('-').value(0).toULongLong(&ok, 16);
        if (!ok)
            continue;
        if (fields.at(1).contains('x') && !code.contains(path))
            code << path;
        if (!lowest.contains(path)) {
            order << path;
            lowest.insert(path, start);
        } else if (start < lowest.value(path)) {
            lowest.insert(path, start);
        }
    }
    QList<TModuleBase> result;
    for (const QString& path : order)
        if (code.contains(path))
            result.append({path, lowest.value(path)});
    return result;
}

QList<TResolvedFrame> ResolveFrames(const QList<quint64>& addresses, const QByteArray& maps)
{
    QList<TResolvedFrame> frames;
    for (const quint64 address : addresses)
        frames.append({address, {}, {}, 0, {}});

    static char* debugPath = nullptr;
    // The session keeps pointing at these callbacks and at the debug path, so both live in
    // statics.
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                             &debugPath};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl)
        return frames;
    QByteArray copy = maps;
    // fmemopen needs a writable buffer, so a copy is read. If it fails, no module is reported and
    // every frame keeps only its address.
    FILE* stream = fmemopen(copy.data(), static_cast<size_t>(copy.size()), "r");
    if (stream) {
        dwfl_report_begin(dwfl);
        dwfl_linux_proc_maps_report(dwfl, stream);
        dwfl_report_end(dwfl, nullptr, nullptr);
        std::fclose(stream);
    }
    for (qsizetype i = 0; i < frames.size(); ++i) {
        TResolvedFrame& frame = frames[i];
        const Dwarf_Addr pc = i == 0 ? frame.Address : frame.Address - 1;
        Dwfl_Module* module = dwfl_addrmodule(dwfl, pc);
        if (!module)
            continue;
        Dwarf_Addr base = 0;
        const char* name =
            dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
        frame.Module = QFileInfo(QString::fromLocal8Bit(name ? name : "")).fileName();
        // The offset is taken from the module's low address, using the unadjusted frame address.
        frame.Offset = frame.Address - base;
        // Names and file strings from libdw belong to the session, so each is copied into a
        // QString before dwfl_end.
        frame.Symbol = Demangle(dwfl_module_addrname(module, pc));
        if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
            int lineNumber = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr))
                frame.Source = QString::fromLocal8Bit(file) + QLatin1Char(':') + QString::number(lineNumber);
        }
    }
    dwfl_end(dwfl);
    return frames;
}

} // namespace vantor
