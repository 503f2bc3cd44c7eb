#pragma once

#include "core/helpers.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "i18n/texttable.h"
#include "smartcard/cardlogin.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vantor::test {

// The station's reply for an unreadable card, with the language file below.
inline const QByteArray kCardUnreadable = QByteArrayLiteral("ErrorMsg=Impossibile leggere la Smart Card");
// The five lines of the card login for the sample card of the suite simulator.
inline const QByteArray kMarioCardLogin = QByteArrayLiteral(
    "TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\nName=Mario\r\nLastName=Rossi\r\n");

// A station language file with text 37 and the exchange's error texts, so the
// card's own error cannot be mistaken for a failed exchange.
inline void LoadCardTexts()
{
    QDir().mkpath(ProductCommonFolder());
    QFile file(ProductCommonFolder() + QStringLiteral("/language.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[components]\r\n[sourcestrings]\r\n"
               "37.ita=Impossibile leggere la Smart Card\r\n"
               "274.ita=Risposta del server incompleta\r\n"
               "275.ita=Il server non \xe8 raggiungibile\r\n");
    file.close();
    SetLanguage(0);
}

// Writes the card access code setting, or removes it when `code` is null.
inline void SetAccessCodeSetting(const QString& code)
{
    QDir().mkpath(QFileInfo(SettingsFileName()).path());
    if (code.isNull()) {
        QFile::remove(SettingsFileName());
        return;
    }
    ASSERT_TRUE(TIniFile(SettingsFileName()).WriteString(kCardSection, kCardAccessCodeKey, code));
}

} // namespace vantor::test
