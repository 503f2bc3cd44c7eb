#pragma once

#include <QStringList>

#include <functional>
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

// Names the station can connect to, from the parsable output of
// `avahi-browse -tpkr _workstation._tcp`: one per service (its name without
// the " [MAC]" suffix, decimal escapes such as \032 undone), in order of first
// appearance. A service resolved over IPv4 ("=" line) gives its host name when
// `resolve` (default HostToIP) finds an address for it, else its address; one
// only announced ("+" line) gives its name with the domain ("pc07.local").
QStringList ParseAvahiBrowse(const QByteArray& output,
                             const std::function<QString(const QString& host)>& resolve = {});

} // namespace vantor
