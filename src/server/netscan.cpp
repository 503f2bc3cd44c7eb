#include "server/netscan.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/wait.h"
#include "server/netscandialog.h"

#include <QApplication>
#include <QCursor>

#include <cctype>

namespace vantor {

namespace {

// Networks nest domains and domains computers; a provider that reports a
// container inside itself must not make the walk endless.
constexpr int kMaxDepth = 16;

void Enumerate(INetworkList& network, const TNetEntry* container, QStringList& list, int depth)
{
    if (depth > kMaxDepth)
        return;
    std::vector<TNetEntry> entries;
    if (!network.Open(container, entries))
        return;
    for (const TNetEntry& entry : entries) {
        QString name = FromAnsi(QByteArray::fromStdString(entry.RemoteName));
        if (name.startsWith(QLatin1String("\\\\")))
            name.remove(0, 2);
        if (entry.DisplayType == kResourceDisplayTypeServer && entry.Type == kResourceTypeAny)
            list.append(name);
        if (entry.DisplayType != kResourceDisplayTypeServer)
            Enumerate(network, &entry, list, depth + 1);
    }
}

} // namespace

void EnumeraRete(INetworkList& network, const TNetEntry* container, QStringList& list)
{
    Enumerate(network, container, list, 0);
}

void ScansioneRete(INetworkList& network, IMessageBox& box, QStringList& list, bool Silenzioso,
                   QWidget* parent)
{
    if (Silenzioso) {
        EnumeraRete(network, nullptr, list);
        return;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    {
        TfrmEsploraRete dialog(box, parent);
        dialog.show();
        ProcessMessages();
        list.clear();
        EnumeraRete(network, nullptr, list);
    }
    QApplication::restoreOverrideCursor();
}

} // namespace vantor

namespace vantor {

namespace {

QByteArray Unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out.append(static_cast<char>(field.mid(i + 1, 3).toInt()));
            i += 3;
        } else if (c == '\\' && i + 1 < field.size()) {
            out.append(field[++i]);
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QStringList ParseAvahiBrowse(const QByteArray& output, const std::function<QString(const QString&)>& resolve)
{
    QStringList services; // service names, in order of first appearance
    QStringList names;    // what the station connects to, one per service
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(';');
        const bool added = fields.size() >= 6 && fields[0] == "+";
        const bool resolved = fields.size() >= 8 && fields[0] == "=";
        if (!added && !resolved)
            continue;
        QString service = QString::fromUtf8(Unescape(fields[3]));
        const qsizetype mac = service.lastIndexOf(QLatin1String(" ["));
        if (mac > 0 && service.endsWith(u']'))
            service.truncate(mac);
        service = service.trimmed();
        if (service.isEmpty())
            continue;
        qsizetype index = -1;
        for (qsizetype i = 0; i < services.size() && index < 0; ++i)
            if (services[i].compare(service, Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0) {
            // A workstation is announced under its host name: with the domain
            // ("pc07.local") it is a name the resolver can look up.
            const QString domain = QString::fromUtf8(Unescape(fields[5])).trimmed();
            services.append(service);
            names.append(domain.isEmpty() ? service : service + u'.' + domain);
            index = services.size() - 1;
        }
        if (!resolved || fields[2] != "IPv4")
            continue;
        // The daemon resolved it: its host name when this computer can look it
        // up too, else the address it announced.
        const QString host = QString::fromUtf8(Unescape(fields[6])).trimmed();
        const QString address = QString::fromLatin1(fields[7]).trimmed();
        if (!host.isEmpty() && !(resolve ? resolve(host) : HostToIP(host)).isEmpty())
            names[index] = host;
        else if (!address.isEmpty())
            names[index] = address;
    }
    return names;
}

} // namespace vantor
