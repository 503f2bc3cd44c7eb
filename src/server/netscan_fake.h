#pragma once

#include "server/netscan.h"

#include <map>
#include <string>
#include <vector>

namespace vantor {

// A scripted network tree for tests: the entries below each container, keyed by
// the container's remote name ("" for the whole network).
class FakeNetworkList final : public INetworkList
{
public:
    bool Open(const TNetEntry* container, std::vector<TNetEntry>& entries) override
    {
        const std::string key = container ? container->RemoteName : std::string();
        opened.push_back(key);
        const auto it = tree.find(key);
        if (it == tree.end())
            return false;
        entries = it->second;
        return true;
    }

    static TNetEntry Computer(const std::string& name)
    {
        TNetEntry e;
        e.RemoteName = name;
        e.DisplayType = kResourceDisplayTypeServer;
        e.Type = kResourceTypeAny;
        return e;
    }
    static TNetEntry Container(const std::string& name,
                               unsigned long displayType = kResourceDisplayTypeDomain)
    {
        TNetEntry e;
        e.RemoteName = name;
        e.DisplayType = displayType;
        return e;
    }

    std::map<std::string, std::vector<TNetEntry>> tree;
    std::vector<std::string> opened;
};

} // namespace vantor
