#pragma once

#include "core/helpers.h"
#include "i18n/texttable.h"

#include "fake_messagebox.h"
#include "testenv.h"
#include "updatesim.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <gtest/gtest.h>

namespace vantor::test {

// The shipped language files where the text table reads them, in English.
inline void LoadEnglishTexts()
{
    QDir().mkpath(ProductCommonFolder());
    const QString target = ProductCommonFolder() + QStringLiteral("/language.txt");
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(SourceDir() + QStringLiteral("/lang/language.txt"), target));
    SetLanguage(1);
}

// The update service simulator on this test's loopback address.
class UpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoadEnglishTexts();
        QString error;
        ASSERT_TRUE(sim.Start(QHostAddress(CurrentTestLoopback()), 0, error)) << qPrintable(error);
    }

    FakeMessageBox box;
    sim::TUpdateSimulator sim;
};

} // namespace vantor::test
