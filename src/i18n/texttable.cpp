/*
 * Keeps two text sets, the station's and the user's. Each holds a language number, six text tables
 * indexed by language and a list of component entries, loaded from "language.txt" or
 * "userlanguage.txt" in the product's common folder. LoadLanguageFile ignores lines up to
 * "[components]". After it, "name.code=value" lines in the set's language become entries, and
 * after "[sourcestrings]" the "number.code text" lines fill the table of that code. Lookups use
 * the set's language and fall back to English. Static initialisation hands the station-language
 * setter and the box captions to lower layers.
 */
#include "i18n/texttable.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/settings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vantor {

namespace {

// The index is the language number (0 Italian, 1 English); the message box table below follows the
// same order.
const std::array<const char*, kLanguageCount> kCodes = {"ita", "eng", "fre", "spa", "ger", "por"};

struct TextSet
{
    int Language = 0;
    TSourceString Texts;
    TComponentString Components;
    // False until a load has made the six tables (the load makes them before it opens the file).
    bool TablesMade = false;
};

TextSet& Station()
{
    static TextSet set;
    return set;
}

TextSet& User()
{
    static TextSet set;
    return set;
}

QString& EmptyView()
{
    // SetLanguage and SetUserLanguage both overwrite this, so the last one to load wins.
    static QString text = QStringLiteral("<No data to display>"); // the grid library's default
    return text;
}

int ValidLanguage(int language)
{
    return language >= 0 && language < kLanguageCount ? language : 0;
}

// A negative number gives an empty string. An empty or missing text in the set's language falls
// back to English, and past English's end to empty: number 5 with an empty French text and English
// "Save" gives "Save".
QString Lookup(const TSourceString& texts, int language, int number)
{
    if (number < 0)
        return QString();
    const QStringList& own = texts[ValidLanguage(language)];
    if (number < own.size() && !own[number].isEmpty())
        return own[number];
    const QStringList& english = texts[1];
    if (number < english.size())
        return english[number];
    return QString();
}

// A decimal integer with an optional sign, nothing else around it.
bool ParseNumber(const QString& text, int& value)
{
    // An empty text or a lone sign fails; "-7" gives -7.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    int v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0'); // at most four characters reach here
    }
    value = negative ? -v : v;
    return true;
}

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

QString LanguageCode(int language)
{
    return QString::fromLatin1(kCodes[ValidLanguage(language)]);
}

int LanguageIndex(const QString& code)
{
    for (int i = 0; i < kLanguageCount; ++i) {
        // An unknown code gives 0, so the texts of an unknown code go into the Italian table.
        if (SameText(code, QString::fromLatin1(kCodes[i])))
            return i;
    }
    return 0;
}

void LoadLanguageFile(int language, const QString& fileName, TSourceString& texts,
                      TComponentString& components)
{
    // The outputs are cleared first, so a load that throws leaves them empty.
    components.clear();
    for (QStringList& table : texts)
        table.clear();
    language = ValidLanguage(language);

    const QString folder = ProductCommonFolder();
    const QString path = folder + u'/' + fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file is reported differently from one that exists but cannot be opened.
        if (!QFileInfo::exists(path)) {
            // The folder is the first of several that hold the product folder
            // (or just the first): name them all, so a misplaced install shows.
            QString message = QStringLiteral("Language file \"%1\" is missing from folder \"%2\".")
                                  .arg(fileName, QDir::toNativeSeparators(folder));
            const QStringList searched = ProductCommonFolders();
            if (searched.size() > 1) {
                QStringList quoted;
                for (const QString& candidate : searched)
                    quoted.append(u'"' + QDir::toNativeSeparators(candidate) + u'"');
                message +=
                    QStringLiteral(" Folders searched, in order: %1.").arg(quoted.join(QStringLiteral(", ")));
            }
            Fail(message);
        }
        Fail(QStringLiteral("Language file \"%1\" in folder \"%2\" cannot be opened: %3")
                 .arg(fileName, QDir::toNativeSeparators(folder), file.errorString()));
    }
    const QStringList lines = SplitLines(FromAnsi(file.readAll()));
    file.close();

    enum class Section { Before, Components, Texts };
    Section section = Section::Before;
    const QString key = u'.' + LanguageCode(language) + u'=';

    for (qsizetype li = 0; li < lines.size(); ++li) {
        const QString& line = lines[li];
        switch (section) {
        case Section::Before:
            if (AsciiLower(TrimText(line)) == u"[components]")
                section = Section::Components;
            break;
        case Section::Components: {
            const QString lower = AsciiLower(line);
            if (TrimText(lower) == u"[sourcestrings]") {
                section = Section::Texts;
                break;
            }
            // ASCII lower-casing keeps every position, so the split applies to the line itself.
            const qsizetype at = lower.indexOf(key);
            if (at < 0)
                break;
            // "frmX.lblName.caption.eng=Name" becomes the entry "frmx.lblname.caption" with the
            // value "Name".
            components.append({AsciiLower(TrimText(line.left(at))), TrimText(line.mid(at + key.size()))});
            break;
        }
        case Section::Texts: {
            const qsizetype dot = line.indexOf(u'.');
            // Lines with no dot, or with more than four characters before it, are not text lines;
            // a line that starts with a dot fails as having no number.
            if (dot < 0 || dot > 4)
                break;
            int number = 0;
            if (!ParseNumber(line.left(dot), number))
                Fail(QStringLiteral(
                         "Language file \"%1\" in folder \"%2\": \"%3\" on line %4 is not a text number.")
                         .arg(fileName, QDir::toNativeSeparators(folder), line.left(dot))
                         .arg(li + 1));
            if (number < 0)
                break; // cannot index a table
            // In "12.eng Hello" the three characters after the dot are the code, one character is
            // skipped and the rest is the trimmed text; the table grows with empty texts up to the
            // number.
            QStringList& table = texts[LanguageIndex(line.mid(dot + 1, 3))];
            while (table.size() <= number)
                table.append(QString());
            table[number] = TrimText(line.mid(dot + 5));
            break;
        }
        }
    }

    // Every other table is padded to at least the Italian length, so any Italian number indexes
    // all tables; the Italian table itself is not padded.
    for (int i = 1; i < kLanguageCount; ++i) {
        while (texts[i].size() < texts[0].size())
            texts[i].append(QString());
    }
}

void SetLanguage(int language)
{
    TextSet& s = Station();
    s.Language = ValidLanguage(language);
    // The flag is set before loading, so it stays set even when the load throws; text 169 becomes
    // the empty-view text only after a load that returned.
    s.TablesMade = true;
    LoadLanguageFile(s.Language, QStringLiteral("language.txt"), s.Texts, s.Components);
    EmptyView() = GetText(169);
}

QString GetText(int number)
{
    return Lookup(Station().Texts, Station().Language, number);
}

int StationLanguage()
{
    return Station().Language;
}

const TComponentString& StationComponents()
{
    return Station().Components;
}

const TSourceString& StationTexts()
{
    return Station().Texts;
}

void SetUserLanguage(int language)
{
    TextSet& u = User();
    language = ValidLanguage(language); // the server's value is used unchecked otherwise
    // The same language with tables already made skips the reload, even when that earlier load
    // threw.
    if (language == u.Language && u.TablesMade)
        return;
    u.Language = language;
    u.TablesMade = true;
    LoadLanguageFile(u.Language, QStringLiteral("userlanguage.txt"), u.Texts, u.Components);
    EmptyView() = GetUserText(15);
}

QString GetUserText(int number)
{
    return Lookup(User().Texts, User().Language, number);
}

int UserLanguage()
{
    return User().Language;
}

TMessageBoxTexts MessageBoxTexts()
{
    static const std::array<TMessageBoxTexts, kLanguageCount> table = {{
        {QStringLiteral("Si"), QStringLiteral("No"), QStringLiteral("Annulla"),
         QStringLiteral("Informazione"), QStringLiteral("Conferma")},
        {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel"), QStringLiteral("Information"),
         QStringLiteral("Confirm")},
        {QStringLiteral("Oui"), QStringLiteral("Non"), QStringLiteral("Annuler"),
         QStringLiteral("Information"), QStringLiteral("Confirmer")},
        {QStringLiteral("S\u00ED"), QStringLiteral("No"), QStringLiteral("Cancela"),
         QStringLiteral("Informaci\u00F3n"), QStringLiteral("Confirma")},
        {QStringLiteral("Ja"), QStringLiteral("Nein"), QStringLiteral("Annullieren"),
         QStringLiteral("Informationen"), QStringLiteral("Bevestig")},
        {QStringLiteral("Sim"), QStringLiteral("N\u00E3o"), QStringLiteral("Cancelamento"),
         QStringLiteral("Informa\u00E7\u00E3o"), QStringLiteral("Confirmam")},
    }};
    // Indexed by the station language, not the user language.
    return table[ValidLanguage(Station().Language)];
}

namespace {

// The layers below take the station language and the box captions from here.
[[maybe_unused]] const bool kHandedDown = [] {
    SetLanguageSelector([](const QString& code) { SetLanguage(LanguageIndex(code)); });
    SetMessageBoxTextSource([] { return MessageBoxTexts(); });
    return true;
}();

} // namespace

QString EmptyViewText()
{
    return EmptyView();
}

QString InitTextTable()
{
    TextSet& s = Station();
    // Both sets go back to Italian with no texts. Only the user set is marked made, so a later
    // SetUserLanguage(0) does not reload.
    s = TextSet();
    TextSet& u = User();
    u = TextSet();
    u.TablesMade = true;
    try {
        LoadLanguageFile(0, QStringLiteral("userlanguage.txt"), u.Texts, u.Components);
    } catch (const std::runtime_error& e) {
        // A load failure comes back as its message; an empty string means success.
        return QString::fromStdString(e.what());
    }
    return QString();
}

} // namespace vantor
