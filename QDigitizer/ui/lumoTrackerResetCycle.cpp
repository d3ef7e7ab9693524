/*
 * Drives a timer-paced reset of the tracker. begin() clears the counters, and each timeout runs
 * step(), which advances a nominal clock, emits the text and led changes and, at the end of a
 * cycle, asks the tracker whether it is ready. The outcome leaves as a signal. The clock decides
 * what a step does, so setting it back to 0 makes the next step re-initialise the tracker.
 */
#include "QDigitizer/ui/lumoTrackerResetCycle.h"

#include "QDigitizer/ui/lumoTrackerProtocol.h"

#include <QTimer>

#include <cstdio>

namespace
{
const char* const kWaitText = "Wait for the device status";
}

lumoTrackerResetCycle::lumoTrackerResetCycle(lumoTrackerProtocol* tracker, int tick, QObject* parent)
    : QObject(parent), m_tracker(tracker), m_timer(new QTimer(this)), m_tick(tick)
{
    m_timer->setObjectName("m_resetTimer");
    connect(m_timer, &QTimer::timeout, this, &lumoTrackerResetCycle::step);
}

bool lumoTrackerResetCycle::isRunning() const
{
    return m_timer->isActive();
}

void lumoTrackerResetCycle::begin()
{
    m_elapsed = 0;
    m_retries = 0;
    m_timer->start(m_tick);
}

void lumoTrackerResetCycle::resume()
{
    m_timer->start(m_tick);
}

void lumoTrackerResetCycle::stop()
{
    m_timer->stop();
    m_elapsed = 0;
    m_retries = 0;
    m_stateText.clear();
}

void lumoTrackerResetCycle::showState(const QString& text)
{
    m_stateText = text;
    emit stateTextChanged(m_stateText);
}

void lumoTrackerResetCycle::step()
{
    if (!m_tracker->isOpen()) {
        stop();
        emit portClosed();
        return;
    }
    const int t = m_elapsed;
    if (t == 0) {
        m_tracker->reinitialize();
        emit started();
        showState(kWaitText);
    }
    // Steps are 500 apart, so each one adds a dot: one at 500, three at 1500. At 2000 a fourth is
    // emitted and at once replaced by the bare text.
    if (t % 500 == 0)
        showState(m_stateText + ".");
    if (t % 2000 == 0)
        showState(kWaitText);
    emit ledChanged((t / 1000) % 2 == 0 ? ":/led_gray" : ":/led_yellow");
    m_elapsed = t + kStep;
    if (m_elapsed == kDuration) {
        m_timer->stop();
        m_elapsed = 0;
        m_stateText.clear();
        if (m_tracker->isOpen() && m_tracker->isTrackerReady()) {
            m_retries = 0;
            emit ready();
        } else if (m_tracker->isOpen() && m_retries <= 1) {
            // The count goes 0, 1, 2, so the third failed cycle in a row reaches gaveUp().
            ++m_retries;
            m_timer->start(m_tick);
        } else {
            emit gaveUp();
            return;
        }
    }
    if (!m_tracker->isOpen())
        return;
    m_tracker->setUnits("cm.");
    QString units;
    if (m_tracker->getUnits(units))
        std::printf("current units: %s\n", qPrintable(units));
}
