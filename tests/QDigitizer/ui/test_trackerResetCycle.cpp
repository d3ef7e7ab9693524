// The reset cycle and the calibration run without a window: the tracker is
// the simulated one on a pseudo-terminal, the event loop a core one.
#include "QDigitizer/ui/lumoCalibrationRun.h"
#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "QDigitizer/ui/lumoTrackerResetCycle.h"
#include "lumoTrackerSimulator.h"
#include "trackerConnection.h"
#include "tests/support/lumoTestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <clocale>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Runs the event loop until done() or 30 s, waiting for events rather than
// spinning (the other tracker tests keep their time windows).
bool spinUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(2);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// What a cycle announced, in order.
struct CycleRecord
{
    int started = 0;
    int ready = 0;
    int gaveUp = 0;
    int portClosed = 0;
    QStringList texts;
    QStringList leds;
    explicit CycleRecord(lumoTrackerResetCycle& c)
    {
        QObject::connect(&c, &lumoTrackerResetCycle::started, [this] { ++started; });
        QObject::connect(&c, &lumoTrackerResetCycle::ready, [this] { ++ready; });
        QObject::connect(&c, &lumoTrackerResetCycle::gaveUp, [this] { ++gaveUp; });
        QObject::connect(&c, &lumoTrackerResetCycle::portClosed, [this] { ++portClosed; });
        QObject::connect(&c, &lumoTrackerResetCycle::stateTextChanged, [this](const QString& t) { texts << t; });
        QObject::connect(&c, &lumoTrackerResetCycle::ledChanged, [this](const QString& n) { leds << n; });
    }
};

using Connected = lumoConnectedTracker;

const QString W = "Wait for the device status";

TEST(TrackerResetCycle, AnsweringTrackerIsReadyAfterOneCycle)
{
    Connected c;
    lumoTrackerResetCycle cycle(&c.tracker, 5);
    EXPECT_EQ(cycle.timer()->objectName(), QString("m_resetTimer"));
    CycleRecord r(cycle);
    cycle.begin();
    ASSERT_TRUE(spinUntil([&] { return r.ready > 0; }));
    EXPECT_FALSE(cycle.isRunning());
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.gaveUp, 0);
    EXPECT_TRUE(cycle.stateText().isEmpty());
    // Ten steps of 500 ms: a dot each, back to the bare text every 2 s.
    const QStringList texts = {W,        W + ".", W,         W + ".", W + "..", W + "...", W + "....", W,
                               W + ".",  W + "..", W + "...", W + "....", W,    W + "."};
    EXPECT_EQ(r.texts, texts);
    const QString g = ":/led_gray", y = ":/led_yellow";
    EXPECT_EQ(r.leds, QStringList({g, g, y, y, g, g, y, y, g, g}));
    // The tracker was re-initialised first.
    const std::vector<std::string> commands = c.sim.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), std::string("\x19\n"));
}

TEST(TrackerResetCycle, SilentTrackerIsGivenUpAfterThreeCycles)
{
    Connected c;
    c.sim.setMode(lumoTrackerSimulator::Mode::Silent);
    lumoTrackerResetCycle cycle(&c.tracker, 1);
    CycleRecord r(cycle);
    cycle.begin();
    ASSERT_TRUE(spinUntil([&] { return r.gaveUp > 0; }));
    EXPECT_EQ(r.started, 3);
    EXPECT_EQ(r.ready, 0);
    EXPECT_EQ(r.leds.size(), 30);
    EXPECT_FALSE(cycle.isRunning());
}

TEST(TrackerResetCycle, ClosedPortStopsTheCycle)
{
    Connected c;
    lumoTrackerResetCycle cycle(&c.tracker, 5);
    CycleRecord r(cycle);
    cycle.begin();
    ASSERT_TRUE(spinUntil([&] { return r.leds.size() >= 2; }));
    c.tracker.closePort();
    ASSERT_TRUE(spinUntil([&] { return r.portClosed > 0; }));
    EXPECT_FALSE(cycle.isRunning());
    EXPECT_TRUE(cycle.stateText().isEmpty());
    EXPECT_EQ(r.ready, 0);
    // A new cycle starts from its beginning.
    ASSERT_TRUE(connectToSimulator(c.tracker, c.sim));
    cycle.begin();
    ASSERT_TRUE(spinUntil([&] { return r.ready > 0; }));
    EXPECT_EQ(r.started, 2);
}

// Points of a bent figure and the same points moved by a rigid motion.
void movedPoints(QList<glm::vec3>& model, QList<glm::vec3>& data, glm::mat4& motion)
{
    const glm::vec3 points[] = {{0.1f, 0.2f, 0.3f},   {-0.3f, 0.25f, 0.1f}, {0.2f, -0.35f, -0.1f},
                                {-0.15f, -0.2f, 0.35f}, {0.3f, 0.1f, -0.3f},  {0.0f, 0.4f, -0.2f}};
    motion = glm::translate(glm::mat4(1.0f), glm::vec3(0.05f, -0.03f, 0.02f)) *
             glm::rotate(glm::mat4(1.0f), 0.2f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    const glm::mat4 back = glm::inverse(motion);
    for (const glm::vec3& p : points) {
        model << p;
        data << glm::vec3(back * glm::vec4(p, 1.0f));
    }
}

bool holds(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

TEST(CalibrationRun, WorkerFindsTheMotionAndQuitsTheLoop)
{
    QList<glm::vec3> model, data;
    glm::mat4 motion;
    movedPoints(model, data, motion);
    auto run = std::make_shared<lumoCalibrationRun>();
    QEventLoop loop;
    run->setLoop(&loop);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    guard.start(120000);
    run->start(model.size(), model, data);
    const int code = run->isDone() ? 0 : loop.exec();
    run->setLoop(nullptr);
    EXPECT_EQ(code, 0) << "the worker did not wake the loop";
    ASSERT_TRUE(run->wait(30000));
    run->release();
    ASSERT_TRUE(run->succeeded()) << run->message();
    for (int i = 0; i < data.size(); ++i) {
        const glm::vec3 q(run->matrix() * glm::vec4(data[i], 1.0f));
        EXPECT_LT(glm::length(q - model[i]), 1e-3f) << "point " << i + 1;
    }
    // The trimming leaves one of the six out (all fit exactly).
    const QString text = run->resultText();
    EXPECT_TRUE(text.startsWith("Calibrated: residual 0.00 mm over the 5 of 6 points kept, 0.00 mm over all 6."
                                "\nDropped: point "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(" at 0.00 mm.")) << text.toStdString();
    // Each point against its own volume point, the worst kept one named.
    EXPECT_TRUE(holds(text, "\nPoint by point: 0\\.00 mm RMS over all 6, worst point [1-6] at 0\\.00 mm; "
                            "worst kept point [1-6] at 0\\.00 mm\\.$"))
        << text.toStdString();
}

TEST(CalibrationRun, TouchesInAnotherOrderAreRefusedWithTheirNumbers)
{
    QList<glm::vec3> model, data;
    glm::mat4 motion;
    movedPoints(model, data, motion);
    // Points 2 and 5 touched the other way round: by nearness the motion
    // fits exactly, by number they lie 7.37 mm from their own (10 mm a unit).
    data.swapItemsAt(1, 4);
    auto run = std::make_shared<lumoCalibrationRun>();
    run->start(model.size(), model, data);
    ASSERT_TRUE(run->wait(120000));
    run->release();
    ASSERT_FALSE(run->succeeded());
    const QString text = run->refusalText();
    EXPECT_EQ(text, QString::fromStdString(run->message()));
    EXPECT_TRUE(text.startsWith("The points do not fit in the order given: ")) << text.toStdString();
    EXPECT_TRUE(holds(text, "Point by point: [0-9.]+ mm RMS over all 6, worst point [25] at 7\\.37 mm; "
                            "residual 0\\.00 mm to the nearest volume points over the 5 kept\\."))
        << text.toStdString();
    EXPECT_NEAR(run->bridge().worstPairedPoint().distance, glm::length(model[1] - model[4]), 1e-4);
}

TEST(CalibrationRun, CancelledRunEndsRefusedWithItsMessage)
{
    QList<glm::vec3> model, data;
    glm::mat4 motion;
    movedPoints(model, data, motion);
    auto run = std::make_shared<lumoCalibrationRun>();
    run->cancel();
    run->start(model.size(), model, data);
    ASSERT_TRUE(run->wait(30000));
    run->release();
    EXPECT_FALSE(run->succeeded());
    EXPECT_EQ(run->message(), "The calibration was cancelled");
    EXPECT_EQ(run->refusalText(), QString("The calibration was cancelled"));
}

TEST(CalibrationRun, AbandonedRunEndsOnItsOwn)
{
    QList<glm::vec3> model, data;
    glm::mat4 motion;
    movedPoints(model, data, motion);
    std::weak_ptr<lumoCalibrationRun> left;
    {
        auto run = std::make_shared<lumoCalibrationRun>();
        left = run;
        run->start(model.size(), model, data);
        // The caller gives up at once: the worker is let go with its run.
        run->release();
    }
    ASSERT_TRUE(spinUntil([&] { return left.expired(); }));
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Core;
}
