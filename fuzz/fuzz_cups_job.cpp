// What the CUPS watch makes of a job's attributes as the server sent them.
#include "fuzz_support.h"
#include "printing/spoolerwatch_cups.h"

#include <cstring>

namespace {

// Takes sizeof(int) bytes from the front in the machine's byte order and advances past them. With
// fewer bytes left it returns 0 and consumes nothing.
int TakeInt(const uint8_t*& data, size_t& size)
{
    int value = 0;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    vantor::TCupsJob job;
    job.Id = TakeInt(data, size);
    job.State = TakeInt(data, size);
    job.Copies = TakeInt(data, size);
    job.ImpressionsCompleted = TakeInt(data, size);
    // Bit 0 sets HasHost and bit 1 sets HasName.
    const int flags = TakeInt(data, size);
    job.HasHost = flags & 1;
    job.HasName = flags & 2;
    const QString rest =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = rest.split(QLatin1Char('\n'));
    // Missing lines read as empty strings, so short input still fills every text field.
    job.Printer = parts.value(0);
    job.Host = parts.value(1);
    job.Name = parts.value(2);
    job.ColorMode = parts.value(3);
    // Only a job the watch counts as ended is recorded.
    if (vantor::CupsJobEnded(job))
        vantor::CupsJobRecord(job);
    return 0;
}
