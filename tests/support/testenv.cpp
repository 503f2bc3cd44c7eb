/*
 * Gives the tests an isolated environment. The per-user and shared folders are redirected into one
 * temporary folder that lives as long as the process. The helpers also locate the source and build
 * trees, and derive a loopback address for each test from a hash of its name. TestRoot is empty
 * until IsolateFolders has run.
 */
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantor::test {

namespace {
// Allocated once and never freed. A QTemporaryDir removes its folder only when destroyed, so the
// folder stays for the whole process.
QTemporaryDir* g_root = nullptr;
}

void IsolateFolders()
{
    // Repeat calls keep the first root and do not move the environment again.
    if (g_root)
        return;
    g_root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vantor-test-XXXXXX"));
    const QString root = g_root->path();
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    };
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    set("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    set("XDG_STATE_HOME", QStringLiteral("home/.local/state"));
    set("XDG_DATA_DIRS", QStringLiteral("shared"));
    set("XDG_CONFIG_DIRS", QStringLiteral("etc-xdg"));
    QDir().mkpath(root + QStringLiteral("/runtime"));
    // The runtime folder is owner-only (0700), as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    QDir().mkpath(root + QStringLiteral("/home/Documents"));
}

QString TestRoot()
{
    return g_root ? g_root->path() : QString();
}

QString SourceDir()
{
    return QStringLiteral(VANTOR_SOURCE_DIR);
}

QString BuildDir()
{
    const QByteArray env = qgetenv("VANTOR_BUILD_DIR");
    // A VANTOR_BUILD_DIR in the environment overrides the build path compiled in.
    return env.isEmpty() ? QStringLiteral(VANTOR_BINARY_DIR) : QString::fromLocal8Bit(env);
}

QString ToolPath(const QString& relative)
{
    return BuildDir() + QLatin1Char('/') + relative;
}

QString LoopbackFor(const QString& testName)
{
    // Spread over the whole 127/8 block so two tests practically never share an
    // address; 127.0.0.x stays free for people running the station by hand.
    const QByteArray h = QCryptographicHash::hash(testName.toUtf8(), QCryptographicHash::Sha1);
    const auto byte = [&](int i) { return static_cast<unsigned char>(h[i]); };
    return QStringLiteral("127.%1.%2.%3").arg(1 + byte(0) % 254).arg(byte(1)).arg(2 + byte(2) % 252);
}

QString CurrentTestLoopback()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the name is empty, which still hashes to one fixed address.
    const QString name = info ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') +
                                    QString::fromLatin1(info->name())
                              : QString();
    return LoopbackFor(name);
}

} // namespace vantor::test
