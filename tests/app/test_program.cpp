// The built program: a second copy while one runs.
#include "station_fixture.h"

#include "core/helpers.h"
#include "core/settings.h"
#include "core/wait.h"

#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

const QString kProgram = QStringLiteral(VANTOR_STATION_PROGRAM);

} // namespace

// The test process's folders (HOME, XDG_*) are already private; the copies
// of the program share them, so they see each other's lock.
TEST_F(StationTest, SecondCopyEndsAndLeavesTheFirstRunning)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(kProgram, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray firstErr;
    const bool ready = WaitFor(
        [&] {
            firstErr += first.readAllStandardError();
            return firstErr.contains("ready for a login") || first.state() != QProcess::Running;
        },
        60000);
    ASSERT_TRUE(ready && first.state() == QProcess::Running) << firstErr.constData();
    const int announcements = static_cast<int>(Received(23).size());

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(kProgram, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    EXPECT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("VantorCoins.exe is already running !"));

    // The first copy runs on, undisturbed: nothing new reached the server from the second.
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(Received(23).size(), announcements);
    EXPECT_EQ(Received(13).size(), 1);
    first.kill();
    first.waitForFinished(10000);

    // A copy that was killed leaves no lock behind: the next start runs.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(kProgram, {});
    ASSERT_TRUE(third.waitForStarted(10000));
    QByteArray thirdErr;
    EXPECT_TRUE(WaitFor(
        [&] {
            thirdErr += third.readAllStandardError();
            return thirdErr.contains("ready for a login") || third.state() != QProcess::Running;
        },
        60000))
        << thirdErr.constData();
    EXPECT_EQ(third.state(), QProcess::Running);
    third.kill();
    third.waitForFinished(10000);
}
