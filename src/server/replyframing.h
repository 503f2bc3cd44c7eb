#pragma once

#include <QByteArray>

namespace vantor {

// Bounds of one reply. The largest real reply is the handshake with its
// operator list: up to 10,000 operators of four lines each (about 40,000
// lines and 1.6 MB with long logins and passwords), so these leave room for
// it and stop anything far beyond. Held in memory, a reply at the bounds
// costs at most about 10 MB: the bytes, plus the split lines in UTF-16 with
// their per-line overhead.
constexpr int kMaxReplyBytes = 2000000;
constexpr int kMaxReplyLines = 41000;
// No real value comes near this; a longer line is a broken server.
constexpr int kMaxReplyLineBytes = 64 * 1024;

// The reply framing, "MSGLENGTH=" + length + CR LF + payload, read chunk by
// chunk as the bytes arrive. A chunk that starts with the header starts the
// reply anew; other chunks are added to the payload. A reply beyond the
// bounds is over-size, and stays so.
class TReplyFraming
{
public:
    void Feed(const QByteArray& chunk);
    // The whole announced payload has come, within the bounds.
    bool Complete() const;
    bool Oversize() const { return FOversize; }
    // Payload length announced by the header; 0 until a header was read.
    int ExpectedLength() const { return FExpected; }
    const QByteArray& Payload() const { return FPayload; }

private:
    void CheckBounds();

    QByteArray FPayload;
    int FExpected = 0;
    bool FOversize = false;
};

// Whether a payload stays within the line bounds: at most kMaxReplyLines
// lines (split as SplitMessageLines does) of at most kMaxReplyLineBytes each.
bool WithinLineBounds(const QByteArray& payload);

} // namespace vantor
