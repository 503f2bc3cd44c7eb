#pragma once

#include <string>
#include <vector>

namespace vantor::win {

// One NETRESOURCEA of the Windows network enumeration, 8-bit texts.
struct NetResource
{
    unsigned long Scope = 0;
    unsigned long Type = 0;
    unsigned long DisplayType = 0;
    unsigned long Usage = 0;
    std::string LocalName;
    std::string RemoteName;
    std::string Comment;
    std::string Provider;
};

// WNet enumeration through mpr.dll, loaded at run time.
class WNetEnumerator
{
public:
    WNetEnumerator();
    ~WNetEnumerator();
    WNetEnumerator(const WNetEnumerator&) = delete;
    WNetEnumerator& operator=(const WNetEnumerator&) = delete;

    // Whether mpr.dll and its three functions were found.
    bool Available() const;
    // The first batch (8032 bytes) of entries below `container` (nullptr: the
    // whole network). False when the container cannot be opened or read.
    bool Open(const NetResource* container, std::vector<NetResource>& entries);

private:
    void* module_ = nullptr;
    void* open_ = nullptr;
    void* enum_ = nullptr;
    void* close_ = nullptr;
};

} // namespace vantor::win
