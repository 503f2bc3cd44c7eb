#pragma once

#include "update/updateservices.h"

#include <QString>

class QWidget;

namespace vantor {

class IMessageBox;

// The program name sent to the update service.
inline const QString kUpdateProgramName = QStringLiteral("VantorCoins");

// The version text of a setup file's name ("Setup402.exe" -> "4.02"), or
// empty when the three characters before the extension are not digits: such
// a name offers nothing.
QString SetupVersionFromFileName(const QString& fileName);

// Whether the setup file at `url` is newer than `version` (in hundredths):
// the version texts compared character by character.
bool IsNewerSetup(const QString& url, int version);

// One call of the update service at `settings`. True when the service
// answered without an error text; then `updateAvailable` tells whether the
// answered file is newer and `url` is its address. A service error text is
// shown in `box` unless `silent`; any other failure (no connection, HTTP
// error, SOAP Fault, malformed answer, no answer within the bound) shows
// nothing. The busy cursor is restored on every path.
bool QueryUpdateUrl(bool silent, const QString& programName, int version, bool& updateAvailable, QString& url,
                    const TUpdateSettings& settings, const TUpdateServices& services, IMessageBox& box);

// The whole check at start: when the machine has a connection and the
// service offers a newer setup file, asks whether to download it and runs
// the download window. True when the file was downloaded and the station is
// to end.
bool Check4Update(const TUpdateSettings& settings, const TUpdateServices& services, IMessageBox& box,
                  QWidget* parent = nullptr);

} // namespace vantor
