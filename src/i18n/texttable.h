#pragma once

#include "core/messagebox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace vantor {

// Language numbers: 0 ita, 1 eng, 2 fre, 3 spa, 4 ger, 5 por. English is the
// fallback of every lookup.
constexpr int kLanguageCount = 6;

// One component entry of a language file: form.component.property (lower case)
// and the text to set.
struct TCompData
{
    QString Name;
    QString Value;
};
using TComponentString = QList<TCompData>;
// Six text tables, one per language number, indexed by text number.
using TSourceString = std::array<QStringList, kLanguageCount>;

// Three-letter code of a language number ("ita" for numbers out of range).
QString LanguageCode(int language);
// Number of a language code, compared without regard to case; 0 for any other text.
int LanguageIndex(const QString& code);

// Fills `texts` and `components` from ProductCommonFolder/fileName for language
// `language`. Throws std::runtime_error when the file cannot be opened or a text
// number cannot be read (after emptying the set).
void LoadLanguageFile(int language, const QString& fileName, TSourceString& texts,
                      TComponentString& components);

// Station set ("language.txt").
void SetLanguage(int language);
QString GetText(int number);
int StationLanguage();
const TComponentString& StationComponents();
const TSourceString& StationTexts();

// Customer set ("userlanguage.txt").
void SetUserLanguage(int language);
QString GetUserText(int number);
int UserLanguage();

// Built-in message-box texts of the station language, and the empty-view text of lists.
TMessageBoxTexts MessageBoxTexts();
QString EmptyViewText();

// Start-up of the text table: empties both sets and loads the customer set in
// Italian. A missing customer file is reported through the returned text (empty
// when all went well); the station goes on with empty customer texts.
QString InitTextTable();

} // namespace vantor
