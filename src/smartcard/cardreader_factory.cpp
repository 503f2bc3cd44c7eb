#include "smartcard/cardreader.h"

#include "smartcard/cardreader_pcsc.h"

namespace vantor {

// Both platforms have the same PC/SC API, so one backend serves them.
std::unique_ptr<ICardReader> CreateCardReader(QObject* parent)
{
    return CreatePcscCardReader(parent);
}

} // namespace vantor
