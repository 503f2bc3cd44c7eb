// The update service's SOAP answer envelope, as the HTTP body brings it.
#include "fuzz_support.h"
#include "update/usersservices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        vantor::ReadUrlUpdateFileResponse(body, QStringLiteral("http://tempuri.org/"));
    } catch (const vantor::TSoapError&) {
        // A refused answer is the expected outcome of most inputs.
    }
    return 0;
}
