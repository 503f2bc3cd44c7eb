#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vantor {

// Where the maker's update service is: section "Update" of the station's
// settings file. An empty host, the default, means no update check.
struct TUpdateSettings
{
    QString Scheme = QStringLiteral("http");
    QString Host;
    // 0: the scheme's own port.
    int Port = 0;
    QString Path = QStringLiteral("/UsersServices/UsersServices.asmx");
    // The target namespace of the service's messages.
    QString Namespace = QStringLiteral("http://tempuri.org/");

    // The endpoint's address ("http://host:port/path").
    QString Endpoint() const;
};

// Reads section "Update" of `iniFileName`; missing keys keep the defaults.
TUpdateSettings ReadUpdateSettings(const QString& iniFileName);

// What the update check and the download use from outside; an empty member
// takes the station's own.
struct TUpdateServices
{
    // Whether the machine has a network connection (IsInternetConnected).
    std::function<bool()> IsInternetConnected;
    // The save dialog: the chosen file for `proposedName` in `folder`, or
    // empty when the user cancels. The default dialog asks before it replaces
    // an existing file.
    std::function<QString(const QString& folder, const QString& proposedName, QWidget* parent)> ChooseFile;
    // Bound of the whole service call; the start waits no longer than this.
    int CheckTimeoutMs = 10000;
    // A download that receives nothing for this long is given up.
    int InactivityTimeoutMs = 30000;
};

} // namespace vantor
