// Test main of the Wine lockdown program. Started with --linger it is the
// child that the process test ends by name: it waits a minute and exits 3.
#include <gtest/gtest.h>

#include <windows.h>

#include <string_view>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--linger") {
            Sleep(60000);
            return 3;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
