// The reply framing fed as a byte stream in chunks, as the socket delivers it:
// the first byte of each chunk gives its length, so the header can fall across
// chunks and the state machine sees every split.
#include "fuzz_support.h"
#include "server/message.h"
#include "server/replyframing.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::TReplyFraming framing;
    size_t at = 0;
    while (at < size) {
        const size_t length = qMin<size_t>(size_t(data[at]) + 1, size - at - 1);
        ++at;
        framing.Feed(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        at += length;
        const QByteArray& payload = framing.Payload();
        if (framing.Oversize() && !payload.isEmpty())
            std::abort();
        if (framing.Complete()) {
            if (payload.size() != framing.ExpectedLength() || payload.size() > vantor::kMaxReplyBytes ||
                !vantor::WithinLineBounds(payload))
                std::abort();
            if (vantor::SplitMessageLines(payload).size() > vantor::kMaxReplyLines)
                std::abort();
        }
    }
    return 0;
}
