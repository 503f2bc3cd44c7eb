#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Symbol names for the addresses of an ended process, free of Qt: the module
// files are loaded into DbgHelp at the bases the crashed process had.
namespace vantor::win::crash {

struct TModuleSpan
{
    std::string Path; // UTF-8, as the report holds it
    uint64_t Start = 0;
    uint64_t End = 0;
};

struct TFrameName
{
    uint64_t Address = 0;
    std::string Symbol; // empty when unknown
    std::string Module; // file name
    uint64_t Offset = 0;
    std::string Source; // "file:line" when known
};

// The module lines ("start-end perms offset dev inode path") of a report.
std::vector<TModuleSpan> ParseModuleMap(const std::string& maps);
// Every frame after the first is a return address: its call is looked up one
// byte earlier.
std::vector<TFrameName> ResolveAddresses(const std::vector<uint64_t>& addresses,
                                         const std::vector<TModuleSpan>& modules);

} // namespace vantor::win::crash
