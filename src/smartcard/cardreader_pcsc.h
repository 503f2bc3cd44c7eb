#pragma once

#include "smartcard/cardreader.h"

#include <memory>

namespace vantor {

// The PC/SC backend (winscard on Windows, pcsc-lite elsewhere).
std::unique_ptr<ICardReader> CreatePcscCardReader(QObject* parent = nullptr);

} // namespace vantor
