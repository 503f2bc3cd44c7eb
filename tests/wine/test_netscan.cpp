// WNet enumeration under Wine: whatever Wine returns is read without failing.
#include "server/netscan_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

using namespace vantor::win;

namespace {

TEST(WineNetscan, EnumeratesWhatWineReturns)
{
    WNetEnumerator network;
    ASSERT_TRUE(network.Available()) << "mpr.dll or one of its WNet functions is missing";
    std::vector<NetResource> top;
    const bool ok = network.Open(nullptr, top);
    std::printf("WNet root: %s, %zu entries\n", ok ? "opened" : "not opened", top.size());
    if (!ok) {
        EXPECT_TRUE(top.empty());
        return;
    }
    // One level further down each container, as the network scan walks it.
    for (const NetResource& entry : top) {
        std::printf("  %s (display type %lu, usage %lu)\n", entry.RemoteName.c_str(), entry.DisplayType,
                    entry.Usage);
        if (entry.Usage & RESOURCEUSAGE_CONTAINER) {
            std::vector<NetResource> below;
            const bool opened = network.Open(&entry, below);
            std::printf("    %s, %zu entries\n", opened ? "opened" : "not opened", below.size());
        }
    }
}

} // namespace
