// DbgHelp reads the debug data of the module files (PDB, or the DWARF of a
// MinGW build where its DbgHelp can) for a process that has already ended.
#include "errorreport/symbolize_core_win.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstdlib>
#include <sstream>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace vantor::win::crash {

namespace {

// Converts in two passes: the first call returns the needed length and the second fills the
// buffer. Empty input returns early, because a zero length cannot be passed to the conversion.
std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// With -1 as the input length, the count includes the terminator, so 1 means an empty string and 0
// a failed conversion; both give an empty result.
std::string Narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length - 1));
    return narrow;
}

std::string Demangle(const std::string& name)
{
#if defined(__GNUC__)
    // Only names with the "_Z" prefix go to the GNU demangler. Names DbgHelp has already
    // undecorated pass through unchanged, as does any name the demangler rejects.
    if (name.rfind("_Z", 0) == 0) {
        int status = 0;
        char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        const std::string result = status == 0 && plain ? plain : name;
        std::free(plain);
        return result;
    }
#endif
    return name;
}

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Each valid line becomes one span, in input order, with duplicates kept. For example, "7f00-7f10
// r-xp 0 00:00 0 C:\Program Files\a.dll" keeps the blank in its path. Lines with no path, a
// malformed range, or an end not above the start are skipped.
std::vector<TModuleSpan> ParseModuleMap(const std::string& maps)
{
    std::vector<TModuleSpan> modules;
    std::istringstream in(maps);
    std::string line;
    while (std::getline(in, line)) {
        // A CRLF report would otherwise leave '\r' at the end of the path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // start-end perms offset dev inode path; the path may hold blanks.
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode))
            continue;
        std::string path;
        std::getline(fields, path);
        const size_t first = path.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        path.erase(0, first);
        const size_t dash = range.find('-');
        if (dash == std::string::npos)
            continue;
        char* end = nullptr;
        const uint64_t start = std::strtoull(range.c_str(), &end, 16);
        // The start must end exactly at the dash, and the end must run to the end of the field.
        if (end != range.c_str() + dash)
            continue;
        const uint64_t stop = std::strtoull(range.c_str() + dash + 1, &end, 16);
        if (*end != 0 || stop <= start)
            continue;
        modules.push_back({path, start, stop});
    }
    return modules;
}

std::vector<TFrameName> ResolveAddresses(const std::vector<uint64_t>& addresses,
                                         const std::vector<TModuleSpan>& modules)
{
    std::vector<TFrameName> frames;
    for (const uint64_t address : addresses)
        frames.push_back({address, {}, {}, 0, {}});

    // Not this process: a value of our own names DbgHelp's session.
    static int session;
    const HANDLE process = reinterpret_cast<HANDLE>(&session);
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS);
    const bool symbols = SymInitializeW(process, nullptr, FALSE) != FALSE;
    std::vector<bool> loaded(modules.size(), false);

    for (size_t i = 0; i < frames.size(); ++i) {
        TFrameName& frame = frames[i];
        // A later frame with address 0 wraps to the largest value and so falls in no span.
        const uint64_t pc = i == 0 ? frame.Address : frame.Address - 1;
        for (size_t m = 0; m < modules.size(); ++m) {
            const TModuleSpan& module = modules[m];
            if (pc < module.Start || pc >= module.End)
                continue;
            frame.Module = FileName(module.Path);
            // The offset uses the unadjusted address: 0x401234 in a span from 0x400000 gives
            // 0x1234.
            frame.Offset = frame.Address - module.Start;
            if (!symbols)
                break;
            // Each module is loaded once, at the base the crashed process had. A zero return with
            // ERROR_SUCCESS means the module was already loaded and counts as loaded. A failed
            // load stays false, so a later frame in that module tries again.
            if (!loaded[m]) {
                const std::wstring path = Wide(module.Path);
                loaded[m] =
                    SymLoadModuleExW(process, nullptr, path.c_str(), nullptr, module.Start,
                                     static_cast<DWORD>(module.End - module.Start), nullptr, 0) != 0 ||
                    GetLastError() == ERROR_SUCCESS;
            }
            // SYMBOL_INFOW ends in a one-character name array; the buffer adds room for the 512
            // characters given in MaxNameLen.
            alignas(SYMBOL_INFOW) char buffer[sizeof(SYMBOL_INFOW) + 512 * sizeof(wchar_t)] = {};
            auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer);
            symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
            symbol->MaxNameLen = 512;
            DWORD64 displacement = 0;
            if (SymFromAddrW(process, pc, &displacement, symbol))
                frame.Symbol = Demangle(Narrow(symbol->Name));
            IMAGEHLP_LINEW64 line{};
            line.SizeOfStruct = sizeof line;
            DWORD column = 0;
            if (SymGetLineFromAddrW64(process, pc, &column, &line) && line.FileName)
                frame.Source = Narrow(line.FileName) + ":" + std::to_string(line.LineNumber);
            // The first span that holds the address wins.
            break;
        }
    }
    if (symbols)
        SymCleanup(process);
    return frames;
}

} // namespace vantor::win::crash
