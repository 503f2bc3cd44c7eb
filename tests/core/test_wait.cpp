#include "core/wait.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>

using namespace vantor;

namespace {
double CpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}
} // namespace

TEST(Wait, EndsWhenATimerMakesTheConditionTrue)
{
    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(WaitFor([&] { return fired; }, 5000));
    EXPECT_LT(t.elapsed(), 4000);
}

TEST(Wait, TimesOutAndReportsFalse)
{
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(WaitFor([] { return false; }, 120));
    EXPECT_GE(t.elapsed(), 119);
}

TEST(Wait, HandlersMayWaitInsideAWait)
{
    bool inner = false;
    bool outer = false;
    QTimer::singleShot(10, [&] { inner = WaitFor([&] { return outer; }, 2000); });
    QTimer::singleShot(60, [&] { outer = true; });
    EXPECT_TRUE(WaitFor([&] { return inner; }, 3000));
}

TEST(Wait, AnIdleWaitSleeps)
{
    const double before = CpuSeconds();
    WaitMs(400);
    const double used = CpuSeconds() - before;
    // A spinning wait would burn the whole 0.4 s.
    EXPECT_LT(used, 0.1);
}
