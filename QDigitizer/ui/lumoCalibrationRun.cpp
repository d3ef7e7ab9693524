/*
 * Runs a point registration on a worker thread and puts its outcome into words. start launches the
 * worker, which writes the matrix or the message and then calls finish; finish sets m_done, wakes
 * wait and queues quit on the loop. The mutex guards m_done and m_loop alone, so read the results
 * only after isDone or wait has returned true.
 */
#include "QDigitizer/ui/lumoCalibrationRun.h"

#include "utilities/lumoThreadStart.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QStringList>

#include <chrono>
#include <exception>
#include <iostream>

namespace
{
std::function<void()>& beforeSearch()
{
    static std::function<void()> hold;
    return hold;
}
} // namespace

void lumoCalibrationRun::setBeforeSearch(std::function<void()> hold)
{
    beforeSearch() = std::move(hold);
}

// Destroying a joinable std::thread ends the program, and a thread cannot join itself, so the
// worker is detached here.
lumoCalibrationRun::~lumoCalibrationRun()
{
    // The last holder may be the worker itself.
    if (m_worker.joinable())
        m_worker.detach();
}

void lumoCalibrationRun::start(int n, const QList<glm::vec3>& model, const QList<glm::vec3>& data)
{
    // The run must already be owned by a shared_ptr. This copy goes into the closure and keeps the
    // run alive after the caller drops it.
    std::shared_ptr<lumoCalibrationRun> self = shared_from_this();
    // Copied on the calling thread, so a later setBeforeSearch does not touch a worker already
    // started.
    const std::function<void()> hold = beforeSearch();
    const auto work = [self, n, model, data, hold] {
        if (hold)
            hold();
        try {
            self->m_matrix = self->m_bridge.registerPoints(n, model, data);
            self->m_ok = true;
        } catch (const std::exception& e) {
            self->m_message = e.what();
        }
        // Last, because the lock in finish is what makes the results visible to a thread that sees
        // m_done.
        self->finish();
    };
    if (lumoThreadStart(m_worker, work))
        return;
    // No thread to be had: the search runs here, and the caller waits.
    std::cerr << "No thread for the calibration: it runs on the calling thread." << std::endl;
    work();
}

void lumoCalibrationRun::finish()
{
    // Held across the post, so setLoop(nullptr) returns either before the loop is looked at or
    // after quit is queued.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    if (m_loop != nullptr)
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
    m_finished.notify_all();
}

bool lumoCalibrationRun::isDone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

bool lumoCalibrationRun::wait(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; });
}

bool lumoCalibrationRun::stop(int ms)
{
    cancel();
    return wait(ms);
}

// A loop set after finish has run gets no quit, so check isDone once it is set.
void lumoCalibrationRun::setLoop(QEventLoop* loop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loop = loop;
}

void lumoCalibrationRun::release()
{
    if (!m_worker.joinable())
        return;
    // Once done, the worker has at most the tail of finish left, so join is short.
    if (isDone())
        m_worker.join();
    else
        m_worker.detach();
}

QString lumoCalibrationRun::resultText() const
{
    const double mm = m_bridge.millimetresPerUnit();
    // The third value fills both %3 marks: 8 kept of 10 reads "8 of 10 points kept" and later
    // "over all 10".
    QString result = QString("Calibrated: residual %1 mm over the %2 of %3 points kept, %4 mm over all %3.")
                         .arg(m_bridge.residual() * mm, 0, 'f', 2)
                         .arg(m_bridge.keptPoints())
                         .arg(m_bridge.totalPoints())
                         .arg(m_bridge.residualOverAll() * mm, 0, 'f', 2);
    QStringList dropped;
    for (const bridgeInterface::DroppedPoint& p : m_bridge.droppedPoints())
        dropped << QString("point %1 at %2 mm").arg(p.number).arg(p.distance * mm, 0, 'f', 2);
    result += dropped.isEmpty() ? QString("\nNo point dropped.") : "\nDropped: " + dropped.join(", ") + ".";
    // Each point against its own volume point, the order the user gave.
    if (m_bridge.hasPairs()) {
        const bridgeInterface::NumberedPoint worst = m_bridge.worstPairedPoint(), kept = m_bridge.worstKeptPoint();
        result +=
            QString("\nPoint by point: %1 mm RMS over all %2, worst point %3 at %4 mm; worst kept point %5 at %6 mm.")
                .arg(m_bridge.pairedResidualOverAll() * mm, 0, 'f', 2)
                .arg(m_bridge.totalPoints())
                .arg(worst.number)
                .arg(worst.distance * mm, 0, 'f', 2)
                .arg(kept.number)
                .arg(kept.distance * mm, 0, 'f', 2);
    }
    return result;
}

QString lumoCalibrationRun::refusalText() const
{
    QString message = QString::fromStdString(m_message);
    // Both sides are in the bridge's units; only the printed value is converted.
    if (m_bridge.residual() > m_bridge.acceptanceBound())
        message += QString("\nResidual: %1 mm.").arg(m_bridge.residual() * m_bridge.millimetresPerUnit(), 0, 'f', 2);
    return message;
}
