/*
 * Collects one framed reply across the chunks fed in: Feed parses a header chunk or appends to the
 * payload, then CheckBounds marks the reply over-size and drops its bytes when it breaks a bound.
 */
#include "server/replyframing.h"

#include <QtGlobal>

namespace vantor {

void TReplyFraming::Feed(const QByteArray& chunk)
{
    // Over-size is final: later chunks, headers included, are ignored.
    if (FOversize)
        return;
    static const QByteArray header = QByteArrayLiteral("MSGLENGTH=");
    if (chunk.startsWith(header)) {
        const qsizetype eol = chunk.indexOf("\r\n", header.size());
        const QByteArray digits = eol < 0 ? QByteArray() : chunk.mid(header.size(), eol - header.size());
        bool numeric = !digits.isEmpty();
        qint64 length = 0;
        for (const char c : digits) {
            numeric = numeric && c >= '0' && c <= '9';
            // Clamping at one past the bound keeps the sum from overflowing however many digits
            // come; e.g. digits 9999999 stop at 2000001 and fail the test below.
            if (numeric)
                length = qMin<qint64>(length * 10 + (c - '0'), qint64(kMaxReplyBytes) + 1);
        }
        // A header without digits or without CR LF leaves nothing expected, so Complete stays
        // false until a good header arrives.
        if (!numeric) {
            FPayload.clear();
            FExpected = 0;
            return;
        }
        if (length > kMaxReplyBytes) {
            FOversize = true;
            FPayload.clear();
            return;
        }
        FExpected = static_cast<int>(length);
        FPayload = chunk.mid(eol + 2);
    } else {
        FPayload += chunk;
    }
    CheckBounds();
}

void TReplyFraming::CheckBounds()
{
    // Line bounds are checked only once the payload reaches its announced length, so each reply is
    // scanned once.
    if (FPayload.size() > kMaxReplyBytes ||
        (FPayload.size() == FExpected && !FPayload.isEmpty() && !WithinLineBounds(FPayload))) {
        FOversize = true;
        FPayload.clear();
    }
}

bool TReplyFraming::Complete() const
{
    return !FOversize && !FPayload.isEmpty() && FPayload.size() == FExpected;
}

bool WithinLineBounds(const QByteArray& payload)
{
    qint64 lines = 0;
    qsizetype start = 0;
    const qsizetype n = payload.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = payload.at(i);
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        if (i - start > kMaxReplyLineBytes || ++lines > kMaxReplyLines)
            return false;
        // CR LF counts as one break; e.g. "a\r\nb\n" gives two lines.
        i += (c == '\r' && i + 1 < n && payload.at(i + 1) == '\n') ? 2 : 1;
        start = i;
    }
    // A last line without a break counts; a final break adds no empty one.
    if (start < n && (n - start > kMaxReplyLineBytes || ++lines > kMaxReplyLines))
        return false;
    return true;
}

} // namespace vantor
