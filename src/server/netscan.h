#pragma once

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace vantor {

class IMessageBox;

// One entry of the network tree (a network, domain, workgroup or computer), in
// the form of the Windows network enumeration. Texts are 8-bit (code page 1252).
struct TNetEntry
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

constexpr unsigned long kResourceTypeAny = 0;
constexpr unsigned long kResourceDisplayTypeServer = 2;
constexpr unsigned long kResourceDisplayTypeDomain = 1;

// The computers of the local network, as a tree of containers.
class INetworkList
{
public:
    virtual ~INetworkList() = default;
    // The first batch of entries directly below `container` (nullptr: the whole
    // network). False when the container cannot be opened or read.
    virtual bool Open(const TNetEntry* container, std::vector<TNetEntry>& entries) = 0;
};

// The platform's list: WNet enumeration on Windows; on Linux the computers that
// announce themselves by DNS-SD when the Avahi daemon runs, else nothing.
std::unique_ptr<INetworkList> CreateNetworkList();

// Appends the computer names below `container` to `list`, walking every
// container that is not a computer; a leading "\\" is dropped.
void EnumeraRete(INetworkList& network, const TNetEntry* container, QStringList& list);

// Fills `list` with the computer names of the network. Unless `Silenzioso`, it
// clears the list first and shows the scan window and the busy cursor meanwhile.
void ScansioneRete(INetworkList& network, IMessageBox& box, QStringList& list, bool Silenzioso,
                   QWidget* parent = nullptr);

} // namespace vantor

namespace vantor {

// Computer names in the parsable output of `avahi-browse -tpk _workstation._tcp`:
// the service name of every "+" line without its " [MAC]" suffix, decimal
// escapes (\032) undone, each name once, in order of first appearance.
QStringList ParseAvahiBrowse(const QByteArray& output);

} // namespace vantor
