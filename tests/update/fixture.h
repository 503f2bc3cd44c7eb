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

// Qt never sends a request for a loopback address or "localhost" through a
// proxy; a host name that /etc/hosts maps to a loopback address does go
// through it. Empty when the file has none.
inline QString LoopbackHostName(QHostAddress& address)
{
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (!hosts.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& raw : hosts.readAll().split('\n')) {
        const qsizetype comment = raw.indexOf('#');
        const QList<QByteArray> fields = (comment < 0 ? raw : raw.left(comment)).simplified().split(' ');
        if (fields.size() < 2 || !address.setAddress(QString::fromLatin1(fields[0])) ||
            !address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            if (!fields[i].startsWith("localhost"))
                return QString::fromLatin1(fields[i]);
        }
    }
    return {};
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
