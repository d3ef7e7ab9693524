#ifndef LUMO_PARALLEL_FOR_H
#define LUMO_PARALLEL_FOR_H

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs task(0) ... task(count - 1) on the calling thread and the pool's
// helper threads and returns when every task has ended. When a task
// throws, the tasks not yet started are skipped and the first exception is
// rethrown on the calling thread after all running tasks have ended.
class lumoWorkerPool
{
public:
    // threads counts the calling thread: threads - 1 helpers are started.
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

// One run of count tasks on up to threads threads (the caller's included).
void lumoParallelFor(int count, int threads, const std::function<void(int)> &task);

#endif // LUMO_PARALLEL_FOR_H
