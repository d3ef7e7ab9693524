#ifndef LUMO_CALIBRATION_RUN_H
#define LUMO_CALIBRATION_RUN_H

// One calibration of the stylus tracker to the volume, run on a worker
// thread (on the caller's when the system gives none), without widgets. The worker holds the run, so a run whose caller
// gives up on it may end on its own later. A loop set with setLoop is told
// to quit when the worker is done, as long as it is set.

#include "icp/bridgeInterface.h"

#include <QList>
#include <QString>

#include <glm/glm.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QEventLoop;

class lumoCalibrationRun : public std::enable_shared_from_this<lumoCalibrationRun>
{
public:
    lumoCalibrationRun() = default;
    ~lumoCalibrationRun();
    lumoCalibrationRun(const lumoCalibrationRun&) = delete;
    lumoCalibrationRun& operator=(const lumoCalibrationRun&) = delete;

    bridgeInterface& bridge() { return m_bridge; }
    const bridgeInterface& bridge() const { return m_bridge; }

    // Starts the worker on the first n points of model (picked on the
    // volume) and data (the tracker's, in the normalised space); when no
    // thread can be started, runs it and returns done.
    void start(int n, const QList<glm::vec3>& model, const QList<glm::vec3>& data);
    // Asks the worker to stop; it ends at its next check.
    void cancel() { m_bridge.cancel(); }
    bool isDone();
    // Waits at most ms for the worker; true once it is done.
    bool wait(int ms);
    // cancel, then wait.
    bool stop(int ms);
    void setLoop(QEventLoop* loop);
    // For tests: runs on the worker before every search, and may hold it.
    static void setBeforeSearch(std::function<void()> hold);
    // The worker is joined when done, else let go (it holds its own run).
    void release();

    // After the worker: whether a motion was found, the motion, and the
    // refusal's message.
    bool succeeded() const { return m_ok; }
    const glm::mat4& matrix() const { return m_matrix; }
    const std::string& message() const { return m_message; }

    // The texts shown for the outcome, lengths in millimetres: the residual
    // over the kept and over all points, the dropped points by number, and
    // each point against its own volume point (root mean square, the worst
    // point and the worst kept point); or the refusal's message with the
    // residual when it was too large.
    QString resultText() const;
    QString refusalText() const;

private:
    void finish();

    bridgeInterface m_bridge;
    glm::mat4 m_matrix{1.0f};
    bool m_ok = false;
    std::string m_message;
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false;
    QEventLoop* m_loop = nullptr;
    std::thread m_worker;
};

#endif
