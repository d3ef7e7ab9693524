#ifndef LUMO_TRACKER_RESET_CYCLE_H
#define LUMO_TRACKER_RESET_CYCLE_H

// The tracker's reset cycle, without widgets: the tracker is re-initialised
// and then watched for ten ticks (5 s of 500 ms steps), the wait text and
// the led blinking as it goes. A tracker that is ready at the end is
// reported ready; one that is not gets two more cycles and then is given up.

#include <QObject>
#include <QString>

class QTimer;
class lumoTrackerProtocol;

class lumoTrackerResetCycle : public QObject
{
    Q_OBJECT

public:
    // Nominal length of one tick: the texts and the led follow it whatever
    // the timer's real interval is.
    static constexpr int kStep = 500;
    static constexpr int kDuration = 5000;

    // tick: the timer's interval in ms (the steps count kStep each).
    lumoTrackerResetCycle(lumoTrackerProtocol* tracker, int tick, QObject* parent = nullptr);

    int tick() const { return m_tick; }
    // The cycle's text of the tracker state; empty outside a cycle.
    QString stateText() const { return m_stateText; }
    bool isRunning() const;
    QTimer* timer() const { return m_timer; }

    // A first cycle from its beginning.
    void begin();
    // The timer goes on from where the cycle stands.
    void resume();
    // The timer stops and the cycle forgets where it stood.
    void stop();

public slots:
    // One step of the cycle (the timer's timeout).
    void step();

signals:
    // The first step has re-initialised the tracker.
    void started();
    void stateTextChanged(const QString& text);
    // The led's picture, ":/led_gray" or ":/led_yellow".
    void ledChanged(const QString& name);
    // The tracker is ready at the end of a cycle.
    void ready();
    // No cycle brought the tracker to readiness.
    void gaveUp();
    // The port was found closed at a step.
    void portClosed();

private:
    void showState(const QString& text);

    lumoTrackerProtocol* m_tracker;
    QTimer* m_timer;
    int m_tick;
    int m_elapsed = 0;
    int m_retries = 0;
    QString m_stateText;
};

#endif
