/*
 * Splits a range of items into nearly equal consecutive parts and runs each on a thread of its
 * own, the first on the caller. All threads are joined before the return, so work may refer to the
 * caller's locals.
 */
#include "utilities/lumoParallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

unsigned lumoParallelThreads(std::size_t items, std::size_t grain)
{
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
    const std::size_t byWork = items / std::max<std::size_t>(grain, 1);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(cores, byWork)));
}

void lumoParallelFor(std::size_t items, std::size_t grain,
                     const std::function<void(std::size_t, std::size_t, unsigned)>& work)
{
    if (items == 0)
        return;
    const unsigned parts = lumoParallelThreads(items, grain);
    // The first items % parts parts get one item more: 10 items in 4 parts have the bounds 0, 3,
    // 6, 8, 10.
    auto bounds = [&](unsigned p) { return items / parts * p + std::min<std::size_t>(p, items % parts); };
    std::vector<std::thread> threads;
    unsigned started = 1;
    for (; started < parts; ++started) {
        try {
            threads.emplace_back(work, bounds(started), bounds(started + 1), started);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(bounds(0), bounds(1), 0);
    // Parts no thread took run here.
    for (unsigned p = started; p < parts; ++p)
        work(bounds(p), bounds(p + 1), p);
    for (std::thread& t : threads)
        t.join();
}
