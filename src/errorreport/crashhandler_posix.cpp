// Fatal signals, std::terminate and the report process on POSIX systems.
// The signal path uses only async-signal-safe calls: write, open, read,
// rename, _Fork, execve, _exit. Symbol names are resolved later by the
// report process, from the raw addresses and the module map written here.
#include "errorreport/crashhandler.h"

#include "i18n/texttable.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <typeinfo>

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

// Passed to execve, so the report process starts with the crashed process's environment.
extern char** environ;

namespace vantor::crash {

namespace {

// Used as the process exit code after a fatal signal or std::terminate, whether or not a report
// was written.
constexpr int kExitCode = 70;
// The first 64 frames are kept in order and the last 32 in a ring. For 200 frames the report shows
// frames 0 to 63, then "... 104 frames left out", then frames 168 to 199.
constexpr int kHeadFrames = 64;
constexpr int kTailFrames = 32;
// Handlers run on this separate stack, so a SIGSEGV from a stack overflow still has room to write
// the report.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// All strings are filled by InstallHandlers, so the signal path only reads them. argv points into
// program, modeArgument and newPath, so those strings must not change after install.
struct TState
{
    int fd = -1;
    std::string openPath;
    std::string newPath;
    std::string program;
    std::string modeArgument = "--report";
    char* argv[4] = {};
    // Two header buffers: the signal path reads the one published last.
    std::string headers[2];
    // Stays null until the first SetHeader. While it is null the report has no header lines.
    std::atomic<const std::string*> header{nullptr};
    // The exchange in WriteAndLaunch lets only the first report through, even when a second signal
    // or terminate arrives while the first report is being written.
    std::atomic<bool> reported{false};
    std::terminate_handler previousTerminate = nullptr;
    void* altStack = nullptr;
    bool installed = false;
};

// Function-local static, built on the first call. InstallHandlers calls it before any handler
// exists, so the signal path never constructs it.
TState& State()
{
    static TState state;
    return state;
}

// Small writers that allocate nothing.
void Put(int fd, const char* text, size_t length)
{
    // Retries partial writes. On an error or a zero-byte write it gives up silently, so a broken
    // report file loses the rest of the report instead of looping.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void Put(int fd, const char* text)
{
    Put(fd, text, std::strlen(text));
}

// Digits are filled from the end of the buffer. For example, 255 in base 16 is written as "0xff".
// Base 10 gets no prefix.
void PutNumber(int fd, unsigned long long value, unsigned base)
{
    char buffer[32];
    int i = sizeof buffer;
    do {
        buffer[--i] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && i > 0);
    if (base == 16)
        Put(fd, "0x");
    Put(fd, buffer + i, sizeof buffer - static_cast<size_t>(i));
}

struct TFrames
{
    uintptr_t head[kHeadFrames];
    uintptr_t tail[kTailFrames];
    unsigned long long count = 0;
    uintptr_t start = 0; // frames before this address are the handler's own
    bool started = false;
};

// Frames are skipped until the one whose IP equals start, which drops the handler's own frames.
// After that, each IP goes to head, and once head is full it goes to the tail ring, overwriting
// the oldest entries.
_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* data)
{
    auto* frames = static_cast<TFrames*>(data);
    const uintptr_t ip = _Unwind_GetIP(context);
    if (!frames->started) {
        if (ip != frames->start)
            return _URC_NO_REASON;
        frames->started = true;
    }
    if (frames->count < kHeadFrames)
        frames->head[frames->count] = ip;
    else
        frames->tail[(frames->count - kHeadFrames) % kTailFrames] = ip;
    ++frames->count;
    // A runaway recursion still ends: a stack of a million frames is enough.
    return frames->count < 1000000 ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// A crashIp of 0 means the calls from terminate or an explicit report; they record from the very
// first frame, so the handler's frames are included. If the interrupted IP is never met, a second
// pass records everything.
void WriteStack(int fd, uintptr_t crashIp)
{
    TFrames frames;
    frames.start = crashIp;
    frames.started = crashIp == 0;
    _Unwind_Backtrace(CollectFrame, &frames);
    if (!frames.started) {
        // The unwinder did not pass the interrupted frame: keep what it saw.
        frames = TFrames{};
        frames.started = true;
        _Unwind_Backtrace(CollectFrame, &frames);
    }
    Put(fd, "[Stack]\n");
    const unsigned long long head = frames.count < kHeadFrames ? frames.count : kHeadFrames;
    for (unsigned long long i = 0; i < head; ++i) {
        PutNumber(fd, frames.head[i], 16);
        Put(fd, "\n");
    }
    if (frames.count > kHeadFrames) {
        const unsigned long long tail = frames.count - kHeadFrames;
        const unsigned long long shown = tail < kTailFrames ? tail : kTailFrames;
        if (tail > shown) {
            Put(fd, "... ");
            PutNumber(fd, tail - shown, 10);
            Put(fd, " frames left out\n");
        }
        for (unsigned long long i = tail - shown; i < tail; ++i) {
            PutNumber(fd, frames.tail[i % kTailFrames], 16);
            Put(fd, "\n");
        }
    }
}

// Copies /proc/self/maps verbatim so the report process can map raw addresses to modules. If the
// file cannot be opened, only the section header is written.
void WriteMaps(int fd)
{
    Put(fd, "[Maps]\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(maps, buffer, sizeof buffer)) > 0)
        Put(fd, buffer, static_cast<size_t>(n));
    ::close(maps);
}

// _Fork runs no atfork handlers, so it can be called from a signal handler. The parent returns at
// once without waiting. The child clears the signal mask it inherited from the handler, and exits
// with 127 if execve fails.
void Launch()
{
    TState& s = State();
    const pid_t pid = _Fork();
    if (pid != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Its own session: the report outlives the crashed process and its group.
    setsid();
    execve(s.program.c_str(), s.argv, environ);
    _exit(127);
}

// Order matters. The file is fully written, synced and closed before the rename, so the report
// process only ever sees a complete file at newPath. fd is set to -1 so UninstallHandlers neither
// closes nor unlinks it. If the rename fails, nothing is launched and the file stays at openPath.
bool WriteAndLaunch(const char* error, uintptr_t crashIp)
{
    TState& s = State();
    if (!s.installed || s.fd < 0 || s.reported.exchange(true))
        return false;
    const int fd = s.fd;
    Put(fd, "[Report]\n");
    if (const std::string* header = s.header.load())
        Put(fd, header->data(), header->size());
    Put(fd, "Time=");
    PutNumber(fd, static_cast<unsigned long long>(::time(nullptr)), 10);
    Put(fd, "\nLanguage=");
    static const char* const codes[] = {"ita", "eng", "fre", "spa", "ger", "por"};
    const int language = StationLanguage();
    // An out-of-range language number falls back to "ita".
    Put(fd, language >= 0 && language < 6 ? codes[language] : "ita");
    Put(fd, "\nError=");
    Put(fd, error);
    Put(fd, "\n");
    WriteStack(fd, crashIp);
    WriteMaps(fd);
    ::fsync(fd);
    ::close(fd);
    s.fd = -1;
    if (::rename(s.openPath.c_str(), s.newPath.c_str()) != 0)
        return false;
    Launch();
    return true;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Builds "Signal 11 (SIGSEGV) at 0x..." without allocating.
void SignalText(char* out, size_t size, int sig, const void* address)
{
    // Output stops at size - 1 characters and is always terminated. For signal 11 at address 16 it
    // reads "Signal 11 (SIGSEGV) at address 0x10". SIGABRT gets no address.
    size_t at = 0;
    auto add = [&](const char* text) {
        while (*text && at + 1 < size)
            out[at++] = *text++;
    };
    auto addNumber = [&](unsigned long long value, unsigned base) {
        char digits[32];
        int i = sizeof digits;
        digits[--i] = 0;
        do {
            digits[--i] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && i > 0);
        add(digits + i);
    };
    add("Signal ");
    addNumber(static_cast<unsigned>(sig), 10);
    add(" (");
    add(SignalName(sig));
    add(")");
    if (sig != SIGABRT) {
        add(" at address 0x");
        addNumber(reinterpret_cast<uintptr_t>(address), 16);
    }
    out[at] = 0;
}

// On other architectures it returns 0, so the stack then starts with the handler's own frames.
uintptr_t InterruptedIp(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#elif defined(__i386__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
#else
    (void)context;
    return 0;
#endif
}

// Always ends the process with exit code 70, without calling any earlier signal handler.
void FatalSignal(int sig, siginfo_t* info, void* context)
{
    char text[160];
    SignalText(text, sizeof text, sig, info ? info->si_addr : nullptr);
    WriteAndLaunch(text, InterruptedIp(context));
    _exit(kExitCode);
}

// Runs outside signal context, so it may allocate. Rethrowing the current exception recovers its
// demangled type and what(). Line breaks are replaced with spaces so Error stays one key=value
// line.
void Terminated()
{
    std::string text = "std::terminate";
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
        text += " without an exception";
    } catch (const std::exception& e) {
        int status = 0;
        char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        text += std::string(": ") + (status == 0 && name ? name : typeid(e).name()) + ": " + e.what();
        std::free(name);
    } catch (...) {
        text += ": an exception of unknown type";
    }
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteAndLaunch(text.c_str(), 0);
    _exit(kExitCode);
}

} // namespace

// A second call returns true and keeps the first paths. The report file is created now with mode
// 0600 and truncated, so a crash never has to create it.
bool InstallHandlers(const std::string& openPath, const std::string& newPath, const std::string& program)
{
    TState& s = State();
    if (s.installed)
        return true;
    s.fd = ::open(openPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (s.fd < 0)
        return false;
    s.openPath = openPath;
    s.newPath = newPath;
    s.program = program;
    s.argv[0] = s.program.data();
    s.argv[1] = s.modeArgument.data();
    s.argv[2] = s.newPath.data();
    s.argv[3] = nullptr;

    // The unwinder loads what it needs on its first use, not in a crash.
    TFrames warmUp;
    warmUp.started = true;
    _Unwind_Backtrace(CollectFrame, &warmUp);

    s.altStack = ::operator new(kAltStackSize);
    stack_t stack{};
    stack.ss_sp = s.altStack;
    stack.ss_size = kAltStackSize;
    sigaltstack(&stack, nullptr);
    struct sigaction action
    {
    };
    action.sa_sigaction = FatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals)
        sigaction(sig, &action, nullptr);
    s.previousTerminate = std::set_terminate(Terminated);
    s.installed = true;
    return true;
}

// std::signal restores the default actions. A report file that was opened but never written is
// closed and deleted.
void UninstallHandlers()
{
    TState& s = State();
    if (!s.installed)
        return;
    for (const int sig : kSignals)
        std::signal(sig, SIG_DFL);
    std::set_terminate(s.previousTerminate);
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
        ::unlink(s.openPath.c_str());
    }
    s.installed = false;
}

// The signal path only ever reads the buffer that was published last.
void SetHeader(const std::string& header)
{
    TState& s = State();
    // Write the buffer that the signal path is not reading, then publish it.
    std::string* next = s.header.load() == &s.headers[0] ? &s.headers[1] : &s.headers[0];
    *next = header;
    s.header.store(next);
}

// Passes a crash IP of 0, so the stack includes this call. Unlike the handlers, it does not end
// the process.
bool WriteReportAndLaunch(const char* error)
{
    return WriteAndLaunch(error, 0);
}

} // namespace vantor::crash
