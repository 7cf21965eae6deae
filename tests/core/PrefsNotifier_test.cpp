/*
 * Checks when and where prefsChanged reaches an observer: inside post() on the main thread, but
 * later, and still on the main thread, after a post from a worker.
 */
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include "core/PrefsNotifier.h"
#include "support/WaitFor.h"

namespace {
// Passing this as context ties the slot to the observer's thread and ends the connection with the
// observer.
struct Observer : QObject {
    int calls = 0;
    bool onMainThread = true;
    Observer()
    {
        connect(&PrefsNotifier::instance(), &PrefsNotifier::prefsChanged, this, [this] {
            ++calls;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        });
    }
};
}  // namespace

TEST(PrefsNotifier, APostOnTheMainThreadRunsTheObserverBeforeItReturns)
{
    Observer observer;
    PrefsNotifier::post();
    EXPECT_EQ(observer.calls, 1);
}

TEST(PrefsNotifier, APostFromAWorkerReachesTheObserverOnTheMainThread)
{
    Observer observer;
    std::thread worker([] {
        PrefsNotifier::post();
        PrefsNotifier::post();
    });
    worker.join();
    ASSERT_TRUE(testing_support::waitFor([&] { return observer.calls == 2; }));
    EXPECT_TRUE(observer.onMainThread);
}
