/*
 * Maps the platform, major and minor numbers of a Windows version query to the station's version
 * code.
 */
#include "core/versioncode.h"

namespace vantor {

int WindowsVersionCodeFor(int platform, int major, int minor, std::string_view csd)
{
    if (platform == kPlatformWin32Windows) {
        if (major != 4)
            return -1;
        switch (minor) {
        case 0:
            return 0;
        case 10:
            // Windows 98 SE is told apart by an "A" as the second character of the service-pack
            // text, e.g. " A" gives 2.
            return csd.size() >= 2 && csd[1] == 'A' ? 2 : 1;
        case 90:
            return 3;
        default:
            return -1;
        }
    }
    if (platform == kPlatformWin32NT) {
        if (major <= 4)
            return 4;
        if (major == 5 && minor == 0)
            return 5;
        if (major == 5 && minor == 1)
            return 6;
        if (major == 6 && minor == 0)
            return 7;
    }
    return -1;
}

} // namespace vantor
