/*
 * Gives every fuzz target one private temporary folder and a Qt application object. Setup does its
 * work only once per process: it creates subfolders of the temporary folder, points HOME and the
 * XDG variables at them, and creates a QCoreApplication only when none exists. Folder and
 * WriteFile use the same folder, which is created on the first call that needs it.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vantor::fuzz {

namespace {

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

} // namespace

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString root = TempDir().path();
    for (const char* sub : {"home", "config", "data", "share"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share")));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept static because QCoreApplication holds on to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
}

QString Folder()
{
    return TempDir().path();
}

QString WriteFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = Folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    return path;
}

} // namespace vantor::fuzz
