#include "smartcard/cardreader_pcsc.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>
#else
#include <winscard.h>
#endif

namespace vantor {

namespace {

// Windows has ANSI and wide forms of the calls that take reader names.
#if defined(_WIN32)
using TReaderState = SCARD_READERSTATEA;
LONG ListReaders(SCARDCONTEXT context, char* names, DWORD* length)
{
    return SCardListReadersA(context, nullptr, names, length);
}
LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, TReaderState* states, DWORD count)
{
    return SCardGetStatusChangeA(context, timeout, states, count);
}
LONG ConnectCard(SCARDCONTEXT context, const char* reader, SCARDHANDLE* card, DWORD* protocol)
{
    return SCardConnectA(context, reader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, card,
                         protocol);
}
#else
using TReaderState = SCARD_READERSTATE;
LONG ListReaders(SCARDCONTEXT context, char* names, DWORD* length)
{
    return SCardListReaders(context, nullptr, names, length);
}
LONG GetStatusChange(SCARDCONTEXT context, DWORD timeout, TReaderState* states, DWORD count)
{
    return SCardGetStatusChange(context, timeout, states, count);
}
LONG ConnectCard(SCARDCONTEXT context, const char* reader, SCARDHANDLE* card, DWORD* protocol)
{
    return SCardConnect(context, reader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, card,
                        protocol);
}
#endif

const char kPnpReader[] = "\\\\?PnP?\\Notification";

// A slice of the watch: a reader change that the PnP notification misses is
// still found within this time.
constexpr DWORD kWatchSliceMs = 2000;
// Pause before a new context is tried after the service went away; it grows
// while the service stays away, so a station without one costs next to nothing.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 4000;
// Pause after a status call that returned at once with nothing new, so that
// an odd driver cannot make the watch spin.
constexpr int kIdleNapMs = 100;

// Errors after which a context is of no further use (the service stopped or
// restarted, or the handle went bad).
bool ContextLost(LONG rv)
{
    return rv == LONG(SCARD_E_NO_SERVICE) || rv == LONG(SCARD_E_SERVICE_STOPPED) ||
           rv == LONG(SCARD_E_INVALID_HANDLE) || rv == LONG(SCARD_F_COMM_ERROR) ||
           rv == LONG(SCARD_F_INTERNAL_ERROR);
}

// The reader names of a context, in the order of the service's list.
LONG ReaderNames(SCARDCONTEXT context, std::vector<std::string>& names)
{
    names.clear();
    DWORD length = 0;
    LONG rv = ListReaders(context, nullptr, &length);
    if (rv == LONG(SCARD_E_NO_READERS_AVAILABLE))
        return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS)
        return rv;
    // Room for one more terminator than the service asked for, in case the list grows meanwhile.
    std::string buffer(size_t(length) + 2, '\0');
    rv = ListReaders(context, buffer.data(), &length);
    if (rv == LONG(SCARD_E_NO_READERS_AVAILABLE))
        return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS)
        return rv;
    size_t at = 0;
    while (at < buffer.size() && buffer[at] != '\0') {
        const size_t end = buffer.find('\0', at);
        names.push_back(buffer.substr(at, end - at));
        at = end + 1;
    }
    return SCARD_S_SUCCESS;
}

class TPcscCardReader final : public ICardReader
{
public:
    explicit TPcscCardReader(QObject* parent) : ICardReader(parent) {}

    ~TPcscCardReader() override
    {
        StopWatching();
        Disconnect();
        ReleaseContext();
    }

    bool Init() override
    {
        if (!EnsureContext())
            return false;
        std::vector<std::string> names;
        LONG rv = ReaderNames(FContext, names);
        if (ContextLost(rv)) {
            ReleaseContext();
            if (!EnsureContext())
                return false;
            rv = ReaderNames(FContext, names);
        }
        if (rv != SCARD_S_SUCCESS)
            return false;
        StoreReaders(names);
        return true;
    }

    QStringList ReaderList() const override { return FReaders; }

    void SetUseReaderNum(int index) override
    {
        if (index != FReaderNum.load()) {
            FReaderNum = index;
            FReported = false; // a different reader: what was reported is no longer known
        }
    }

    int UseReaderNum() const override { return FReaderNum; }

    void StartWatching() override
    {
        if (FThread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = false;
            FFinished = false;
        }
        FThread = std::thread([this] { Watch(); });
    }

    void StopWatching() override
    {
        if (!FThread.joinable())
            return;
        std::unique_lock<std::mutex> lock(FMutex);
        FStop = true;
        FWake.notify_all();
        // A cancel can arrive just before the thread enters its status call;
        // repeat it until the thread has seen the stop.
        while (!FFinished) {
            if (FWatchHasContext)
                SCardCancel(FWatchContext);
            FWake.wait_for(lock, std::chrono::milliseconds(50));
        }
        lock.unlock();
        FThread.join();
    }

    bool IsWatching() const override { return FThread.joinable(); }

    bool Connect() override
    {
        Disconnect();
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!EnsureContext())
                return false;
            std::vector<std::string> names;
            LONG rv = ReaderNames(FContext, names);
            if (rv == SCARD_S_SUCCESS) {
                StoreReaders(names);
                const int index = FReaderNum;
                if (index < 0 || index >= int(names.size()))
                    return false;
                DWORD protocol = 0;
                rv = ConnectCard(FContext, names[size_t(index)].c_str(), &FCard, &protocol);
                if (rv == SCARD_S_SUCCESS) {
                    FConnected = true;
                    FProtocol = protocol == SCARD_PROTOCOL_T0   ? TCardProtocol::T0
                                : protocol == SCARD_PROTOCOL_T1 ? TCardProtocol::T1
                                                                : TCardProtocol::None;
                    return true;
                }
            }
            if (!ContextLost(rv))
                return false;
            ReleaseContext(); // the service restarted: one more try with a new context
        }
        return false;
    }

    void Disconnect() override
    {
        if (!FConnected)
            return;
        SCardDisconnect(FCard, SCARD_RESET_CARD);
        FConnected = false;
        FProtocol = TCardProtocol::None;
    }

    bool IsConnected() const override { return FConnected; }

    TCardProtocol AttrProtocol() const override { return FProtocol; }

protected:
    bool TransmitApdu(const QByteArray& apdu, QByteArray& response) override
    {
        response.clear();
        if (!FConnected)
            return false;
        const SCARD_IO_REQUEST* pci = FProtocol == TCardProtocol::T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        unsigned char buffer[258 + 16];
        DWORD length = sizeof(buffer);
        const LONG rv = SCardTransmit(FCard, pci, reinterpret_cast<const unsigned char*>(apdu.constData()),
                                      DWORD(apdu.size()), nullptr, buffer, &length);
        if (rv != SCARD_S_SUCCESS)
            return false;
        response = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(length));
        return true;
    }

private:
    bool EnsureContext()
    {
        if (FHasContext)
            return true;
        FHasContext = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &FContext) == SCARD_S_SUCCESS;
        return FHasContext;
    }

    void ReleaseContext()
    {
        if (!FHasContext)
            return;
        if (FConnected) {
            SCardDisconnect(FCard, SCARD_LEAVE_CARD);
            FConnected = false;
            FProtocol = TCardProtocol::None;
        }
        SCardReleaseContext(FContext);
        FHasContext = false;
    }

    void StoreReaders(const std::vector<std::string>& names)
    {
        FReaders.clear();
        for (const std::string& n : names)
            FReaders.append(QString::fromLocal8Bit(n.c_str()));
    }

    // Sleeps up to `ms` unless a stop comes first. True when stopping.
    bool Nap(int ms)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FStop; });
        return FStop;
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FStop;
    }

    void Post(bool inserted)
    {
        QMetaObject::invokeMethod(
            this,
            [this, inserted] {
                if (inserted)
                    emit OnCardInserted(this);
                else
                    emit OnCardRemoved(this);
            },
            Qt::QueuedConnection);
    }

    // Reports a card that appeared or went away since the last report.
    void Report(bool present)
    {
        if (present == FReported)
            return;
        FReported = present;
        Post(present);
    }

    // The watch thread. It keeps its own context; when the service goes away
    // it keeps trying to get a new one, and it looks the selected reader up
    // again after every change of the reader list.
    void Watch()
    {
        SCARDCONTEXT context = 0;
        bool hasContext = false;
        std::string reader;
        DWORD readerState = SCARD_STATE_UNAWARE;
        DWORD pnpState = SCARD_STATE_UNAWARE;
        int retryMs = kFirstRetryMs;

        while (!Stopping()) {
            if (!hasContext) {
                if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
                    if (Nap(retryMs))
                        break;
                    retryMs = (std::min)(retryMs * 2, kLongestRetryMs);
                    continue;
                }
                hasContext = true;
                retryMs = kFirstRetryMs;
                std::lock_guard<std::mutex> lock(FMutex);
                FWatchContext = context;
                FWatchHasContext = true;
                if (FStop)
                    break;
            }

            std::vector<std::string> names;
            LONG rv = ReaderNames(context, names);
            if (rv == SCARD_S_SUCCESS) {
                const int index = FReaderNum;
                const std::string selected =
                    index >= 0 && index < int(names.size()) ? names[size_t(index)] : std::string();
                if (selected != reader) {
                    reader = selected;
                    readerState = SCARD_STATE_UNAWARE;
                }
                if (reader.empty())
                    Report(false); // the reader went away, and its card with it

                TReaderState states[2] = {};
                DWORD count = 0;
                if (!reader.empty()) {
                    states[count].szReader = reader.c_str();
                    states[count].dwCurrentState = readerState;
                    ++count;
                }
                const DWORD pnp = count;
                states[count].szReader = kPnpReader;
                states[count].dwCurrentState = pnpState;
                ++count;

                const auto started = std::chrono::steady_clock::now();
                rv = GetStatusChange(context, kWatchSliceMs, states, count);
                if (Stopping())
                    break;
                if (rv == SCARD_S_SUCCESS) {
                    bool news = (states[pnp].dwEventState & SCARD_STATE_CHANGED) != 0;
                    pnpState = states[pnp].dwEventState & ~DWORD(SCARD_STATE_CHANGED);
                    if (!reader.empty()) {
                        const DWORD event = states[0].dwEventState;
                        news = news || (event & SCARD_STATE_CHANGED) != 0;
                        readerState = event & ~DWORD(SCARD_STATE_CHANGED);
                        if ((event & SCARD_STATE_PRESENT) && !(event & SCARD_STATE_MUTE))
                            Report(true);
                        else if (event & (SCARD_STATE_EMPTY | SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE |
                                          SCARD_STATE_IGNORE))
                            Report(false);
                    }
                    if (!news && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(20) &&
                        Nap(kIdleNapMs))
                        break;
                    continue;
                }
                if (rv == LONG(SCARD_E_TIMEOUT) || rv == LONG(SCARD_E_CANCELLED))
                    continue;
            }

            // Any other failure (say, the reader vanished between the list and
            // the call): look again shortly.
            if (!ContextLost(rv)) {
                if (Nap(kIdleNapMs))
                    break;
                continue;
            }

            // The service went away: drop the context and try for a new one.
            // What was reported stays, so a card still present after the
            // service is back is not reported twice.
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FWatchHasContext = false;
            }
            SCardReleaseContext(context);
            hasContext = false;
            reader.clear();
            readerState = SCARD_STATE_UNAWARE;
            pnpState = SCARD_STATE_UNAWARE;
            if (Nap(kFirstRetryMs))
                break;
        }

        std::lock_guard<std::mutex> lock(FMutex);
        if (hasContext)
            SCardReleaseContext(context);
        FWatchHasContext = false;
        FFinished = true;
        FWake.notify_all();
    }

    // Owning thread.
    SCARDCONTEXT FContext = 0;
    bool FHasContext = false;
    SCARDHANDLE FCard = 0;
    bool FConnected = false;
    TCardProtocol FProtocol = TCardProtocol::None;
    QStringList FReaders;

    // Shared with the watch thread.
    std::atomic<int> FReaderNum{-1};
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    bool FFinished = false;
    SCARDCONTEXT FWatchContext = 0;
    bool FWatchHasContext = false;
    // What the watch last reported; only the watch thread touches it while it
    // runs, and it is kept from one run to the next.
    std::atomic<bool> FReported{false};
};

} // namespace

std::unique_ptr<ICardReader> CreatePcscCardReader(QObject* parent)
{
    return std::make_unique<TPcscCardReader>(parent);
}

} // namespace vantor
