#ifndef LUMO_PARALLEL_FOR_H
#define LUMO_PARALLEL_FOR_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs task(0) ... task(count - 1) on the calling thread and the pool's
// helper threads and returns when every task has ended. When a task
// throws, the tasks not yet started are skipped and the first exception is
// rethrown on the calling thread after all running tasks have ended. Which
// thread runs which task is not fixed: the helpers may take them all.
class lumoWorkerPool
{
public:
    // threads counts the calling thread: up to threads - 1 helpers are
    // started. When the system gives no more threads (or no memory for
    // one), the pool keeps those it has; with none, the caller runs every
    // task.
    explicit lumoWorkerPool(int threads);
    ~lumoWorkerPool();
    lumoWorkerPool(const lumoWorkerPool &) = delete;
    lumoWorkerPool &operator=(const lumoWorkerPool &) = delete;

    int threads() const { return static_cast<int>(m_helpers.size()) + 1; }
    void run(int count, const std::function<void(int)> &task);

private:
    void work();
    void serve();

    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    const std::function<void(int)> *m_task = nullptr;
    int m_count = 0, m_next = 0, m_done = 0;
    unsigned m_round = 0;
    bool m_stop = false;
    std::exception_ptr m_failure;
};

// The one parallel loop: one run of count tasks on up to threads threads
// (the caller's included), with the pool's promises.
void lumoParallelFor(int count, int threads, const std::function<void(int)> &task);

// Threads worth using for a pass over `items` items of which one thread
// should take at least `grain`: 1 for small passes, at most the cores (and
// at most 16).
unsigned lumoParallelThreads(std::size_t items, std::size_t grain);

// The loop over [0, items) cut into lumoParallelThreads(items, grain)
// consecutive parts, numbered from 0: work(begin, end, part) once a part.
// Returns when all have ended; the first exception of a part is rethrown.
void lumoParallelForRanges(std::size_t items, std::size_t grain,
                           const std::function<void(std::size_t, std::size_t, unsigned)> &work);

#endif // LUMO_PARALLEL_FOR_H
