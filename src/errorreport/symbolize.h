#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vantor {

// One stack frame of a crashed process, with what the debug data tells of it.
struct TResolvedFrame
{
    quint64 Address = 0;
    QString Symbol;     // demangled; empty when unknown
    QString Module;     // file name of the module
    quint64 Offset = 0; // from the module's base
    QString Source;     // "file:line" when known
};

// A module of the crashed process: its file and load address.
struct TModuleBase
{
    QString Path;
    quint64 Base = 0;
};

// Resolves return addresses of another (ended) process from its module map in
// the format of /proc/PID/maps. Every frame after the first is a return
// address, so its call site is looked up one byte earlier.
QList<TResolvedFrame> ResolveFrames(const QList<quint64>& addresses, const QByteArray& maps);
// The file-backed modules of a module map and their lowest addresses.
QList<TModuleBase> ModuleBases(const QByteArray& maps);

} // namespace vantor
