// The operator list of a handshake reply, and the right checks on it.
#include "fuzz_support.h"
#include "operators/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vantor::fuzz::Setup();
    vantor::fuzz::SilentMessageBox box;
    vantor::TGestoreOperatori operators(box);
    operators.LoadFromText(
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (const auto& op : operators.Operators) {
        operators.HasRight(*op, vantor::kOpChiusura, false);
        operators.HasRight(*op, vantor::kOpConfig, false);
    }
    return 0;
}
