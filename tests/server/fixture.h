#pragma once

#include "core/helpers.h"
#include "i18n/texttable.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vantor::test {

// The error replies of a failed exchange, with the texts of the language file below.
inline const QByteArray kIncompleteReply = QByteArrayLiteral("ErrorMsg=Risposta del server incompleta");
inline const QByteArray kNoServerReply = QByteArrayLiteral("ErrorMsg=Il server non \xe8 raggiungibile");

// Loads a station language file holding texts 274 and 275, so the two error
// replies can be told apart (and the 8-bit conversion of a text is seen).
inline void LoadServerTexts()
{
    QDir().mkpath(ProductCommonFolder());
    QFile file(ProductCommonFolder() + QStringLiteral("/language.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[components]\r\n[sourcestrings]\r\n"
               "274.ita=Risposta del server incompleta\r\n"
               "275.ita=Il server non \xe8 raggiungibile\r\n");
    file.close();
    SetLanguage(0);
}

// Starts the suite simulator on this test's own loopback address.
inline void StartSimulator(sim::TSuiteSimProcess& sim, const QStringList& extra = {})
{
    ASSERT_TRUE(sim.Start(CurrentTestLoopback(), sim::TSuiteSimProcess::SampleData(), extra))
        << qPrintable(sim.ErrorText());
}

} // namespace vantor::test
