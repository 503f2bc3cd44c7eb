// PC/SC under Wine: the card reader backend shares its code with the Linux
// build, where it runs against pcscd and a virtual card. Wine's winscard.dll is
// a stub; this test tells what it answers so a change in Wine shows up here.
#include <gtest/gtest.h>

#include <windows.h>
#include <winscard.h>

namespace {

TEST(WineSmartCard, SaysWhatWinscardOffers)
{
    SCARDCONTEXT context = 0;
    const LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context);
    if (rc != SCARD_S_SUCCESS)
        GTEST_SKIP() << "Wine's winscard is a stub: SCardEstablishContext returned 0x" << std::hex << rc
                     << "; the reader logic is tested on Linux against pcscd and the virtual card";
    // A real PC/SC service: listing the readers must answer, with or without any.
    DWORD size = 0;
    const LONG list = SCardListReadersA(context, nullptr, nullptr, &size);
    EXPECT_TRUE(list == SCARD_S_SUCCESS || list == static_cast<LONG>(SCARD_E_NO_READERS_AVAILABLE));
    SCardReleaseContext(context);
}

} // namespace
