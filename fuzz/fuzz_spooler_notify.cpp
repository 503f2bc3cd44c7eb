// The spooler's job notification buffer. The spooler hands in well-formed
// buffers (every pointer valid for its length), so the input chooses the
// entries and their bytes but never a length beyond what it holds.
#include "printing/spoolernotify.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Hands out values from the front of the input to the back. Take copies only what is left, so past
// the end it returns zero bytes and never reads beyond Size.
struct TReader
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    template <typename T> T Take()
    {
        T value{};
        const size_t n = std::min(sizeof(T), Size - At);
        std::memcpy(&value, Data + At, n);
        At += n;
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vantor::spooler;
    TReader in{data, size};
    const std::uint32_t flags = in.Take<std::uint8_t>();
    const std::uint32_t count = in.Take<std::uint8_t>() % 32;
    // One block holds the header followed by count entries, which are filled through aData.
    std::vector<std::uint8_t> storage(sizeof(NotifyInfo) + count * sizeof(NotifyInfoData));
    auto* info = reinterpret_cast<NotifyInfo*>(storage.data());
    info->Version = 2;
    // The low bit of the first byte decides whether the buffer is marked discarded.
    info->Flags = flags & 1 ? kInfoDiscarded : 0;
    info->Count = count;
    std::vector<std::vector<std::uint8_t>> buffers(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        NotifyInfoData& d = info->aData[i];
        d.Type = in.Take<std::uint8_t>() % 3;
        d.Field = in.Take<std::uint8_t>() % 0x18;
        d.Id = in.Take<std::uint8_t>() % 8;
        // The low bit chooses between an entry with its own byte buffer and one carrying two
        // 32-bit words.
        if (in.Take<std::uint8_t>() & 1) {
            // The length is twice the length byte, capped to what is left: a byte of 10 with 6
            // bytes left gives 6.
            const size_t length = std::min<size_t>(in.Take<std::uint8_t>() * 2u, in.Size - in.At);
            buffers[i].assign(in.Data + in.At, in.Data + in.At + length);
            in.At += length;
            d.NotifyData.Data.cbBuf = static_cast<std::uint32_t>(length);
            // Each buffer lives in buffers until the function ends, so its pointer stays valid
            // while parsing. An empty one is passed as null with length 0.
            d.NotifyData.Data.pBuf = buffers[i].empty() ? nullptr : buffers[i].data();
        } else {
            d.NotifyData.adwData[0] = in.Take<std::uint32_t>();
            d.NotifyData.adwData[1] = in.Take<std::uint32_t>();
        }
    }
    const ParsedNotify parsed = ParseNotifyInfo(info);
    // The lookup finds no values for any job id.
    PrinterJobTable table([](std::uint32_t) { return std::optional<JobValues>(); });
    const std::uint32_t changes[] = {kChangeAddJob, kChangeSetJob, kChangeWriteJob, kChangeDeleteJob};
    for (const std::uint32_t change : changes)
        table.Apply(change | (flags & 0xF00), parsed);
    table.Refresh(parsed.Jobs);
    return 0;
}
