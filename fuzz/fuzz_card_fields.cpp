// The card's answers to the access code and the field read: the input is cut
// into the reader's responses, so any answer length and status reaches the
// field splitting.
#include "fuzz_support.h"
#include "smartcard/cardlogin.h"
#include "smartcard/cardreader_fake.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    vantor::TFakeCardReader reader;
    size_t at = 0;
    while (at < size) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        reader.Responses.append(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(length)));
        at += length;
    }
    reader.Connect();
    vantor::VerifyCardCode(reader, 0xA3, 0x5C, 0x17);
    QList<QByteArray> fields;
    vantor::ReadCardFields(reader, fields, vantor::kCardDataOffset, vantor::kCardFieldWidths);
    vantor::HexToBytes(
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
