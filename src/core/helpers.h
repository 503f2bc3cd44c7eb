#pragma once

#include "core/versioncode.h"

#include <QString>
#include <QStringList>

#include <string_view>

class QWidget;

namespace vantor {

// Data folders. Paths use "/" and never end in a separator; none of these
// creates anything. On Linux the shell folders map to XDG locations.
// Every all-users data folder in search order (on Linux XDG_DATA_DIRS, on
// Windows the one shell folder); never empty.
QStringList CommonAppDataFolders();
// The first of CommonAppDataFolders that holds the product folder, else the first.
QString CommonAppDataFolder();
QString AppDataFolder();
QString LocalAppDataFolder();
QString CompanyCommonFolder();    // CommonAppDataFolder + "/Zavorin"
QString CompanyAppDataFolder();   // AppDataFolder + "/Zavorin"
QString CompanyLocalFolder();     // LocalAppDataFolder + "/Zavorin"
QString CompanyDocumentsFolder(); // the user's documents folder + "/Zavorin"
QString ProductCommonFolder();    // CompanyCommonFolder + "/Zavorin Vantor"
QString ProductAppDataFolder();   // CompanyAppDataFolder + "/Zavorin Vantor"
// The places ProductCommonFolder is looked for, in search order.
QStringList ProductCommonFolders();

// Replaces every occurrence of `word` in `text` (ASCII case ignored) by
// `replacement`, left to right; inserted text is not searched again.
void ReplaceText(const QString& word, const QString& replacement, QString& text);
// The part of a trimmed text between its first "(" and its first ")".
QString TextInParentheses(const QString& text);
// The part after the last "/" or "\"; the text itself when it has neither.
QString FileNameFromUrl(const QString& url);
// "Setup401.exe" -> "4.01", "Setup400.exe" -> "4.0".
QString VersionFromFileName(const QString& fileName);
// 401 -> "4.01", 400 -> "4.0", 1000 -> "10.0"; the separator is always ".".
QString VersionText(int version);

// The station's version in hundredths.
constexpr int ProgramVersion = 401;
QString ProgramVersionText();

// Fixed point with thousands separators and two decimals, in the default locale.
QString FormatMoney(double amount);
// The currency symbol of the default locale.
QString CurrencySymbol();

// The station's computer name (at most 15 characters).
QString GetLocalComputerName();
// First IPv4 address of a host in dotted form; empty on any failure.
QString HostToIP(const QString& host);
// Host name of a dotted IPv4 address; empty on any failure.
QString IPToHost(const QString& ip);
// The station's address for the server: its first IPv4 address that is not a
// loopback address (the computer name may resolve to 127.x through the hosts
// file); empty when it has none.
QString StationIPv4Address();

// Whether the machine has a network connection of any kind.
bool IsInternetConnected();

// The code of the running Windows; -1 on any other system.
int WindowsVersionCode();

// Focus colour of text edits (combo boxes count as text edits).
// HighlightEdit skips password edits, HighlightAnyEdit does not.
void HighlightEdit(QWidget* control);
void HighlightAnyEdit(QWidget* control);
void UnhighlightEdit(QWidget* control);

// What the station writes is private to its user: the settings can hold the
// card access code, the journal customer numbers and amounts. Gives a file
// mode 0600 and a folder 0700 (on Windows only the read-only flag exists, and
// it is left clear). False when the mode cannot be set.
bool MakePrivateFile(const QString& path);
bool MakePrivateFolder(const QString& path);

// Creates the per-user company folders at start, private to the user. Throws std::runtime_error
// naming the folder that cannot be created.
void CreateDataFolders();

} // namespace vantor
