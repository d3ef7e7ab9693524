#ifndef LUMO_TRACKER_CONNECTION_H
#define LUMO_TRACKER_CONNECTION_H

// The protocol connected to a simulated tracker, with nothing received yet.

#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "lumoTrackerSimulator.h"

#include <gtest/gtest.h>

struct lumoConnectedTracker
{
    lumoTrackerSimulator sim;
    lumoTrackerProtocol tracker;
    lumoConnectedTracker()
    {
        QString error;
        EXPECT_TRUE(tracker.connectPort(QString::fromStdString(sim.portPath()), {}, &error)) << error.toStdString();
        sim.clearReceived();
    }
};

#endif
