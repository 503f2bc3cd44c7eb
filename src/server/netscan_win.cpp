/*
 * Gives Windows its platform network list: each Open copies the container into the form of the
 * WNet wrapper, lets it enumerate one batch, and moves the entries found back into TNetEntry
 * values appended to the caller's vector.
 */
#include "server/netscan.h"

#include "server/netscan_core_win.h"

namespace vantor {

namespace {

class TWNetNetworkList final : public INetworkList
{
public:
    bool Open(const TNetEntry* container, std::vector<TNetEntry>& entries) override
    {
        win::NetResource parent;
        if (container) {
            parent.Scope = container->Scope;
            parent.Type = container->Type;
            parent.DisplayType = container->DisplayType;
            parent.Usage = container->Usage;
            parent.LocalName = container->LocalName;
            parent.RemoteName = container->RemoteName;
            parent.Comment = container->Comment;
            parent.Provider = container->Provider;
        }
        std::vector<win::NetResource> found;
        // Entries go after those already in the vector; when the wrapper fails it finds nothing,
        // and its false is passed on.
        const bool ok = FEnumerator.Open(container ? &parent : nullptr, found);
        for (win::NetResource& item : found) {
            TNetEntry entry;
            entry.Scope = item.Scope;
            entry.Type = item.Type;
            entry.DisplayType = item.DisplayType;
            entry.Usage = item.Usage;
            entry.LocalName = std::move(item.LocalName);
            entry.RemoteName = std::move(item.RemoteName);
            entry.Comment = std::move(item.Comment);
            entry.Provider = std::move(item.Provider);
            entries.push_back(std::move(entry));
        }
        return ok;
    }

private:
    // Loads mpr.dll once per list and frees it when the list is destroyed.
    win::WNetEnumerator FEnumerator;
};

} // namespace

std::unique_ptr<INetworkList> CreateNetworkList()
{
    return std::make_unique<TWNetNetworkList>();
}

} // namespace vantor
