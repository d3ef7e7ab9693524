/*
 * Runs numbered tasks on a pool of helper threads together with the caller. run() publishes a
 * round under the mutex and wakes the helpers; they and the caller then draw indices in work()
 * until none is left, and run() waits for the last one to end. The pool holds the state of a
 * single round, so run() must not be called again, from a task or another thread, before it has
 * returned. The free functions build a pool for one loop.
 */
#include "utilities/lumoParallelFor.h"

#include "utilities/lumoThreadStart.h"

#include <algorithm>
#include <new>

lumoWorkerPool::lumoWorkerPool(int threads)
{
    try {
        // Room is made before any thread starts, so push_back never has to allocate while a
        // running helper is held only by a local.
        m_helpers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
    } catch (const std::bad_alloc &) {
        return;
    }
    // Refused threads: fewer helpers, or none.
    for (int i = 1; i < threads; ++i) {
        std::thread helper;
        if (!lumoThreadStart(helper, [this] { serve(); }))
            break;
        m_helpers.push_back(std::move(helper));
    }
}

lumoWorkerPool::~lumoWorkerPool()
{
    {
        // Set under the mutex, so that a helper cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers)
        t.join();
}

void lumoWorkerPool::run(int count, const std::function<void(int)> &task)
{
    // Without helpers an exception leaves this loop directly, which also skips the remaining
    // tasks.
    if (m_helpers.empty() || count < 2) {
        for (int i = 0; i < count; ++i)
            task(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a pointer is kept; it stays valid because run() does not return before all count
        // tasks are done.
        m_task = &task;
        m_count = count;
        m_next = 0;
        m_done = 0;
        m_failure = nullptr;
        ++m_round;
    }
    m_wake.notify_all();
    work();
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done == m_count; });
        m_task = nullptr;
        failure = m_failure;
        m_failure = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void lumoWorkerPool::work()
{
    for (;;) {
        const std::function<void(int)> *task;
        int i;
        bool skip;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_task == nullptr || m_next >= m_count)
                return;
            task = m_task;
            i = m_next++;
            // After a failure the remaining indices are still drawn and counted but not run;
            // otherwise m_done would never reach m_count and run() would wait for ever.
            skip = static_cast<bool>(m_failure);
        }
        std::exception_ptr failure;
        if (!skip) {
            try {
                (*task)(i);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failure && !m_failure)
            m_failure = failure;
        if (++m_done == m_count)
            m_finished.notify_all();
    }
}

void lumoWorkerPool::serve()
{
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The round number keeps a helper from joining the same round twice; the null test
            // keeps it asleep when it wakes after the round has ended.
            m_wake.wait(lock, [&] { return m_stop || (m_round != seen && m_task != nullptr); });
            if (m_stop)
                return;
            seen = m_round;
        }
        work();
    }
}

void lumoParallelFor(int count, int threads, const std::function<void(int)> &task)
{
    // More threads than tasks would have nothing to do; a count of 0 still gives a pool of one,
    // the caller.
    lumoWorkerPool pool(std::max(1, std::min(threads, count)));
    pool.run(count, task);
}

unsigned lumoParallelThreads(std::size_t items, std::size_t grain)
{
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    // Rounded down so that each part has at least grain items: 1000 items with a grain of 300 give
    // at most 3 parts.
    const std::size_t byWork = items / std::max<std::size_t>(grain, 1);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(cores, byWork)));
}

void lumoParallelForRanges(std::size_t items, std::size_t grain,
                           const std::function<void(std::size_t, std::size_t, unsigned)> &work)
{
    if (items == 0)
        return;
    const unsigned parts = lumoParallelThreads(items, grain);
    auto bounds = [&](unsigned p) { return items / parts * p + std::min<std::size_t>(p, items % parts); };
    // The part number is the task index, not a thread: one thread may run several parts.
    lumoParallelFor(static_cast<int>(parts), static_cast<int>(parts), [&](int part) {
        const unsigned p = static_cast<unsigned>(part);
        work(bounds(p), bounds(p + 1), p);
    });
}
