/*
 * Checks that both IRegistry backends, a file store and an in-memory fake, keep typed values
 * addressed by hive, key and name, and read them back alike. Each entry of kBackends builds a
 * fresh store from a temporary folder, so the shared test runs every case against both. The other
 * tests cover the file store alone: its values outlive the object that wrote them, its text layout
 * is fixed byte for byte, and writes it cannot store are dropped without an error.
 */
#include "core/helpers.h"
#include "core/registry.h"
#include "core/registry_file.h"
#include "core/registry_memory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantor;

namespace {

// Shared by several cases; it is written with a trailing backslash, while one lookup below leaves
// the backslash off.
const QString kKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run\\");

// Pairs a label, printed with every failed expectation, with a factory that builds a store under a
// given folder.
struct Backend
{
    const char* name;
    // The file backend is pointed at a sub folder that does not exist yet, so its first write must
    // also create that folder; the memory backend ignores the folder.
    std::function<std::unique_ptr<IRegistry>(const QString& folder)> make;
};

// The file store and the in-memory fake must behave alike.
const Backend kBackends[] = {
    {"file",
     [](const QString& folder) { return std::make_unique<TFileRegistry>(folder + "/sub/registry.ini"); }},
    {"memory", [](const QString&) { return std::make_unique<TMemoryRegistry>(); }},
};

} // namespace

// Writes a set of values, then checks each lookup through all three readers, so a value of one
// kind must read as nothing through a reader of another kind.
TEST(Registry, WritesAndReadsTypedValues)
{
    for (const Backend& b : kBackends) {
        QTemporaryDir dir;
        auto reg = b.make(dir.path());
        const RegHive cu = RegHive::CurrentUser;
        const RegHive lm = RegHive::LocalMachine;
        reg->RegWriteString(cu, kKey, QStringLiteral("VantorCoins"),
                            QStringLiteral("\"C:\\Program Files\\v.exe\""));
        // A null string is stored as a String value; the table expects it back as an empty text,
        // not as a missing value.
        reg->RegWriteString(cu, kKey, QStringLiteral("Blank"), QString());
        reg->RegWriteString(cu, kKey, QStringLiteral("Spaced"), QStringLiteral("  a  "));
        reg->RegWriteInteger(lm, QStringLiteral("Software\\Policies\\X"), QStringLiteral("NoRun"), 1);
        reg->RegWriteInteger(lm, QStringLiteral("Software\\Policies\\X"), QStringLiteral("Minus"), -2);
        reg->RegWriteExpandString(cu, QStringLiteral("Software\\Shell"), QStringLiteral("Desktop"),
                                  QStringLiteral("%USERPROFILE%\\Desktop"));
        // An empty name addresses the key's default value, which is looked up again below with an
        // empty name.
        reg->RegWriteString(cu, QStringLiteral("Software\\Shell"), QString(), QStringLiteral("default"));

        struct Case
        {
            RegHive hive;
            QString key;
            QString name;
            std::optional<RegKind> kind;
            std::optional<QString> text;
            std::optional<int> number;
        };
        // The NoRun lookup under cu shows the hive is part of the address; the last entry shows a
        // name never written reads as nothing through every reader.
        const Case cases[] = {
            {cu, kKey, QStringLiteral("VantorCoins"), RegKind::String,
             QStringLiteral("\"C:\\Program Files\\v.exe\""), std::nullopt},
            // The trailing backslash and the case of names do not matter.
            {cu, QStringLiteral("software\\microsoft\\windows\\currentversion\\run"),
             QStringLiteral("vantorcoins"), RegKind::String, QStringLiteral("\"C:\\Program Files\\v.exe\""),
             std::nullopt},
            {cu, kKey, QStringLiteral("Blank"), RegKind::String, QString(), std::nullopt},
            {cu, kKey, QStringLiteral("Spaced"), RegKind::String, QStringLiteral("  a  "), std::nullopt},
            {lm, QStringLiteral("Software\\Policies\\X"), QStringLiteral("NoRun"), RegKind::DWord,
             std::nullopt, 1},
            {lm, QStringLiteral("Software\\Policies\\X"), QStringLiteral("Minus"), RegKind::DWord,
             std::nullopt, -2},
            {cu, QStringLiteral("Software\\Policies\\X"), QStringLiteral("NoRun"), std::nullopt, std::nullopt,
             std::nullopt}, // other hive
            {cu, QStringLiteral("Software\\Shell"), QStringLiteral("Desktop"), RegKind::ExpandString,
             QStringLiteral("%USERPROFILE%\\Desktop"), std::nullopt},
            {cu, QStringLiteral("Software\\Shell"), QString(), RegKind::String, QStringLiteral("default"),
             std::nullopt},
            {cu, kKey, QStringLiteral("Missing"), std::nullopt, std::nullopt, std::nullopt},
        };
        for (const Case& c : cases) {
            const std::string what =
                std::string(b.name) + " " + c.key.toStdString() + " " + c.name.toStdString();
            EXPECT_EQ(reg->RegValueKind(c.hive, c.key, c.name), c.kind) << what;
            EXPECT_EQ(reg->RegReadString(c.hive, c.key, c.name), c.text) << what;
            EXPECT_EQ(reg->RegReadInteger(c.hive, c.key, c.name), c.number) << what;
        }

        // A later write replaces the value, kind included.
        reg->RegWriteInteger(cu, kKey, QStringLiteral("VantorCoins"), 5);
        // VantorCoins was rewritten as an integer: the integer reader now finds 5 and the string
        // reader nothing, so the old String value did not survive beside the new one.
        EXPECT_EQ(reg->RegReadInteger(cu, kKey, QStringLiteral("VantorCoins")), 5) << b.name;
        EXPECT_EQ(reg->RegReadString(cu, kKey, QStringLiteral("VantorCoins")), std::nullopt) << b.name;
    }
}

// Two writes through separate short-lived objects and a read through a third show the values come
// back from the file. The expected bytes fix the layout: one CRLF-ended section per key named with
// the full hive name, a blank line between sections, a kind prefix on each value, inner double
// quotes doubled, and a DWORD as eight lowercase hex digits, so 10 becomes 0000000a.
TEST(Registry, FileStoreSurvivesANewInstanceAndIsReadable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("registry.ini"));
    TFileRegistry(file).RegWriteString(RegHive::CurrentUser, kKey, QStringLiteral("VantorCoins"),
                                       QStringLiteral("\"/opt/v\""));
    TFileRegistry(file).RegWriteInteger(RegHive::LocalMachine, QStringLiteral("Software\\P"),
                                        QStringLiteral("N"), 10);
    TFileRegistry again(file);
    EXPECT_EQ(again.RegReadString(RegHive::CurrentUser, kKey, QStringLiteral("VantorCoins")),
              QStringLiteral("\"/opt/v\""));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QByteArray("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n"
                         "VantorCoins=sz:\"\"/opt/v\"\"\r\n"
                         "\r\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\P]\r\n"
                         "N=dword:0000000a\r\n"));
}

TEST(Registry, FailedWritesAreSilent)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("registry.ini"));
    TFileRegistry reg(file);
    // A value with a line break cannot be stored in the file; it is skipped.
    reg.RegWriteString(RegHive::CurrentUser, kKey, QStringLiteral("A"), QStringLiteral("x\r\nB=sz:\"y\""));
    // Had the CRLF been written, B=sz:"y" would have become a value of its own; neither B nor A
    // can be read afterwards.
    EXPECT_EQ(reg.RegReadString(RegHive::CurrentUser, kKey, QStringLiteral("B")), std::nullopt);
    EXPECT_EQ(reg.RegReadString(RegHive::CurrentUser, kKey, QStringLiteral("A")), std::nullopt);
    // A store whose folder cannot be made.
    QFile blocker(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TFileRegistry blocked(dir.filePath(QStringLiteral("plain/registry.ini")));
    blocked.RegWriteInteger(RegHive::CurrentUser, kKey, QStringLiteral("N"), 1);
    // The failed write neither throws nor leaves a value behind to read.
    EXPECT_EQ(blocked.RegReadInteger(RegHive::CurrentUser, kKey, QStringLiteral("N")), std::nullopt);
}

#ifndef _WIN32
// Uses the real per-user store, not a temporary one; a second CreateRegistry reading the value
// back shows both open the same file.
TEST(Registry, PlatformStoreLivesInTheProductFolder)
{
    auto reg = CreateRegistry();
    reg->RegWriteString(RegHive::CurrentUser, QStringLiteral("Software\\Test"), QStringLiteral("V"),
                        QStringLiteral("1"));
    EXPECT_TRUE(QFile::exists(ProductAppDataFolder() + QStringLiteral("/registry.ini")));
    EXPECT_EQ(CreateRegistry()->RegReadString(RegHive::CurrentUser, QStringLiteral("Software\\Test"),
                                              QStringLiteral("V")),
              QStringLiteral("1"));
}
#endif
