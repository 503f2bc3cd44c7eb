/*
 * Builds the station's data folder paths from the platform folder lists and fixed company and
 * product names. It also formats text, versions and money, tints focused edits, sets file modes
 * and finds the station's IPv4 address. The folder functions nest: a product folder sits inside a
 * company folder, which sits inside the common, app-data, local or documents folder.
 * CreateDataFolders creates the per-user company folders and limits them to the owner, throwing on
 * the first folder it cannot create.
 */
#include "core/helpers.h"

#include "core/ansi.h"
#include "core/helpers_platform.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkInterface>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cmath>
#include <stdexcept>

namespace vantor {

namespace {

const QString kCompany = QStringLiteral("Zavorin");
const QString kProduct = QStringLiteral("Zavorin Vantor");

QString Join(const QString& base, const QString& leaf)
{
    return base + QLatin1Char('/') + leaf;
}

// Text edits of every kind; combo boxes count, as the station's lists are combo edits.
bool IsTextEdit(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

bool IsPasswordEdit(const QWidget* w)
{
    const auto* edit = qobject_cast<const QLineEdit*>(w);
    // Any echo mode other than Normal, NoEcho included, counts as a password field.
    return edit && edit->echoMode() != QLineEdit::Normal;
}

void SetBackground(QWidget* w, const QColor& base, const QColor& button)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, base);
    // A drop-down list that cannot be typed into paints with the button colour.
    if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && !combo->isEditable())
        p.setColor(QPalette::Button, button);
    w->setPalette(p);
}

// Used for both base and button colour, so a read-only combo box is tinted as well.
const QColor kFocusColour(0xFF, 0xFF, 0xCC);

// A null or non-text widget is left alone, and a password edit is tinted only when passwordsToo is
// set.
void Highlight(QWidget* control, bool passwordsToo)
{
    if (!control || !IsTextEdit(control))
        return;
    if (!passwordsToo && IsPasswordEdit(control))
        return;
    SetBackground(control, kFocusColour, kFocusColour);
}

} // namespace

QString CommonAppDataFolder()
{
    // A package puts its data under /usr/share, which is seldom the first
    // folder: the one that holds the product folder wins.
    const QStringList folders = CommonAppDataFolders();
    for (const QString& folder : folders) {
        if (QFileInfo(Join(Join(folder, kCompany), kProduct)).isDir())
            return folder;
    }
    // With no product folder anywhere, the first listed folder is used; an empty list gives an
    // empty string.
    return folders.value(0);
}

QStringList ProductCommonFolders()
{
    QStringList folders;
    for (const QString& folder : CommonAppDataFolders())
        folders.append(Join(Join(folder, kCompany), kProduct));
    return folders;
}

QString CompanyCommonFolder()
{
    return Join(CommonAppDataFolder(), kCompany);
}

QString CompanyAppDataFolder()
{
    return Join(AppDataFolder(), kCompany);
}

QString CompanyLocalFolder()
{
    return Join(LocalAppDataFolder(), kCompany);
}

QString CompanyDocumentsFolder()
{
    return Join(detail::DocumentsFolder(), kCompany);
}

QString ProductCommonFolder()
{
    return Join(CompanyCommonFolder(), kProduct);
}

QString ProductAppDataFolder()
{
    return Join(CompanyAppDataFolder(), kProduct);
}

void ReplaceText(const QString& word, const QString& replacement, QString& text)
{
    // An empty word, or a replacement equal to it in ASCII case, leaves the text untouched.
    if (AsciiUpper(word) == AsciiUpper(replacement) || word.isEmpty())
        return;
    const QString upperWord = AsciiUpper(word);
    qsizetype from = 0;
    for (;;) {
        // The text is upper-cased again on each pass because replacements change it. The search
        // resumes after the inserted replacement, so a replacement containing the word is not
        // matched again: "ab ab" with word "ab" and replacement "xAB" gives "xAB xAB".
        const qsizetype at = AsciiUpper(text).indexOf(upperWord, from);
        if (at < 0)
            break;
        text.replace(at, word.size(), replacement);
        from = at + replacement.size();
    }
}

QString TextInParentheses(const QString& text)
{
    const QString t = TrimText(text);
    // For "f(ab)" a is 2 and b is 5, so count is 2 and mid(2, 2) yields "ab". With both brackets
    // missing the trimmed text comes back; a ')' before the '(' gives an empty string.
    const qsizetype a = t.indexOf(QLatin1Char('(')) + 1; // 1-based, 0 when absent
    const qsizetype b = t.indexOf(QLatin1Char(')')) + 1;
    if (a + b < 2)
        return t;
    const qsizetype count = b - a - 1;
    if (count <= 0)
        return QString();
    return t.mid(a, count); // the characters after 1-based position a
}

QString FileNameFromUrl(const QString& url)
{
    // Whichever separator comes last, slash or backslash, is used; with neither, the whole string
    // is returned.
    const qsizetype slash = std::max(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? url : url.mid(slash + 1);
}

QString VersionFromFileName(const QString& fileName)
{
    // Takes the three characters before the first dot, or the first three with no dot. "x100.zip"
    // gives "100", then "1.00", then "1.0" once the extra zero is cut.
    const qsizetype p = fileName.indexOf(QLatin1Char('.')) + 1; // 1-based, 0 when absent
    const qsizetype start = std::max<qsizetype>(p - 3, 1);
    QString v = fileName.mid(start - 1, 3);
    v.insert(std::min<qsizetype>(1, v.size()), QLatin1Char('.'));
    if (v.contains(QStringLiteral("00")) && v.size() >= 4)
        v.remove(3, 1);
    return v;
}

QString VersionText(int version)
{
    // 100 gives "1.00", trimmed to "1.0"; 105 stays "1.05".
    QString v = QString::asprintf("%.2f", version / 100.0);
    if (v.contains(QStringLiteral("00")) && v.size() >= 4)
        v.remove(3, 1);
    return v;
}

QString ProgramVersionText()
{
    return VersionText(ProgramVersion);
}

QString FormatMoney(double amount)
{
    // Fifteen significant digits first, as the station's number format keeps, then two decimals.
    double rounded = QString::number(amount, 'g', 15).toDouble();
    if (std::abs(rounded) < 0.005)
        rounded = 0.0; // no "-0,00"
    return QLocale().toString(rounded, 'f', 2);
}

QString CurrencySymbol()
{
    return QLocale().currencySymbol();
}

void HighlightEdit(QWidget* control)
{
    Highlight(control, false);
}

void HighlightAnyEdit(QWidget* control)
{
    Highlight(control, true);
}

void UnhighlightEdit(QWidget* control)
{
    if (!control || !IsTextEdit(control))
        return;
    // The application palette for this widget's class restores the colours that Highlight
    // replaced.
    const QPalette normal = QApplication::palette(control);
    SetBackground(control, normal.color(QPalette::Base), normal.color(QPalette::Button));
}

namespace {

// Changes the mode only when the nine mode bits differ, and returns whether the path now has it. A
// missing path returns false.
bool SetModeIfNeeded(const QString& path, QFileDevice::Permissions mode)
{
    const QFileDevice::Permissions all =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The "user" bits mirror the owner's: only the nine mode bits count.
    if ((info.permissions() & all) == mode)
        return true;
    return QFile::setPermissions(path, mode);
}

} // namespace

bool MakePrivateFile(const QString& path)
{
    // Read and write for the owner only.
    return SetModeIfNeeded(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool MakePrivateFolder(const QString& path)
{
    // The owner also needs the execute bit to enter the folder.
    return SetModeIfNeeded(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void CreateDataFolders()
{
    // Builds run from the maker's own tree create nothing.
    if (AsciiUpper(QCoreApplication::applicationFilePath()).contains(QStringLiteral("ZAVAREDOZAZU")))
        return;
    for (const QString& folder : {CompanyAppDataFolder(), CompanyLocalFolder(), CompanyDocumentsFolder()}) {
        // mkpath: on Linux the XDG parents may be missing on a fresh account.
        if (!QDir(folder).exists() && !QDir().mkpath(folder))
            throw std::runtime_error("Cannot create folder " +
                                     QDir::toNativeSeparators(folder).toStdString());
        // The result is not checked, so a folder that exists but cannot be restricted does not
        // stop start-up.
        MakePrivateFolder(folder);
    }
}

QString StationIPv4Address()
{
    const auto usable = [](const QHostAddress& a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isNull();
    };
    // The address that the computer name resolves to comes first. When it is empty, IPv6, loopback
    // or null, the interfaces that are up and not loopback are scanned in the order the system
    // lists them. The first IPv4 address found wins; none gives an empty string.
    const QString named = HostToIP(GetLocalComputerName());
    if (!named.isEmpty() && usable(QHostAddress(named)))
        return named;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        if (!i.flags().testFlag(QNetworkInterface::IsUp) || i.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : i.addressEntries()) {
            if (usable(entry.ip()))
                return entry.ip().toString();
        }
    }
    return QString();
}

} // namespace vantor
