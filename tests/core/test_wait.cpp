#include "core/wait.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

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

TEST(Wait, NoticesAConditionSetByACallQueuedFromAThread)
{
    // Devices hand their events over from threads of their own. The wait must
    // end as soon as such a call has run, with every event dispatcher
    // (QT_NO_GLIB=1 shows the difference).
    bool done = false;
    QObject target;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QThread::msleep(30);
        QMetaObject::invokeMethod(
            &target, [&] { done = true; }, Qt::QueuedConnection);
    }));
    thread->start();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(WaitFor([&] { return done; }, 5000));
    EXPECT_LT(t.elapsed(), 2500);
    thread->wait();
}
