/*
 * Checks CompleteBlockLength, which takes the bytes received so far and the last command written.
 * It returns how many bytes make up the echo of that command plus one whole reply frame, or 0
 * while either part is missing or the received bytes do not start with that echo.
 */
#include "coins/serialport.h"

#include <gtest/gtest.h>

using namespace vantor;

namespace {
// Turns a hex text into raw bytes, so each row can spell its exact line traffic.
QByteArray H(const char* hex)
{
    return QByteArray::fromHex(hex);
}
} // namespace

// A block is complete as soon as the echo and one whole reply frame are there.
TEST(BlockFraming, CompleteOnlyWithEchoAndWholeFrame)
{
    struct Row
    {
        const char* name;
        QByteArray pending;
        QByteArray lastWrite;
        int expected;
    };
    const QByteArray poll = H("020001E518");
    const QByteArray buffer = H("010B02000703010000000000000000000000");
    const QByteArray ack = H("01000200FD");
    // The lengths add up from the hex: a 5-byte echo plus a 5-byte ack gives 10, and a 7-byte echo
    // plus the ack gives 12. A 5-byte poll echo plus the 16-byte buffer frame gives 21. With one
    // byte less the result is 0. A trailing byte after the frame is left out of the count, so it
    // stays for the next block.
    const Row rows[] = {
        {"probe echo and ack", H("020001FEFF") + ack, H("020001FEFF"), 10},
        {"enable echo and ack", H("020201E7FFFF16") + ack, H("020201E7FFFF16"), 12},
        {"poll echo and buffer", poll + buffer.left(16), poll, 21},
        {"buffer still arriving", poll + buffer.left(15), poll, 0},
        {"echo alone", poll, poll, 0},
        {"echo and one reply byte", poll + buffer.left(1), poll, 0},
        {"bytes after the frame stay", poll + buffer.left(16) + H("AA"), poll, 21},
        {"no echo on the line", ack, H("020001FEFF"), 0},
        {"nothing written", ack, QByteArray(), 0},
        {"another command's echo", H("020201E7000014") + ack, poll, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CompleteBlockLength(row.pending, row.lastWrite), row.expected) << row.name;
}
