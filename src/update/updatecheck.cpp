/*
 * Checks at start whether the update service offers a newer setup file and, if the user agrees,
 * runs the download. ReadUpdateSettings fills a TUpdateSettings from the settings file, and
 * Endpoint turns it into the service address. QueryUpdateUrl makes one SOAP call under a busy
 * cursor and turns every thrown failure into a false return. IsNewerSetup compares the offered
 * file's version text with the running one. Check4Update chains these steps: host gate, connection
 * gate, a silent query, the user's answer, then the download window.
 */
#include "update/updatecheck.h"

#include "core/busycursor.h"
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"
#include "update/downloadwindow.h"
#include "update/usersservices.h"

#include <QLoggingCategory>
#include <QUrl>

#include <exception>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "vantor.update")

const QString kSection = QStringLiteral("Update");
constexpr int kTextNewVersion = 63;
constexpr int kTextDownloadIt = 64;

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString TUpdateSettings::Endpoint() const
{
    QUrl url;
    url.setScheme(Scheme.toLower());
    url.setHost(Host);
    if (Port > 0)
        url.setPort(Port);
    url.setPath(Path.startsWith(QLatin1Char('/')) ? Path : QLatin1Char('/') + Path);
    return url.toString();
}

TUpdateSettings ReadUpdateSettings(const QString& iniFileName)
{
    const TIniFile ini(iniFileName);
    TUpdateSettings s;
    s.Scheme = ini.ReadString(kSection, QStringLiteral("Scheme"), s.Scheme);
    s.Host = ini.ReadString(kSection, QStringLiteral("Host"), s.Host);
    s.Port = ini.ReadInteger(kSection, QStringLiteral("Port"), s.Port);
    s.Path = ini.ReadString(kSection, QStringLiteral("Path"), s.Path);
    s.Namespace = ini.ReadString(kSection, QStringLiteral("Namespace"), s.Namespace);
    return s;
}

QString SetupVersionFromFileName(const QString& fileName)
{
    // The same three characters that VersionFromFileName reads.
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    // indexOf finds the first dot, and -1 (no dot) also fails here. For "Setup402.exe" the dot is
    // at 8, so indices 5 to 7 ("402") are checked.
    if (dot < 3)
        return {};
    for (qsizetype i = dot - 3; i < dot; ++i) {
        if (!IsAsciiDigit(fileName.at(i)))
            return {};
    }
    return VersionFromFileName(fileName);
}

bool IsNewerSetup(const QString& url, int version)
{
    // An empty offered text, from a name without three digits, never counts as newer.
    const QString offered = SetupVersionFromFileName(FileNameFromUrl(url));
    // QString's < compares UTF-16 code units: character by character, and a
    // proper beginning sorts first.
    return !offered.isEmpty() && VersionText(version) < offered;
}

bool QueryUpdateUrl(bool silent, const QString& programName, int version, bool& updateAvailable, QString& url,
                    const TUpdateSettings& settings, const TUpdateServices& services, IMessageBox& box)
{
    // Both outputs are cleared first, so every false return leaves `url` empty and
    // `updateAvailable` false.
    url.clear();
    updateAvailable = false;
    QString errorText;
    {
        // The busy cursor lives only in this block, so it is restored before any message box
        // below. On the early return from the catch, its destructor still runs.
        const TBusyCursor busy;
        try {
            const auto service = CreateUsersServicesProxy(false, settings.Endpoint(), settings.Namespace,
                                                          services.CheckTimeoutMs);
            // Only the whole part of the version is sent: 402 becomes 4.
            errorText = service->UrlUpdateFile(programName, version / 100, url);
        } catch (const std::exception& e) {
            qCInfo(lcUpdate) << "update check:" << e.what();
            // Keeps the rule that a false return leaves `url` empty.
            url.clear();
            return false;
        }
    }
    if (!errorText.isEmpty()) {
        qCInfo(lcUpdate) << "update check: the service answered" << errorText;
        url.clear();
        // With `silent`, a service error text is only logged.
        if (!silent)
            box.Plain(errorText);
        return false;
    }
    updateAvailable = IsNewerSetup(url, version);
    return true;
}

bool Check4Update(const TUpdateSettings& settings, const TUpdateServices& services, IMessageBox& box,
                  QWidget* parent)
{
    // An empty host, the default, turns the check off before any network use.
    if (settings.Host.isEmpty())
        return false;
    // The injected gate takes precedence; without one, the station's own test is used.
    const bool connected =
        services.IsInternetConnected ? services.IsInternetConnected() : IsInternetConnected();
    if (!connected)
        return false;
    bool updateAvailable = false;
    QString url;
    // The query is silent, so a service error never interrupts the start.
    if (!QueryUpdateUrl(true, kUpdateProgramName, ProgramVersion, updateAvailable, url, settings, services,
                        box) ||
        !updateAvailable)
        return false;
    const QString question = GetText(kTextNewVersion) + QLatin1Char(' ') +
                             VersionFromFileName(FileNameFromUrl(url)) + QLatin1Char(' ') +
                             GetText(kTextDownloadIt);
    if (!box.InformationQuestion(question))
        return false;
    // Aggiorna returns only once the download has ended, so the window can live on the stack.
    // Completato tells whether the file arrived.
    TfrmDownloadSoftware window(box, services, parent);
    window.FUrl = url;
    window.show();
    window.Aggiorna();
    return window.Completato();
}

} // namespace vantor
