// Unhandled SEH exceptions, std::terminate and abort on Windows. The crash
// path allocates nothing and writes with WriteFile to a file opened at start:
// the heap of a crashed process may be the thing that is broken. Symbol names
// are resolved later by the report process from the raw addresses and the
// module list written here.
#include "errorreport/crashhandler_core_win.h"

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

namespace vantor::win::crash {

namespace {

constexpr int kHeadFrames = 64;
constexpr int kTailFrames = 32;
// Room for the filter when the exception is a stack overflow.
constexpr ULONG kStackGuarantee = 64 * 1024;

struct TState
{
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring openPath;
    std::wstring newPath;
    std::wstring program;
    std::wstring commandLine; // writable, as CreateProcessW wants it
    int (*language)() = nullptr;
    std::string headers[2];
    std::atomic<const std::string*> header{nullptr};
    std::atomic<DWORD> reporter{0}; // the thread that writes the report
    LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
    std::terminate_handler previousTerminate = nullptr;
    void (*previousAbort)(int) = nullptr;
    void* vectored = nullptr;
    HANDLE request = nullptr; // set when an exception waits for the report thread
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::atomic<EXCEPTION_POINTERS*> pending{nullptr};
    bool installed = false;
};

TState& State()
{
    static TState state;
    return state;
}

void Put(HANDLE file, const char* text, size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        const DWORD chunk = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        if (!WriteFile(file, text, chunk, &written, nullptr) || written == 0)
            return;
        text += written;
        length -= written;
    }
}

void Put(HANDLE file, const char* text)
{
    Put(file, text, std::strlen(text));
}

// Digits of `value` at the end of `buffer`; returns where they start.
char* Digits(char* end, unsigned long long value, unsigned base)
{
    char* at = end;
    *--at = 0;
    do {
        *--at = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    return at;
}

void PutNumber(HANDLE file, unsigned long long value, unsigned base, bool prefix = true)
{
    char buffer[32];
    if (base == 16 && prefix)
        Put(file, "0x");
    Put(file, Digits(buffer + sizeof buffer, value, base));
}

struct TFrames
{
    uintptr_t head[kHeadFrames];
    uintptr_t tail[kTailFrames];
    unsigned long long count = 0;

    void Add(uintptr_t address)
    {
        if (count < kHeadFrames)
            head[count] = address;
        else
            tail[(count - kHeadFrames) % kTailFrames] = address;
        ++count;
    }
};

// The reservation of the stack that holds `address`: the crashed thread's
// stack, also when another thread walks it.
struct TStackBounds
{
    DWORD64 low = 0, high = 0;

    explicit TStackBounds(DWORD64 address)
    {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0)
            return;
        const void* reservation = info.AllocationBase;
        low = reinterpret_cast<DWORD64>(reservation);
        high = reinterpret_cast<DWORD64>(info.BaseAddress) + info.RegionSize;
        while (VirtualQuery(reinterpret_cast<const void*>(high), &info, sizeof info) != 0 &&
               info.AllocationBase == reservation && info.State == MEM_COMMIT)
            high = reinterpret_cast<DWORD64>(info.BaseAddress) + info.RegionSize;
    }
    bool Holds(DWORD64 address) const { return address >= low && address + sizeof(DWORD64) <= high; }
};

// Walks the stack of the faulting frame from its context with the unwind
// tables of the modules; without a context, the current stack.
void CollectFrames(TFrames& frames, const CONTEXT* context)
{
#if defined(_M_X64) || defined(__x86_64__)
    if (context) {
        CONTEXT walk = *context;
        const TStackBounds stack(walk.Rsp);
        // A runaway recursion still ends: a stack of a million frames is enough.
        while (walk.Rip != 0 && frames.count < 1000000) {
            frames.Add(static_cast<uintptr_t>(walk.Rip));
            DWORD64 imageBase = 0;
            PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(walk.Rip, &imageBase, nullptr);
            if (function) {
                PVOID handlerData = nullptr;
                DWORD64 establisher = 0;
                RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, walk.Rip, function, &walk, &handlerData,
                                 &establisher, nullptr);
            } else {
                // A leaf function: the return address is on top of the stack.
                if (!stack.Holds(walk.Rsp))
                    break;
                walk.Rip = *reinterpret_cast<const DWORD64*>(walk.Rsp);
                walk.Rsp += sizeof(DWORD64);
            }
            if (!stack.Holds(walk.Rsp))
                break;
        }
        return;
    }
#else
    (void)context;
#endif
    void* addresses[62];
    const USHORT count = CaptureStackBackTrace(1, 62, addresses, nullptr);
    for (USHORT i = 0; i < count; ++i)
        frames.Add(reinterpret_cast<uintptr_t>(addresses[i]));
}

void WriteStack(HANDLE file, const CONTEXT* context)
{
    TFrames frames;
    CollectFrames(frames, context);
    Put(file, "[Stack]\n");
    const unsigned long long head = frames.count < kHeadFrames ? frames.count : kHeadFrames;
    for (unsigned long long i = 0; i < head; ++i) {
        PutNumber(file, frames.head[i], 16);
        Put(file, "\n");
    }
    if (frames.count > kHeadFrames) {
        const unsigned long long tail = frames.count - kHeadFrames;
        const unsigned long long shown = tail < kTailFrames ? tail : kTailFrames;
        if (tail > shown) {
            Put(file, "... ");
            PutNumber(file, tail - shown, 10);
            Put(file, " frames left out\n");
        }
        for (unsigned long long i = tail - shown; i < tail; ++i) {
            PutNumber(file, frames.tail[i % kTailFrames], 16);
            Put(file, "\n");
        }
    }
}

// One line per module in the layout of a Linux module map
// ("start-end perms offset dev inode path"), so the report reads the same.
void WriteModules(HANDLE file)
{
    Put(file, "[Maps]\n");
    HMODULE modules[512];
    DWORD needed = 0;
    const HANDLE self = GetCurrentProcess();
    if (!K32EnumProcessModules(self, modules, sizeof modules, &needed))
        return;
    const DWORD count = needed / sizeof(HMODULE) < 512 ? needed / sizeof(HMODULE) : 512;
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info{};
        if (!K32GetModuleInformation(self, modules[i], &info, sizeof info))
            continue;
        wchar_t wide[1024];
        const DWORD length = GetModuleFileNameW(modules[i], wide, 1024);
        char path[3 * 1024];
        const int bytes = length > 0 && length < 1024
                              ? WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), path,
                                                    sizeof path - 1, nullptr, nullptr)
                              : 0;
        path[bytes > 0 ? bytes : 0] = 0;
        const auto base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
        PutNumber(file, base, 16, false);
        Put(file, "-");
        PutNumber(file, base + info.SizeOfImage, 16, false);
        Put(file, " r-xp 00000000 00:00 0 ");
        Put(file, path);
        Put(file, "\n");
    }
}

void Launch()
{
    TState& s = State();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    // Out of the station's job when allowed: the report outlives the crash.
    if (!CreateProcessW(s.program.c_str(), s.commandLine.data(), nullptr, nullptr, FALSE,
                        flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup, &process) &&
        !CreateProcessW(s.program.c_str(), s.commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

[[noreturn]] void End()
{
    // No DLL detach code of a broken process: end it here.
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    ExitProcess(kCrashExitCode);
}

// Another thread that crashes while the report is written waits for it to end
// the process; the writer itself, crashing again, ends at once.
[[noreturn]] void EndAfterReport()
{
    const DWORD writer = State().reporter.load();
    if (writer != 0 && writer != GetCurrentThreadId())
        Sleep(30000);
    End();
}

bool WriteAndLaunch(const char* error, const CONTEXT* context)
{
    TState& s = State();
    DWORD none = 0;
    if (!s.installed || s.file == INVALID_HANDLE_VALUE ||
        !s.reporter.compare_exchange_strong(none, GetCurrentThreadId()))
        return false;
    const HANDLE file = s.file;
    Put(file, "[Report]\n");
    if (const std::string* header = s.header.load())
        Put(file, header->data(), header->size());
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    Put(file, "Time=");
    PutNumber(file, (ticks - 116444736000000000ULL) / 10000000ULL, 10);
    Put(file, "\nLanguage=");
    static const char* const codes[] = {"ita", "eng", "fre", "spa", "ger", "por"};
    const int language = s.language ? s.language() : 0;
    Put(file, language >= 0 && language < 6 ? codes[language] : "ita");
    Put(file, "\nError=");
    Put(file, error);
    Put(file, "\n");
    WriteStack(file, context);
    WriteModules(file);
    FlushFileBuffers(file);
    CloseHandle(file);
    s.file = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(s.openPath.c_str(), s.newPath.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    Launch();
    return true;
}

const char* ExceptionName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_INT_OVERFLOW:
        return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_BREAKPOINT:
        return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case 0xE06D7363:
        return "C++ exception";
    default:
        return "exception";
    }
}

// "Exception 0xc0000005 (EXCEPTION_ACCESS_VIOLATION) at address 0x...,
// writing address 0x..." without allocating.
void ExceptionText(char* out, size_t size, const EXCEPTION_RECORD* record)
{
    size_t at = 0;
    auto add = [&](const char* text) {
        while (*text && at + 1 < size)
            out[at++] = *text++;
    };
    auto addHex = [&](unsigned long long value) {
        char digits[32];
        add("0x");
        add(Digits(digits + sizeof digits, value, 16));
    };
    add("Exception ");
    addHex(record->ExceptionCode);
    add(" (");
    add(ExceptionName(record->ExceptionCode));
    add(") at address ");
    addHex(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
    if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
         record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record->NumberParameters >= 2) {
        const ULONG_PTR kind = record->ExceptionInformation[0];
        add(kind == 0 ? ", reading address " : kind == 8 ? ", executing address " : ", writing address ");
        addHex(record->ExceptionInformation[1]);
    }
    out[at] = 0;
}

void ReportException(EXCEPTION_POINTERS* pointers)
{
    char text[200];
    const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
    if (record)
        ExceptionText(text, sizeof text, record);
    else
        std::strcpy(text, "Exception of unknown kind");
    WriteAndLaunch(text, pointers ? pointers->ContextRecord : nullptr);
}

// The report of an SEH exception is written by a thread of its own, started
// at install: a thread that overflowed its stack has no room left for it.
DWORD WINAPI ReportThread(void*)
{
    TState& s = State();
    WaitForSingleObject(s.request, INFINITE);
    EXCEPTION_POINTERS* pointers = s.pending.load();
    if (!pointers)
        return 0; // uninstalled
    ReportException(pointers);
    End();
}

[[noreturn]] void HandOff(EXCEPTION_POINTERS* pointers)
{
    TState& s = State();
    EXCEPTION_POINTERS* none = nullptr;
    if (s.thread && GetCurrentThreadId() != s.threadId && s.pending.compare_exchange_strong(none, pointers)) {
        SetEvent(s.request);
        // The report thread ends the process; this is only a bound.
        WaitForSingleObject(s.thread, 60000);
        End();
    }
    ReportException(pointers);
    EndAfterReport();
}

LONG WINAPI UnhandledException(EXCEPTION_POINTERS* pointers)
{
    HandOff(pointers);
}

// A stack overflow is taken at first sight: the filter may never be reached
// with the little stack that is left.
LONG WINAPI FirstChance(EXCEPTION_POINTERS* pointers)
{
    if (pointers && pointers->ExceptionRecord &&
        pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW && State().installed)
        HandOff(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

void Aborted(int)
{
    WriteAndLaunch("Signal 22 (SIGABRT)", nullptr);
    EndAfterReport();
}

void Terminated()
{
    std::string text = "std::terminate";
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
        text += " without an exception";
    } catch (const std::exception& e) {
        const char* type = typeid(e).name();
#if defined(__GNUC__)
        int status = 0;
        char* name = abi::__cxa_demangle(type, nullptr, nullptr, &status);
        text += std::string(": ") + (status == 0 && name ? name : type) + ": " + e.what();
        std::free(name);
#else
        text += std::string(": ") + type + ": " + e.what();
#endif
    } catch (...) {
        text += ": an exception of unknown type";
    }
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteAndLaunch(text.c_str(), nullptr);
    EndAfterReport();
}

} // namespace

bool InstallHandlers(const TCrashSetup& setup)
{
    TState& s = State();
    if (s.installed)
        return true;
    // Not inherited: the report process must not hold the file it is to read.
    s.file = CreateFileW(setup.OpenPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.file == INVALID_HANDLE_VALUE)
        return false;
    s.openPath = setup.OpenPath;
    s.newPath = setup.NewPath;
    s.program = setup.Program;
    s.commandLine = L"\"" + s.program + L"\" --report \"" + s.newPath + L"\"";
    s.language = setup.Language;

    // What the crash path calls is loaded now, not in a crash.
    TFrames warmUp;
    CollectFrames(warmUp, nullptr);
    HMODULE module = nullptr;
    DWORD needed = 0;
    K32EnumProcessModules(GetCurrentProcess(), &module, sizeof module, &needed);

    ULONG guarantee = kStackGuarantee;
    SetThreadStackGuarantee(&guarantee);
    SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    s.request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (s.request)
        s.thread = CreateThread(nullptr, 256 * 1024, ReportThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                &s.threadId);
    s.vectored = AddVectoredExceptionHandler(1, FirstChance);
    s.previousFilter = SetUnhandledExceptionFilter(UnhandledException);
    s.previousTerminate = std::set_terminate(Terminated);
    s.previousAbort = std::signal(SIGABRT, Aborted);
    s.installed = true;
    return true;
}

void UninstallHandlers()
{
    TState& s = State();
    if (!s.installed)
        return;
    SetUnhandledExceptionFilter(s.previousFilter);
    if (s.vectored)
        RemoveVectoredExceptionHandler(s.vectored);
    s.vectored = nullptr;
    if (s.thread) {
        s.pending.store(nullptr);
        SetEvent(s.request);
        WaitForSingleObject(s.thread, INFINITE);
        CloseHandle(s.thread);
        s.thread = nullptr;
    }
    if (s.request)
        CloseHandle(s.request);
    s.request = nullptr;
    std::set_terminate(s.previousTerminate);
    std::signal(SIGABRT, s.previousAbort == SIG_ERR ? SIG_DFL : s.previousAbort);
    if (s.file != INVALID_HANDLE_VALUE) {
        CloseHandle(s.file);
        s.file = INVALID_HANDLE_VALUE;
        DeleteFileW(s.openPath.c_str());
    }
    s.installed = false;
}

void SetHeader(const std::string& header)
{
    TState& s = State();
    // Write the buffer that the crash path is not reading, then publish it.
    std::string* next = s.header.load() == &s.headers[0] ? &s.headers[1] : &s.headers[0];
    *next = header;
    s.header.store(next);
}

bool WriteReportAndLaunch(const char* error)
{
    return WriteAndLaunch(error, nullptr);
}

} // namespace vantor::win::crash
