#ifndef LUMO_REGISTRATION_WORKER_THREAD_H
#define LUMO_REGISTRATION_WORKER_THREAD_H

#include <exception>
#include <functional>
#include <pthread.h>
#include <utility>
#include <vector>

// One worker of a metric evaluation. Its work runs on its own thread, or on
// the caller when the thread cannot be created.
class WorkerThread
{
public:
    explicit WorkerThread(std::function<void()> function) : m_function(std::move(function)) {}
    ~WorkerThread() { join(); }

    // Starts the thread; false (nothing started) when it cannot be created.
    bool start();
    void join();
    // Runs the work on the calling thread.
    void runHere();
    std::exception_ptr error() const { return m_error; }

private:
    void run();
    static void *entry(void *worker);

    pthread_t m_handle{};
    bool m_started = false;
    std::function<void()> m_function;
    std::exception_ptr m_error;
};

using WorkerThreadList = std::vector<WorkerThread *>;

// Appends the worker and starts it; when its thread cannot be created the
// work runs on the caller before this returns (false then).
bool startWorkerThread(WorkerThreadList &list, WorkerThread *worker);
// Joins every worker in list order.
void joinWorkerThreads(WorkerThreadList &list);
// Deletes the workers from the last to the first and empties the list.
void deleteWorkerThreads(WorkerThreadList &list);

// Slice ranges (first, last, inclusive) of depth D split over at most N
// workers: min(D, N) workers, the first D mod N one slice longer.
std::vector<std::pair<int, int>> splitSlices(int depth, int threads);

// Runs work(worker, first, last) for every range of splitSlices on worker
// threads and joins them all, also when one throws (rethrown afterwards).
void runSliceWorkers(int depth, int threads,
                     const std::function<void(int, int, int)> &work);

// For tests: thread creations after the next `allowed` ones fail (-1: never).
void setWorkerThreadStartLimit(int allowed);

// 1, 2 or 3: the component with the largest magnitude; ties to the later.
int dominantAxis(double a, double b, double c);
// value[pos('x')] = old[0], value[pos('y')] = old[1], value[pos('z')] = old[2].
void permuteAxisValues(double *values, const char *order);

#endif // LUMO_REGISTRATION_WORKER_THREAD_H
