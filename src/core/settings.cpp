/*
 * Loads and saves the station settings from an INI file in the settings folder, creating the
 * folder and making it private on every lookup of the file name. Saving writes the file first and
 * throws on failure, then records the autorun choice as the Run value and passes it to the
 * platform's autostart hook. Loading hands the stored language to the selector set through
 * SetLanguageSelector.
 */
#include "core/settings.h"

#include "core/helpers.h"
#include "core/inifile.h"
#include "core/registry.h"
#include "core/settings_platform.h"

#include <QCoreApplication>
#include <QDir>

#include <stdexcept>

namespace vantor {

namespace {
const QString kSection = QStringLiteral("Misc");

std::function<void(const QString&)>& LanguageSelector()
{
    // A function-local static exists whenever SetLanguageSelector or Load first runs, whatever the
    // order of static initialization.
    static std::function<void(const QString&)> selector;
    return selector;
}
} // namespace

void SetLanguageSelector(std::function<void(const QString& code)> selector)
{
    LanguageSelector() = std::move(selector);
}

QString SettingsFolder()
{
    const QString folder = ProductAppDataFolder() + QStringLiteral("/Vantor Coins");
    // The parents are created too: on a fresh account nothing else creates them.
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw std::runtime_error("Cannot create folder " + QDir::toNativeSeparators(folder).toStdString());
    // Holds the settings and the coin journal.
    MakePrivateFolder(folder);
    return folder;
}

QString SettingsFileName()
{
    return SettingsFolder() + QStringLiteral("/VantorCoins.ini");
}

TGettConfig::TGettConfig(IRegistry& registry) : FRegistry(registry)
{
    Load();
}

void TGettConfig::Load()
{
    const TIniFile ini(SettingsFileName());
    Server = ini.ReadString(kSection, QStringLiteral("Server"), QString());
    // Defaults apply for missing keys: COM port 3, autorun on and language "ita".
    ComPort = ini.ReadInteger(kSection, QStringLiteral("ComPort"), 3);
    Autorun = ini.ReadBool(kSection, QStringLiteral("Autorun"), true);
    const QString language = ini.ReadString(kSection, QStringLiteral("Language"), QStringLiteral("ita"));
    // With no selector set, the language is read and dropped.
    if (const auto& select = LanguageSelector())
        select(language);
}

void TGettConfig::Save()
{
    TIniFile ini(SettingsFileName());
    // Stored too, or the next Load would switch autorun back on from the missing key.
    const bool written = ini.WriteString(kSection, QStringLiteral("Server"), Server) &&
                         ini.WriteInteger(kSection, QStringLiteral("ComPort"), ComPort) &&
                         ini.WriteInteger(kSection, QStringLiteral("Autorun"), Autorun ? 1 : 0);
    // The writes stop at the first failure, because the && chain skips the rest.
    if (!written)
        throw std::runtime_error("Cannot write the settings to " +
                                 QDir::toNativeSeparators(ini.FileName()).toStdString());

    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // When autorun is off, the Run value is kept but emptied. When it is on, the value holds the
    // quoted program path, so a path with spaces starts as one command. The result of this write
    // is not checked.
    FRegistry.RegWriteString(RegHive::CurrentUser, kRunKey, kRunValueName,
                             Autorun ? QLatin1Char('"') + program + QLatin1Char('"') : QString());
    detail::RegisterAutostart(Autorun, QCoreApplication::applicationFilePath());
}

} // namespace vantor
