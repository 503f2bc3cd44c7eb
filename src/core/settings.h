#pragma once

#include <QString>

#include <functional>

namespace vantor {

class IRegistry;

// The station's settings, kept in section "Misc" of SettingsFileName().
// "Language" is read and handed to the text table, not kept here.
// What a settings load does with the stored language code ("ita", "eng", ...):
// the text table hands down the selection of the station language. Without it
// the code is only read.
void SetLanguageSelector(std::function<void(const QString& code)> selector);

class TGettConfig
{
public:
    // Loads the settings at once.
    explicit TGettConfig(IRegistry& registry);

    QString Server;
    bool Autorun = true;
    int ComPort = 3;

    // Reads the file (defaults for what is missing) and selects the station language.
    void Load();
    // Writes Server, ComPort and Autorun, and the autorun registration. Throws
    // std::runtime_error naming the file when it cannot be written (a server
    // name with a line break is refused rather than written as extra lines).
    void Save();

private:
    IRegistry& FRegistry;
};

// ProductAppDataFolder + "/Vantor Coins", created with its parents when missing.
// Throws std::runtime_error naming the folder when it cannot be created.
QString SettingsFolder();
// SettingsFolder + "/VantorCoins.ini" (so it creates the folder too).
QString SettingsFileName();

// The registry key and value name of the autorun registration.
inline const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run\\");
inline const QString kRunValueName = QStringLiteral("VantorCoins");

} // namespace vantor
