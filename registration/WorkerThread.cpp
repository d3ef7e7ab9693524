/*
 * Runs work over the slices of a volume on POSIX threads. runSliceWorkers splits the depth, starts
 * one worker per range, joins them all and passes on the first error; a worker whose thread cannot
 * start does its work in the calling thread, so no range is lost. A process-wide allowance can
 * limit how many threads start.
 */
#include "registration/WorkerThread.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Negative means no limit; otherwise the number of starts still allowed.
std::atomic<int> g_startsAllowed{-1};
const std::size_t kWorkerStackBytes = 2u << 20;
}

void setWorkerThreadStartLimit(int allowed) { g_startsAllowed = allowed; }

void WorkerThread::run()
{
    try {
        m_function();
    } catch (...) {
        // An exception leaving a thread's entry function would end the program, so it is kept for
        // the joining thread to rethrow.
        m_error = std::current_exception();
    }
}

bool WorkerThread::start()
{
    int allowed = g_startsAllowed.load();
    while (allowed >= 0) {
        if (allowed == 0)
            return false;
        // Takes one start atomically. On failure allowed is reloaded, so the loop tests the
        // current value again.
        if (g_startsAllowed.compare_exchange_weak(allowed, allowed - 1))
            break;
    }
    if (m_started)
        return false;
    // A small stack: the C library keeps a few recently freed stacks for
    // reuse, so the workers of every evaluation do not map and unmap the
    // default 8 MB each.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    m_started = pthread_create(&m_handle, &attributes, &WorkerThread::entry, this) == 0;
    pthread_attr_destroy(&attributes);
    return m_started;
}

void *WorkerThread::entry(void *worker)
{
    static_cast<WorkerThread *>(worker)->run();
    return nullptr;
}

void WorkerThread::join()
{
    if (m_started) {
        pthread_join(m_handle, nullptr);
        // Makes a second join do nothing; runSliceWorkers joins once itself and again in its
        // cleanup.
        m_started = false;
    }
}

void WorkerThread::runHere() { run(); }

bool startWorkerThread(WorkerThreadList &list, WorkerThread *worker)
{
    list.push_back(worker);
    if (worker->start())
        return true;
    worker->runHere();
    return false;
}

void joinWorkerThreads(WorkerThreadList &list)
{
    for (WorkerThread *w : list)
        w->join();
}

void deleteWorkerThreads(WorkerThreadList &list)
{
    // Workers must be joined first, as a running thread still uses its object.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        delete *it;
    list.clear();
}

std::vector<std::pair<int, int>> splitSlices(int depth, int threads)
{
    std::vector<std::pair<int, int>> ranges;
    const int D = depth > 0 ? depth : 0;
    const int N = threads > 0 ? threads : 1;
    const int T = D < N ? D : N;
    // The first r ranges get one slice more, and bounds are inclusive: 10 slices on 4 threads give
    // 0-2, 3-5, 6-7, 8-9. With 3 slices on 8 threads q is 0 and r is 3, giving three ranges of one
    // slice; no depth gives none.
    const int q = D / N;
    const int r = D >= N ? D % N : D;
    for (int i = 0; i < T; ++i) {
        const int first = i < r ? i * (q + 1) : r * (q + 1) + (i - r) * q;
        const int count = i < r ? q + 1 : q;
        ranges.emplace_back(first, first + count - 1);
    }
    return ranges;
}

void runSliceWorkers(int depth, int threads, const std::function<void(int, int, int)> &work)
{
    const std::vector<std::pair<int, int>> ranges = splitSlices(depth, threads);
    WorkerThreadList list;
    // Joins before deleting on every way out, including a throw while workers still use work by
    // reference.
    struct Cleanup
    {
        WorkerThreadList &list;
        ~Cleanup()
        {
            joinWorkerThreads(list);
            deleteWorkerThreads(list);
        }
    } cleanup{list};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const int index = static_cast<int>(i);
        const int first = ranges[i].first, last = ranges[i].second;
        startWorkerThread(list, new WorkerThread([&work, index, first, last] {
                              work(index, first, last);
                          }));
    }
    joinWorkerThreads(list);
    // Checked only after all have joined; the error of the lowest range wins.
    for (WorkerThread *w : list)
        if (w->error())
            std::rethrow_exception(w->error());
}

int dominantAxis(double a, double b, double c)
{
    // Strict comparisons send ties to the later axis: (1, 1, 0) gives 2 and (1, 1, 1) gives 3.
    if (std::fabs(a) > std::fabs(b) && std::fabs(a) > std::fabs(c))
        return 1;
    if (std::fabs(b) > std::fabs(c))
        return 2;
    return 3;
}

void permuteAxisValues(double *values, const char *order)
{
    // Copied first because values is overwritten in place: {1, 2, 3} with "zxy" becomes {3, 1, 2}.
    // Other letters leave their entry unchanged.
    const double old[3] = {values[0], values[1], values[2]};
    static const char axes[] = "xyz";
    for (int k = 0; k < 3 && order[k]; ++k) {
        const char *p = std::strchr(axes, order[k]);
        if (p && *p)
            values[k] = old[p - axes];
    }
}
