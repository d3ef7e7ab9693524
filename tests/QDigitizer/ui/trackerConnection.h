#ifndef LUMO_TRACKER_CONNECTION_H
#define LUMO_TRACKER_CONNECTION_H

// The protocol connected to a simulated tracker, with nothing received yet.

#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "lumoTrackerSimulator.h"

#include <QThread>

#include <gtest/gtest.h>

// Connects to the simulator's pty. Tests run side by side: a pty number
// just given up by another test process can still be locked by it for a
// moment, so a refused lock is tried again for a while.
inline bool connectToSimulator(lumoTrackerProtocol& tracker, const lumoTrackerSimulator& sim,
                               const lumoTrackerLineSettings& settings = {}, QString* error = nullptr)
{
    QString why;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (tracker.connectPort(QString::fromStdString(sim.portPath()), settings, &why))
            return true;
        if (!why.contains("locking"))
            break;
        QThread::msleep(50);
    }
    if (error != nullptr)
        *error = why;
    return false;
}

struct lumoConnectedTracker
{
    lumoTrackerSimulator sim;
    lumoTrackerProtocol tracker;
    lumoConnectedTracker()
    {
        // A late reply is late whatever the load: it comes only after the
        // next command.
        sim.setLateUntilNextCommand(true);
        QString error;
        EXPECT_TRUE(connectToSimulator(tracker, sim, {}, &error)) << error.toStdString();
        sim.clearReceived();
    }
};

#endif
