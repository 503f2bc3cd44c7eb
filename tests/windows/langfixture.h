#pragma once

#include "core/ansi.h"
#include "core/helpers.h"
#include "i18n/texttable.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace vantor::test {

// Writes language.txt with the given component and text lines where the text
// table reads it, and loads it as the station set in `language`.
inline void LoadStationLanguage(int language, const QStringList& components, const QStringList& texts)
{
    QDir().mkpath(ProductCommonFolder());
    QFile file(ProductCommonFolder() + QStringLiteral("/language.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString body = QStringLiteral("[components]\r\n") + components.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\n[sourcestrings]\r\n") + texts.join(QStringLiteral("\r\n")) +
                         QStringLiteral("\r\n");
    file.write(ToAnsi(body));
    file.close();
    SetLanguage(language);
}

// The texts the dialogs show, in Italian and English.
inline QStringList DialogTexts()
{
    return {"130.ita=Password errata",
            "130.eng=Wrong password",
            "131.ita=girasole",
            "131.eng=girasole",
            "173.ita=Annulla",
            "173.eng=Cancel",
            "202.ita=Password predefinita :",
            "202.eng=Default password:",
            "263.ita=Gettoniera sulla porta COM",
            "263.eng=Acceptor on port COM",
            "264.ita=Nessuna gettoniera",
            "264.eng=No acceptor found",
            "265.ita=Nessuna risposta",
            "265.eng=No answer",
            "266.ita=Nessuna porta",
            "266.eng=No port selected",
            "393.ita=Diritti insufficienti",
            "393.eng=Not allowed"};
}

} // namespace vantor::test
