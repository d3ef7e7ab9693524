#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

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
    void set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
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
    const RunCase cases[] = {{0, 4}, {1, 4}, {3, 1}, {5, 3}, {64, 8}, {2, 16}, {7, 0}, {4, -2}};
    for (const RunCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " threads " << c.threads);
        std::vector<std::atomic<int>> runs(static_cast<size_t>(c.count));
        lumoParallelFor(c.count, c.threads, [&](int i) { runs[static_cast<size_t>(i)]++; });
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
    }
}

TEST(ParallelFor, HelperBadAllocIsRethrownToTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    Signal helperRan;
    std::atomic<int> finished{0};
    bool thrown = false;
    try {
        lumoParallelFor(4, 4, [&](int) {
            if (std::this_thread::get_id() == caller) {
                EXPECT_TRUE(helperRan.wait());
                ++finished;
                return;
            }
            helperRan.set();
            throw std::bad_alloc();
        });
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    EXPECT_TRUE(thrown);
    // The caller's task was not cut short.
    EXPECT_GE(finished.load(), 1);
}

TEST(ParallelFor, PoolRunsAgainAfterAFailure)
{
    lumoWorkerPool pool(3);
    EXPECT_EQ(pool.threads(), 3);
    const std::thread::id caller = std::this_thread::get_id();
    Signal helperRan;
    EXPECT_THROW(pool.run(6,
                          [&](int i) {
                              if (std::this_thread::get_id() == caller) {
                                  helperRan.wait();
                                  return;
                              }
                              helperRan.set();
                              throw std::runtime_error("task " + std::to_string(i));
                          }),
                 std::runtime_error);

    std::vector<std::atomic<int>> runs(50);
    pool.run(50, [&](int i) { runs[static_cast<size_t>(i)]++; });
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "task " << i;
}

TEST(ParallelFor, ExceptionOnTheCallerWaitsForTheHelpers)
{
    const std::thread::id caller = std::this_thread::get_id();
    Signal helperRan;
    Signal callerRan;
    std::atomic<int> helpersDone{0};
    EXPECT_THROW(lumoParallelFor(2, 2,
                                 [&](int) {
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
