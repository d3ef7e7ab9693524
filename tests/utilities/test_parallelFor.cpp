/*
 * Checks that parallel loops run each task exactly once, cover a range without gaps or overlaps,
 * and pass a task's exception to the caller once the tasks already running have ended. The tasks
 * count themselves in atomics that the calling thread reads after the run has returned. Where a
 * test needs a given thread to take part, Signal objects hold the other threads back until it has.
 * Further tests refuse memory allocations while a run starts its helpers, and use one pool again
 * after a task has failed in it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/lumoRefusedAllocation.h"
#include "utilities/lumoParallelFor.h"

namespace {

struct RunCase {
    int count;
    int threads;
};

// A one-way signal between the tasks of a run, so that a test knows which
// thread runs what.
class Signal
{
public:
    // There is no reset, so a signal serves one run. The flag changes under the mutex, or a waiter
    // could test it, miss the notification and sleep on.
    void set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    // Returns at once if the signal is already set, and false after 30 seconds, so that a broken
    // run fails a test instead of hanging it.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

} // namespace

TEST(ParallelFor, EveryTaskRunsOnce)
{
    // Thread counts of 0 and -2 must still run every task, and 16 threads for 2 tasks must not run
    // one twice.
    const RunCase cases[] = {{0, 4}, {1, 4}, {3, 1}, {5, 3}, {64, 8}, {2, 16}, {7, 0}, {4, -2}};
    for (const RunCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " threads " << c.threads);
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
        lumoParallelFor(c.count, c.threads, [&](int i) { runs[static_cast<size_t>(i)]++; });
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
    }
}

// Both forms of the loop over `count` tasks, each on up to `count` threads:
// the tasks themselves and the ranges of one item each.
struct Form {
    const char *name;
    void (*run)(int count, const std::function<void(int)> &task);
};

const Form kForms[] = {
    {"tasks", [](int count, const std::function<void(int)> &task) { lumoParallelFor(count, count, task); }},
    {"ranges",
     [](int count, const std::function<void(int)> &task) {
         lumoParallelForRanges(static_cast<std::size_t>(count), 1, [&](std::size_t begin, std::size_t end, unsigned) {
             for (std::size_t i = begin; i < end; ++i)
                 task(static_cast<int>(i));
         });
     }},
};

TEST(ParallelFor, HelperBadAllocIsRethrownToTheCaller)
{
    if (lumoParallelThreads(4, 1) < 2)
        GTEST_SKIP() << "one core: no helper runs a part";
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        const std::thread::id caller = std::this_thread::get_id();
        Signal helperThrew;
        std::atomic<bool> thrower{false};
        std::atomic<int> started{0}, finished{0};
        bool thrown = false;
        try {
            // The first task a helper takes throws; the others wait for it
            // and end a little later. The pool need not give the caller a
            // task, nor the other helpers.
            form.run(4, [&](int) {
                ++started;
                // exchange lets only the first helper through to the throw. The caller's thread
                // never throws, so the exception has to cross from one thread to another.
                if (std::this_thread::get_id() != caller && !thrower.exchange(true)) {
                    helperThrew.set();
                    throw std::bad_alloc();
                }
                // Holding the caller here keeps it from running all four tasks before a helper
                // gets one.
                EXPECT_TRUE(helperThrew.wait());
                // The exception is already on its way during this delay; a run that returned
                // without waiting would leave finished too low.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++finished;
            });
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        // Every task that started, but the one that threw, had ended.
        EXPECT_EQ(finished.load(), started.load() - 1);
    }
}

TEST(ParallelFor, ExceptionOnTheCallerWaitsForTheHelpers)
{
    if (lumoParallelThreads(2, 1) < 2)
        GTEST_SKIP() << "one core: no helper runs a part";
    for (const Form &form : kForms) {
        SCOPED_TRACE(form.name);
        // Two tasks on two threads: the helper's first task waits for the
        // caller to take the other one.
        const std::thread::id caller = std::this_thread::get_id();
        Signal helperRan, callerRan;
        std::atomic<int> helpersDone{0};
        EXPECT_THROW(form.run(2,
                              [&](int) {
                                  // Each side signals and then waits for the other, so each thread
                                  // holds one of the two tasks. The caller then throws while the
                                  // helper is still in its 50 ms sleep, and helpersDone is 1 only
                                  // if the run waited for it.
                                  if (std::this_thread::get_id() == caller) {
                                      callerRan.set();
                                      helperRan.wait();
                                      throw std::bad_alloc();
                                  }
                                  helperRan.set();
                                  callerRan.wait();
                                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                  ++helpersDone;
                              }),
                     std::bad_alloc);
        EXPECT_EQ(helpersDone.load(), 1);
    }
}

TEST(ParallelFor, RangesCoverEveryItemOnceInNumberedParts)
{
    struct Case {
        std::size_t items, grain;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {7, 0}, {10, 3}, {1000, 1}, {std::size_t(1) << 20, std::size_t(1) << 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, grain " << c.grain);
        const unsigned parts = c.items == 0 ? 0 : lumoParallelThreads(c.items, c.grain);
        std::vector<std::atomic<int>> covered(c.items);
        std::vector<std::pair<std::size_t, std::size_t>> bounds(parts);
        std::vector<std::atomic<int>> calls(parts);
        lumoParallelForRanges(c.items, c.grain, [&](std::size_t begin, std::size_t end, unsigned part) {
            // Checked first, as part is the index into calls and bounds. Each part writes its own
            // element, so bounds needs no lock.
            ASSERT_LT(part, parts);
            ++calls[part];
            bounds[part] = {begin, end};
            for (std::size_t i = begin; i < end; ++i)
                ++covered[i];
        });
        for (std::size_t i = 0; i < c.items; ++i)
            ASSERT_EQ(covered[i].load(), 1) << "item " << i;
        // The parts must join in order: each begins where the one before ended, none is empty and
        // the last ends at items.
        std::size_t next = 0;
        for (unsigned p = 0; p < parts; ++p) {
            EXPECT_EQ(calls[p].load(), 1) << "part " << p;
            EXPECT_EQ(bounds[p].first, next) << "part " << p;
            EXPECT_GT(bounds[p].second, bounds[p].first) << "part " << p;
            next = bounds[p].second;
        }
        EXPECT_EQ(next, c.items);
    }
}

TEST(ParallelFor, ThreadsThatCannotStartLeaveTheirTasksToTheOthers)
{
    // The n-th allocation on this thread fails: the pool's list of helpers,
    // or the start of one of them.
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " refused");
        // Allocated before the refusal is set, so that the counted allocations are those of the
        // loop.
        std::vector<std::atomic<int>> runs(16);
        bool thrown = false;
        lumoTest::refuseNthInThisThread(n);
        try {
            lumoParallelFor(16, 8, [&](int i) { runs[static_cast<size_t>(i)]++; });
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
        // Switched off before the checks, which may allocate for their messages.
        lumoTest::refuseNthInThisThread(0);
        EXPECT_FALSE(thrown);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
    }
}

TEST(ParallelFor, PoolRunsAgainAfterAFailure)
{
    lumoWorkerPool pool(3);
    EXPECT_EQ(pool.threads(), 3);
    const std::thread::id caller = std::this_thread::get_id();
    Signal helperRan;
    EXPECT_THROW(pool.run(6,
                          [&](int i) {
                              // The caller stays in its first task until a helper has one, or it
                              // could finish all six without a failure.
                              if (std::this_thread::get_id() == caller) {
                                  helperRan.wait();
                                  return;
                              }
                              helperRan.set();
                              throw std::runtime_error("task " + std::to_string(i));
                          }),
                 std::runtime_error);

    // The failure of the first run must not show up again in this one or stop its tasks.
    std::vector<std::atomic<int>> runs(50);
    pool.run(50, [&](int i) { runs[static_cast<size_t>(i)]++; });
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
}
