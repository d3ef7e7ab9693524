#include "QDigitizer/ui/lumoTrackerProtocol.h"
#include "lumoTrackerSimulator.h"
#include "trackerConnection.h"
#include "tests/support/lumoTestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>
#include <termios.h>

namespace
{
// Lets the event loop run for ms.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Lets the event loop run until done() holds, for at most ms; a loaded
// machine may be slow to deliver what a fast one delivers at once.
bool spinUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Waits until the device has written n replies in all, then a little more.
bool waitForReplies(lumoTrackerSimulator& sim, int n)
{
    QElapsedTimer t;
    t.start();
    while (sim.repliesSent() < n && t.elapsed() < 10000)
        spin(10);
    spin(60);
    return sim.repliesSent() >= n;
}

// Waits, serving no events, until the host has read n bytes from the
// device that it has not classed: they then come in at the next turn of the
// event loop, together.
bool waitUnread(lumoTrackerSimulator& sim, lumoTrackerProtocol& tracker, int n)
{
    QElapsedTimer t;
    t.start();
    auto done = [&] { return sim.unread() == 0 && tracker.unreadBytes() >= n; };
    while (!done() && t.elapsed() < 10000)
        QThread::msleep(2);
    return done();
}

// What the tracker announced.
struct Recorder
{
    std::vector<glm::vec3> presses;
    int refusals = 0;
    QStringList why;
    int lost = 0;
    QString lostReason;
    // Presses handed on when the loss was reported.
    int pressesAtLoss = -1;
    explicit Recorder(lumoTrackerProtocol& t)
    {
        QObject::connect(&t, &lumoTrackerProtocol::buttonPressed, [this](glm::vec3 p) { presses.push_back(p); });
        QObject::connect(&t, &lumoTrackerProtocol::pressRefused, [this](QString w) {
            ++refusals;
            why << w;
        });
        QObject::connect(&t, &lumoTrackerProtocol::deviceLost, [this](QString reason) {
            ++lost;
            lostReason = reason;
            pressesAtLoss = int(presses.size());
        });
    }
};

// Queries ("S\n", "P\n") the device has received.
int queriesReceived(const lumoTrackerSimulator& sim)
{
    int n = 0;
    for (const std::string& c : sim.commands())
        n += c == "S\n" || c == "P\n";
    return n;
}

using Connected = lumoConnectedTracker;

TEST(TrackerRecords, StatusRepliesGiveStationTextUnitsAndReadiness)
{
    struct Case
    {
        const char* reply;
        bool recognised;
        int station;
        const char* text;
        const char* units;
    } cases[] = {
        {"03S002000000000Tracker ready\r\n", true, 3, "Tracker ready", "cm."},
        {"01S00C000000000ok\n", true, 1, "ok", "in."},
        {"01S00c000000000ok\n", true, 1, "ok", "cm."},
        {"01S009", true, 1, "", "in."},
        {"01S\r\n", true, 1, "", ""}, // too short for units: no read past it
        {"01P002000000000x\n", false, 0, "Unrecognized", ""},
        {"0S", false, 0, "Unrecognized", ""},
        {"", false, 0, "Unrecognized", ""},
        {"0xS00200000000\n", false, 0, "Unrecognized", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const lumoTrackerStatus s = lumoTracker::parseStatus(QByteArray(c.reply));
        EXPECT_EQ(s.recognised, c.recognised);
        EXPECT_EQ(s.station, c.station);
        EXPECT_EQ(s.text, QString(c.text));
        EXPECT_EQ(s.units, QString(c.units));
    }
}

TEST(TrackerRecords, PositionRepliesGiveAPointOrAreRefused)
{
    const std::string good = lumoTrackerSimulator::positionRecord({1.5f, -22.25f, 103.125f});
    ASSERT_EQ(good.size(), 47u);
    struct Case
    {
        std::string reply;
        bool ok;
        glm::vec3 p;
    } cases[] = {
        {good, true, {1.5f, -22.25f, 103.125f}},
        {"01     1.0    2.0    3.0\n", true, {1.f, 2.f, 3.f}},
        {"01     1.0    2.0", false, {}},             // short
        {"01     1.0           3.0\r\n", false, {}},  // blank field
        {"01     1.0   abcd    3.0\r\n", false, {}},  // not numeric
        {"01     nan    2.0    3.0\r\n", false, {}},  // not finite
        {"01     inf    2.0    3.0\r\n", false, {}},
        {"01    1e39    2.0    3.0\r\n", false, {}},  // overflows a float
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        glm::vec3 p(7.0f);
        QString why;
        EXPECT_EQ(lumoTracker::parsePosition(QByteArray::fromStdString(c.reply), p, &why), c.ok);
        if (c.ok) {
            EXPECT_EQ(p, c.p);
        } else {
            EXPECT_EQ(p, glm::vec3(7.0f));
            EXPECT_FALSE(why.isEmpty());
        }
    }
}

TEST(TrackerSettings, EachItemReadsBackFromTheOpenPortAsItsLineSetting)
{
    struct Case
    {
        const char* parity;
        const char* stop;
        const char* flow;
        tcflag_t cflagSet, cflagClear, iflagSet;
        QSerialPort::Parity qParity;
        QSerialPort::StopBits qStop;
        QSerialPort::FlowControl qFlow;
    } cases[] = {
        {"NONE", "1", "OFF", 0, PARENB | CSTOPB | CRTSCTS, 0, QSerialPort::NoParity, QSerialPort::OneStop,
         QSerialPort::NoFlowControl},
        {"ODD", "2", "HARDWARE", PARENB | PARODD | CSTOPB | CRTSCTS, CMSPAR, 0, QSerialPort::OddParity,
         QSerialPort::TwoStop, QSerialPort::HardwareControl},
        {"EVEN", "1", "XONXOFF", PARENB, PARODD | CMSPAR | CRTSCTS, IXON | IXOFF, QSerialPort::EvenParity,
         QSerialPort::OneStop, QSerialPort::SoftwareControl},
        {"MARK", "1", "OFF", PARENB | PARODD | CMSPAR, 0, 0, QSerialPort::MarkParity, QSerialPort::OneStop,
         QSerialPort::NoFlowControl},
        {"SPACE", "2", "OFF", PARENB | CMSPAR | CSTOPB, PARODD, 0, QSerialPort::SpaceParity, QSerialPort::TwoStop,
         QSerialPort::NoFlowControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parity) + " " + c.stop + " " + c.flow);
        lumoTrackerSimulator sim;
        lumoTrackerProtocol tracker;
        lumoTrackerLineSettings s;
        s.parity = c.parity;
        s.stopBits = c.stop;
        s.flow = c.flow;
        s.baudRate = 9600;
        QString error;
        if (!connectToSimulator(tracker, sim, s, &error)) {
            // Some kernels' pseudo-terminals refuse parity: that is reported, never ignored.
            EXPECT_TRUE(error.contains("parity")) << error.toStdString();
            EXPECT_FALSE(tracker.isOpen());
            s.parity = "NONE";
            ASSERT_TRUE(connectToSimulator(tracker, sim, s, &error)) << error.toStdString();
        }
        QSerialPort::Parity parity = QSerialPort::UnknownParity;
        QSerialPort::StopBits stop = QSerialPort::UnknownStopBits;
        QSerialPort::FlowControl flow = QSerialPort::UnknownFlowControl;
        tracker.line()->withPort([&](QSerialPort& port) {
            parity = port.parity();
            stop = port.stopBits();
            flow = port.flowControl();
        });
        if (s.parity == c.parity) {
            EXPECT_EQ(parity, c.qParity);
        }
        EXPECT_EQ(stop, c.qStop);
        EXPECT_EQ(flow, c.qFlow);
        termios t;
        ASSERT_EQ(tcgetattr(sim.slaveFd(), &t), 0);
        const tcflag_t lineBits = CSTOPB | CRTSCTS;
        EXPECT_EQ(t.c_cflag & c.cflagSet & lineBits, c.cflagSet & lineBits);
        EXPECT_EQ(t.c_cflag & c.cflagClear & lineBits, tcflag_t(0));
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    }
}

TEST(TrackerSettings, RefusedOrUnknownSettingsAreReportedAndLeaveThePortClosed)
{
    const char* items[][3] = {{"ODDISH", "1", "OFF"}, {"NONE", "3", "OFF"},
                              {"NONE", "1", "RTS"}};
    for (auto& item : items) {
        SCOPED_TRACE(std::string(item[0]) + " " + item[1] + " " + item[2]);
        lumoTrackerSimulator sim;
        lumoTrackerProtocol tracker;
        lumoTrackerLineSettings s;
        s.parity = item[0];
        s.stopBits = item[1];
        s.flow = item[2];
        QString error;
        EXPECT_FALSE(tracker.connectPort(QString::fromStdString(sim.portPath()), s, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(tracker.isOpen());
    }
    lumoTrackerProtocol tracker;
    QString error;
    EXPECT_FALSE(tracker.connectPort("/dev/no-such-tracker", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(TrackerCommands, EachOperationWritesItsBytes)
{
    Connected c;
    ASSERT_TRUE(c.tracker.isOpen());
    struct Case
    {
        const char* name;
        std::function<void(lumoTrackerProtocol&)> run;
        std::string bytes;
    } cases[] = {
        {"ascii", [](lumoTrackerProtocol& t) { t.setAsciiFormat(); }, "F\n"},
        {"cm", [](lumoTrackerProtocol& t) { t.setUnits("cm."); }, "u\n"},
        {"in", [](lumoTrackerProtocol& t) { t.setUnits("in."); }, "U\n"},
        {"reinit", [](lumoTrackerProtocol& t) { t.reinitialize(); }, std::string("\x19\n", 2)},
        {"stylus on", [](lumoTrackerProtocol& t) { t.setStylusButtonMode(true); }, "e1,1\r"},
        {"stylus off", [](lumoTrackerProtocol& t) { t.setStylusButtonMode(false); }, "e1,0\r"},
        {"wake", [](lumoTrackerProtocol& t) { t.sendWake(); }, "W\n"},
        {"ready", [](lumoTrackerProtocol& t) { t.isTrackerReady(); }, "S\n"},
        {"position", [](lumoTrackerProtocol& t) { glm::vec3 p; t.getPosition(p); }, "P\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        spin(350); // past the silence after a re-initialisation
        c.sim.clearReceived();
        k.run(c.tracker);
        spinUntil([&] { return c.sim.received().size() >= k.bytes.size(); });
        EXPECT_EQ(c.sim.received(), k.bytes);
    }
    // The connection itself selects ASCII and centimetres.
    lumoTrackerSimulator sim;
    lumoTrackerProtocol tracker;
    ASSERT_TRUE(connectToSimulator(tracker, sim));
    spinUntil([&] { return sim.received().size() >= 4; });
    EXPECT_EQ(sim.received(), "F\nu\n");
}

TEST(TrackerCommands, QueriesReadTheDeviceAndFailCleanlyWhenItIsSilent)
{
    Connected c;
    // Answers in time however loaded the machine is.
    c.tracker.setQueryWait(5000);
    c.sim.setStation(4);
    c.sim.setPosition({10.5f, -3.25f, 7.0f});
    int station = 0;
    QString text, units;
    EXPECT_TRUE(c.tracker.getTrackerState(station, text));
    EXPECT_EQ(station, 4);
    EXPECT_EQ(text, QString("Tracker ready"));
    EXPECT_TRUE(c.tracker.getUnits(units));
    EXPECT_EQ(units, QString("cm."));
    c.tracker.setUnits("in.");
    EXPECT_TRUE(c.tracker.getUnits(units));
    EXPECT_EQ(units, QString("in."));
    glm::vec3 p(0.0f);
    EXPECT_TRUE(c.tracker.getPosition(p));
    EXPECT_EQ(p, glm::vec3(10.5f, -3.25f, 7.0f));

    c.sim.setMode(lumoTrackerSimulator::Mode::Silent);
    c.tracker.setQueryWait(50);
    units = "kept";
    p = glm::vec3(9.0f);
    EXPECT_FALSE(c.tracker.isTrackerReady());
    EXPECT_FALSE(c.tracker.getTrackerState(station, text));
    EXPECT_EQ(station, 0);
    EXPECT_EQ(text, QString("Unrecognized"));
    EXPECT_FALSE(c.tracker.getUnits(units));
    EXPECT_EQ(units, QString("kept"));
    QString why;
    EXPECT_FALSE(c.tracker.getPosition(p, &why));
    EXPECT_EQ(p, glm::vec3(9.0f));
    EXPECT_FALSE(why.isEmpty());
}

TEST(TrackerCommands, RepliesEndingInCrOrLfOrBothAreAllRead)
{
    for (const char* end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        Connected c;
        c.tracker.setQueryWait(5000);
        c.sim.setLineEnd(end);
        c.sim.setStation(5);
        c.sim.setPosition({1.25f, 2.5f, -3.0f});
        int station = 0;
        QString text;
        EXPECT_TRUE(c.tracker.getTrackerState(station, text));
        EXPECT_EQ(station, 5);
        EXPECT_EQ(text, QString("Tracker ready"));
        glm::vec3 p(0.0f);
        EXPECT_TRUE(c.tracker.getPosition(p));
        EXPECT_EQ(p, glm::vec3(1.25f, 2.5f, -3.0f));
        EXPECT_TRUE(c.tracker.getPosition(p)); // the reply before left nothing behind
        c.tracker.setStylusButtonMode(true);
        Recorder r(c.tracker);
        c.sim.press({4.f, 5.f, 6.f});
        spinUntil([&] { return r.presses.size() >= 1u; });
        ASSERT_EQ(r.presses.size(), 1u);
        EXPECT_EQ(r.presses[0], glm::vec3(4.f, 5.f, 6.f));
    }
}

TEST(TrackerPresses, PressesRightAfterATimedOutQueryCount)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    Recorder r(c.tracker);
    int station = 0;
    QString text;
    glm::vec3 p(0.0f);
    // A silent device: the press right after the timed-out query.
    c.sim.setMode(lumoTrackerSimulator::Mode::Silent);
    EXPECT_FALSE(c.tracker.getTrackerState(station, text));
    c.sim.press({1.f, 2.f, 3.f});
    spinUntil([&] { return r.presses.size() >= 1u; });
    ASSERT_EQ(r.presses.size(), 1u);
    EXPECT_EQ(r.presses[0], glm::vec3(1.f, 2.f, 3.f));
    // A slow device: its late status reply is dropped, the press after it kept.
    c.sim.setMode(lumoTrackerSimulator::Mode::Late);
    c.sim.setLateMs(300);
    int sent = c.sim.repliesSent();
    EXPECT_FALSE(c.tracker.getTrackerState(station, text));
    c.tracker.sendWake(); // the command after it
    EXPECT_TRUE(waitForReplies(c.sim, sent + 1));
    c.sim.press({4.f, 5.f, 6.f});
    spinUntil([&] { return r.presses.size() >= 2u; });
    EXPECT_EQ(r.refusals, 0);
    ASSERT_EQ(r.presses.size(), 2u);
    EXPECT_EQ(r.presses[1], glm::vec3(4.f, 5.f, 6.f));
    // A late position reply cannot be told from a press: it is reported as
    // its reply; the next press counts once the status query behind it is
    // answered.
    sent = c.sim.repliesSent();
    EXPECT_FALSE(c.tracker.getPosition(p));
    c.tracker.sendWake();
    EXPECT_TRUE(waitForReplies(c.sim, sent + 2));
    spinUntil([&] { return r.refusals >= 1 && c.tracker.owedReplies() == 0; });
    EXPECT_EQ(r.refusals, 1);
    EXPECT_EQ(c.tracker.owedReplies(), 0);
    c.sim.press({7.f, 8.f, 9.f});
    spinUntil([&] { return r.presses.size() >= 3u; });
    ASSERT_EQ(r.presses.size(), 3u);
    EXPECT_EQ(r.presses[2], glm::vec3(7.f, 8.f, 9.f));
}

TEST(TrackerPresses, RecordsAreFramedAtTheirLineEndAndCheckedBeforeTheyCount)
{
    const std::string rec = lumoTrackerSimulator::positionRecord({1.f, 2.f, 3.f});
    const std::string rec2 = lumoTrackerSimulator::positionRecord({4.f, 5.f, 6.f});
    const std::string body = rec.substr(0, 45), body2 = rec2.substr(0, 45);
    struct Case
    {
        const char* name;
        std::vector<std::string> writes;
        bool stylusMode;
        int presses;
        int refusals;
    } cases[] = {
        {"one press", {rec}, true, 1, 0},
        {"two in one write", {rec + rec2}, true, 2, 0},
        {"split over two writes", {rec.substr(0, 20), rec.substr(20)}, true, 1, 0},
        {"stylus mode off", {rec}, false, 0, 0},
        {"46 bytes", {rec.substr(0, 44) + "\r\n"}, true, 0, 1},
        {"other first character", {"1" + rec.substr(1)}, true, 0, 1},
        {"blank field", {"01           2.000  3.000" + std::string(20, ' ') + "\r\n"}, true, 0, 1},
        {"non-numeric", {"01   abcd  2.000  3.000" + std::string(22, ' ') + "\r\n"}, true, 0, 1},
        {"nan", {"01    nan  2.000  3.000" + std::string(22, ' ') + "\r\n"}, true, 0, 1},
        {"zero byte", {rec.substr(0, 10) + std::string(1, '\0') + rec.substr(11)}, true, 0, 1},
        {"blank line", {"\r\n"}, true, 0, 0},
        {"CR alone", {body + "\r"}, true, 1, 0},
        {"LF alone", {body + "\n"}, true, 1, 0},
        {"CR alone, two in one write", {body + "\r" + body2 + "\r"}, true, 2, 0},
        {"CR LF split between CR and LF", {body + "\r", "\n"}, true, 1, 0},
        {"44 bytes and CR alone", {rec.substr(0, 44) + "\r"}, true, 0, 1},
        {"46 bytes", {rec.substr(0, 45) + "0\r\n"}, true, 0, 1},
        // A head that lost its line end joins the next record: the fields
        // shift, so the whole line goes.
        {"a head without its line end, then a whole record", {"01   7.", rec}, true, 0, 1},
        {"a head without its line end, then two whole records", {"01   7.", rec + rec2}, true, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        c.tracker.setStylusButtonMode(k.stylusMode);
        Recorder r(c.tracker);
        for (const std::string& w : k.writes) {
            c.sim.writeRaw(w);
            spin(40);
        }
        spinUntil([&] { return int(r.presses.size()) >= k.presses && r.refusals >= k.refusals; }, 2000);
        spin(40);
        EXPECT_EQ(r.refusals, k.refusals);
        ASSERT_EQ(int(r.presses.size()), k.presses);
        if (k.presses > 0) {
            EXPECT_EQ(r.presses.front(),
                      k.writes.front() == "01   7." ? glm::vec3(4.f, 5.f, 6.f) : glm::vec3(1.f, 2.f, 3.f));
        }
        if (k.refusals > 0 && k.writes.front() == "01   7.") {
            // The message says what went: its length and its text.
            EXPECT_TRUE(r.why.value(0).contains("Discarded 52 bytes")) << r.why.value(0).toStdString();
            EXPECT_TRUE(r.why.value(0).contains("01   7.01")) << r.why.value(0).toStdString();
        }
        if (k.presses > 1) {
            EXPECT_EQ(r.presses[1], glm::vec3(4.f, 5.f, 6.f));
        }
    }
}

TEST(TrackerPresses, RepliesNeverCountAsPressesEvenWhenTheyComeLate)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    Recorder r(c.tracker);
    glm::vec3 p(0.0f);
    c.tracker.setQueryWait(5000);
    EXPECT_TRUE(c.tracker.getPosition(p));
    c.tracker.setQueryWait(50);
    spin(50);
    EXPECT_TRUE(r.presses.empty());

    c.sim.setMode(lumoTrackerSimulator::Mode::Late);
    c.sim.setLateMs(300);
    int sent = c.sim.repliesSent();
    EXPECT_FALSE(c.tracker.getPosition(p));
    c.tracker.sendWake();
    // The late reply, and that of the status query behind it, arrive with no
    // command pending.
    EXPECT_TRUE(waitForReplies(c.sim, sent + 2));
    EXPECT_TRUE(r.presses.empty());
    // A late status reply is not taken as the next query's answer.
    int station;
    QString text;
    EXPECT_FALSE(c.tracker.getTrackerState(station, text));
    c.tracker.sendWake();
    EXPECT_TRUE(waitForReplies(c.sim, sent + 3));
    c.sim.setMode(lumoTrackerSimulator::Mode::Silent);
    EXPECT_FALSE(c.tracker.getPosition(p));
    spin(lumoTrackerProtocol::kProbeMs + 200);
    // However long a silent tracker owes the reply, a position record is
    // that reply...
    c.sim.press({1.f, 1.f, 1.f});
    spinUntil([&] { return r.refusals >= 1; });
    EXPECT_TRUE(r.presses.empty());
    EXPECT_EQ(r.refusals, 1);
    // ...until it answers a status query sent after it: presses count again.
    c.sim.setMode(lumoTrackerSimulator::Mode::Answering);
    EXPECT_TRUE(spinUntil([&] { return c.tracker.owedReplies() == 0; }));
    c.sim.press({1.f, 1.f, 1.f});
    spinUntil([&] { return r.presses.size() >= 1u; });
    EXPECT_EQ(r.presses.size(), 1u);
}

TEST(TrackerPresses, EveryLateReplyIsTakenByItsQueryHoweverManyAreOwed)
{
    struct Case
    {
        int lateMs;
        const char* queries; // P: position, S: status, in a row
    } cases[] = {{120, "PP"}, {120, "PSPS"}, {400, "PPP"}, {400, "SPPS"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.lateMs << " ms, " << k.queries);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        Recorder r(c.tracker);
        c.sim.setPosition({1.f, 2.f, 3.f});
        c.sim.setMode(lumoTrackerSimulator::Mode::Late);
        c.sim.setLateMs(k.lateMs);
        const int before = c.sim.repliesSent();
        int positions = 0, n = 0;
        for (const char* q = k.queries; *q; ++q, ++n) {
            glm::vec3 p;
            int station;
            QString text;
            if (*q == 'P') {
                ++positions;
                EXPECT_FALSE(c.tracker.getPosition(p));
            } else {
                // Its answer may be that of the status query behind an
                // earlier position query: what it says is not asked here.
                c.tracker.getTrackerState(station, text);
            }
        }
        c.tracker.sendWake(); // the command after the last query
        EXPECT_GT(c.tracker.owedReplies(), 0);
        // Each position query left without a reply has a status query behind
        // it, and a status reply that leaves replies owed brings another at
        // once: every reply but that of the last query, which waits for a
        // command after it, comes.
        ASSERT_TRUE(waitForReplies(c.sim, before + n + positions));
        spinUntil([&] { return c.tracker.owedReplies() == 0 && r.refusals >= positions; });
        EXPECT_TRUE(r.presses.empty());
        EXPECT_EQ(r.refusals, positions); // each late position reply is named
        EXPECT_EQ(c.tracker.owedReplies(), 0);
        // The replies the device still holds come once a command follows
        // them: a query of ours, answered at once, brings them and is
        // answered last.
        c.sim.setMode(lumoTrackerSimulator::Mode::Answering);
        c.tracker.setQueryWait(5000);
        int station;
        QString text;
        EXPECT_TRUE(c.tracker.getTrackerState(station, text));
        ASSERT_TRUE(spinUntil(
            [&] { return c.sim.repliesSent() - before >= queriesReceived(c.sim) && c.tracker.owedReplies() == 0; }));
        c.tracker.setQueryWait(50);
        EXPECT_TRUE(r.presses.empty());
        EXPECT_EQ(r.refusals, positions);

        // A real press between queries counts once, with its own point.
        c.sim.press({7.f, 8.f, 9.f});
        spinUntil([&] { return r.presses.size() >= 1u; });
        ASSERT_EQ(r.presses.size(), 1u);
        EXPECT_EQ(r.presses[0], glm::vec3(7.f, 8.f, 9.f));
        // So does one while a status reply is late: it is not of that form.
        c.sim.setMode(lumoTrackerSimulator::Mode::Late);
        EXPECT_FALSE(c.tracker.getTrackerState(station, text));
        c.sim.press({4.f, 5.f, 6.f});
        c.tracker.sendWake();
        // The press itself is waited for: a count of replies says nothing of it.
        spinUntil([&] { return r.presses.size() >= 2u || r.refusals > positions; });
        ASSERT_EQ(r.presses.size(), 2u) << r.why.join("; ").toStdString();
        EXPECT_EQ(r.presses[1], glm::vec3(4.f, 5.f, 6.f));
        EXPECT_EQ(r.refusals, positions) << r.why.join("; ").toStdString();
        EXPECT_TRUE(spinUntil([&] { return c.tracker.owedReplies() == 0; }));
    }
}

TEST(TrackerPresses, AQueryGetsItsOwnReplyNotThatOfTheQueryBefore)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    Recorder r(c.tracker);
    // Each reply reports the stylus one step further; only the first is late,
    // and comes while the second query waits.
    c.sim.setPosition({1.f, 2.f, 3.f});
    c.sim.setPositionStep({1.f, 0.f, 0.f});
    c.sim.delayNextReplies({400, 0});
    QString text;
    EXPECT_FALSE(c.tracker.getPositionText(text));
    glm::vec3 p(0.0f);
    c.tracker.setQueryWait(2000);
    EXPECT_TRUE(c.tracker.getPosition(p));
    EXPECT_EQ(p, glm::vec3(2.f, 2.f, 3.f));
    spin(60);
    EXPECT_TRUE(r.presses.empty());
    EXPECT_EQ(c.tracker.owedReplies(), 0);
}

// The tracker answers in order: a position query left without its reply
// owes it until a status reply to a query sent after it has come. A press
// before that reply is taken for the owed reply; one after it counts.
TEST(TrackerPresses, AStatusReplySettlesTheLostPositionRepliesBeforeIt)
{
    const int hold = lumoTrackerSimulator::kHold;
    struct Case
    {
        const char* name;
        std::vector<int> delays; // the position reply, then the status query behind it
        bool inTimeQuery;        // a status query of the user's after the loss
        bool pressBeforeTheAnswer;
    } cases[] = {
        {"lost reply, the status query behind it answered", {-1, 0}, false, false},
        {"lost reply, that status reply lost too, the next one answered", {-1, -1}, false, false},
        {"lost reply, that status reply lost too, then an in-time query", {-1, -1}, true, false},
        {"lost reply, a press before the status reply", {-1, hold}, false, true},
        {"late reply, a press before the status reply", {300, hold}, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        Recorder r(c.tracker);
        c.sim.setPosition({1.f, 2.f, 3.f});
        c.sim.delayNextReplies(k.delays);
        glm::vec3 p;
        EXPECT_FALSE(c.tracker.getPosition(p));
        if (k.pressBeforeTheAnswer) {
            c.sim.press({4.f, 5.f, 6.f});
            ASSERT_TRUE(spinUntil([&] { return r.refusals >= 1; }));
            EXPECT_TRUE(r.presses.empty());
            EXPECT_EQ(r.why.value(0), "A late reply to an earlier position query: not taken as a press.");
            EXPECT_EQ(c.tracker.owedReplies(), 1);
            c.sim.release();
        }
        if (k.inTimeQuery) {
            int station = 0;
            QString text;
            EXPECT_TRUE(c.tracker.getTrackerState(station, text));
        }
        EXPECT_TRUE(spinUntil([&] { return c.tracker.owedReplies() == 0; }));
        const int refusals = r.refusals;
        c.sim.press({7.f, 8.f, 9.f});
        EXPECT_TRUE(spinUntil([&] { return !r.presses.empty(); }));
        EXPECT_EQ(r.presses, std::vector<glm::vec3>{glm::vec3(7.f, 8.f, 9.f)});
        // The late reply and the early press are each named once.
        EXPECT_EQ(r.refusals, refusals);
        EXPECT_EQ(r.refusals, int(k.pressBeforeTheAnswer) + int(k.delays[0] >= 0));
    }
}

// The tracker answers in order, so a status reply that comes in its query's
// wait gives up every older reply still owed, at once: the press right after
// it is taken. Here the position reply is lost, and so is the reply to the
// status query sent behind it; the user's own status query is answered.
TEST(TrackerPresses, AReplyInTimeGivesUpTheOlderRepliesStillOwed)
{
    struct Case
    {
        const char* name;
        const char* lineEnd;
        std::function<bool(lumoTrackerProtocol&)> query;
    } cases[] = {
        {"tracker state, CR LF", "\r\n",
         [](lumoTrackerProtocol& t) {
             int station = 0;
             QString text;
             return t.getTrackerState(station, text);
         }},
        {"ready, LF", "\n", [](lumoTrackerProtocol& t) { return t.isTrackerReady(); }},
        {"units, CR", "\r",
         [](lumoTrackerProtocol& t) {
             QString units;
             return t.getUnits(units);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        c.sim.setLineEnd(k.lineEnd);
        Recorder r(c.tracker);
        c.sim.setPosition({1.f, 2.f, 3.f});
        c.sim.delayNextReplies({-1, -1});
        glm::vec3 p;
        EXPECT_FALSE(c.tracker.getPosition(p));
        EXPECT_EQ(c.tracker.owedReplies(), 1);
        // In time however loaded the machine is.
        c.tracker.setQueryWait(5000);
        ASSERT_TRUE(k.query(c.tracker));
        // Settled by that reply, not by a later status query.
        EXPECT_EQ(c.tracker.owedReplies(), 0);
        c.sim.press({7.f, 8.f, 9.f});
        EXPECT_TRUE(spinUntil([&] { return !r.presses.empty(); }));
        EXPECT_EQ(r.presses, std::vector<glm::vec3>{glm::vec3(7.f, 8.f, 9.f)});
        EXPECT_EQ(r.refusals, 0) << r.why.join("; ").toStdString();
    }
}

// However late a reply comes, even seconds after its query, it is the
// reply; the program's clock has no say.
TEST(TrackerPresses, RepliesSecondsLateAreNeverTakenForPresses)
{
    for (int lateMs : {1200, 2500}) {
        SCOPED_TRACE(lateMs);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        Recorder r(c.tracker);
        c.sim.setPosition({1.f, 2.f, 3.f});
        c.sim.delayNextReplies({lateMs, 0});
        glm::vec3 p;
        EXPECT_FALSE(c.tracker.getPosition(p));
        spinUntil([&] { return !r.presses.empty() || (r.refusals >= 1 && c.tracker.owedReplies() == 0); });
        EXPECT_TRUE(r.presses.empty());
        EXPECT_EQ(r.refusals, 1);
        c.sim.press({7.f, 8.f, 9.f});
        ASSERT_TRUE(spinUntil([&] { return !r.presses.empty(); }));
        EXPECT_EQ(r.presses, std::vector<glm::vec3>{glm::vec3(7.f, 8.f, 9.f)});
    }
}

// The thread is busy far past any give-up while a reply 250 ms late comes
// in: read afterwards, it is still the reply.
TEST(TrackerPresses, AReplyReadAfterTheThreadWasBusyIsStillAReply)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    Recorder r(c.tracker);
    c.sim.setPosition({1.f, 2.f, 3.f});
    c.sim.delayNextReplies({250, 0});
    glm::vec3 p;
    EXPECT_FALSE(c.tracker.getPosition(p));
    // Busy, serving no events, for 1.5 s and until the reply is in.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 1500 || c.sim.positionRepliesSent() < 1)
        QThread::msleep(5);
    ASSERT_TRUE(waitUnread(c.sim, c.tracker, 47));
    spinUntil([&] { return !r.presses.empty() || (r.refusals >= 1 && c.tracker.owedReplies() == 0); });
    EXPECT_TRUE(r.presses.empty());
    EXPECT_EQ(r.refusals, 1);
}

// Two hundred presses in one read: a few are handed on per turn of the
// event loop, and whatever was queued for the turn runs in between.
TEST(TrackerPresses, ABurstIsHandedOnAFewPressesPerTurn)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    std::string burst;
    for (int i = 0; i < 200; ++i)
        burst += lumoTrackerSimulator::positionRecord({float(i), 1.f, 2.f});
    std::vector<glm::vec3> presses;
    int atNextTurn = -1;
    QObject::connect(&c.tracker, &lumoTrackerProtocol::buttonPressed, [&](glm::vec3 p) {
        presses.push_back(p);
        // As a click on Stop would come: after this turn's presses.
        if (presses.size() == 1u)
            QMetaObject::invokeMethod(
                &c.tracker, [&] { atNextTurn = int(presses.size()); }, Qt::QueuedConnection);
    });
    c.sim.writeRaw(burst);
    ASSERT_TRUE(waitUnread(c.sim, c.tracker, lumoTrackerProtocol::kPressBatch * 47));
    ASSERT_TRUE(spinUntil([&] { return presses.size() >= 200u; }));
    EXPECT_EQ(atNextTurn, lumoTrackerProtocol::kPressBatch);
    ASSERT_EQ(presses.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(presses[size_t(i)].x, float(i)) << i;
    EXPECT_EQ(c.tracker.undelivered(), 0);
}

// While asked (patient points are being entered), a press that arrives
// within a few tens of ms of the press before is refused with a message.
TEST(TrackerPresses, QuickRepeatsAreRefusedWhileAsked)
{
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        c.tracker.setRefuseQuickRepeats(refuse);
        Recorder r(c.tracker);
        std::string burst;
        for (int i = 0; i < 50; ++i)
            burst += lumoTrackerSimulator::positionRecord({float(i), 1.f, 2.f});
        c.sim.writeRaw(burst);
        ASSERT_TRUE(waitUnread(c.sim, c.tracker, int(burst.size())));
        ASSERT_TRUE(spinUntil([&] { return int(r.presses.size()) + r.refusals >= 50; }));
        if (refuse) {
            ASSERT_EQ(r.presses.size(), 1u);
            EXPECT_EQ(r.presses[0].x, 0.f);
            EXPECT_EQ(r.refusals, 49);
            EXPECT_EQ(r.why.value(0), "A press 0 ms after the one before: not taken. Press once for each point.");
        } else {
            EXPECT_EQ(r.presses.size(), 50u);
            EXPECT_EQ(r.refusals, 0);
        }
        // A press that arrives more than that after the one before counts.
        const size_t taken = r.presses.size();
        QThread::msleep(lumoTrackerProtocol::kRepeatMs + 10);
        c.sim.press({9.f, 9.f, 9.f});
        ASSERT_TRUE(spinUntil([&] { return r.presses.size() > taken; }));
        EXPECT_EQ(r.presses.back(), glm::vec3(9.f));
    }
}

// A hang-up while presses the line has read wait, to a handler that takes
// 10 ms each: each is handed on, then the loss is reported, as the device
// hanging up.
TEST(TrackerPort, AHangUpIsReportedAfterThePressesReadBeforeIt)
{
    for (int n : {0, 26}) {
        SCOPED_TRACE(n);
        Connected c;
        c.tracker.setStylusButtonMode(true);
        Recorder r(c.tracker);
        QObject::connect(&c.tracker, &lumoTrackerProtocol::buttonPressed, [](glm::vec3) { QThread::msleep(10); });
        std::string burst;
        for (int i = 0; i < n; ++i)
            burst += lumoTrackerSimulator::positionRecord({float(i), 1.f, 2.f});
        if (n > 0) {
            c.sim.writeRaw(burst);
            ASSERT_TRUE(waitUnread(c.sim, c.tracker, int(burst.size())));
        }
        c.sim.hangUp();
        ASSERT_TRUE(spinUntil([&] { return r.lost >= 1; }));
        spin(50);
        EXPECT_EQ(r.lost, 1);
        EXPECT_EQ(r.lostReason.toStdString(), "the device hung up");
        EXPECT_EQ(r.pressesAtLoss, n);
        ASSERT_EQ(int(r.presses.size()), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(r.presses[size_t(i)].x, float(i));
        EXPECT_FALSE(c.tracker.isOpen());
        glm::vec3 p;
        EXPECT_FALSE(c.tracker.getPosition(p)); // no crash on a closed port
    }
}

// Presses 30 ms apart while the program is busy for 300 ms: read together
// afterwards, the second is refused with the interval it came at.
TEST(TrackerPresses, AQuickRepeatIsJudgedByWhenItCameNotWhenItIsRead)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    c.tracker.setRefuseQuickRepeats(true);
    Recorder r(c.tracker);
    double gap = 0.0;
    std::thread hand([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto first = std::chrono::steady_clock::now();
        c.sim.press({1.f, 2.f, 3.f});
        std::this_thread::sleep_until(first + std::chrono::milliseconds(30));
        const auto second = std::chrono::steady_clock::now();
        c.sim.press({4.f, 5.f, 6.f});
        gap = std::chrono::duration<double, std::milli>(second - first).count();
    });
    // Busy, serving no events.
    QThread::msleep(300);
    hand.join();
    ASSERT_TRUE(spinUntil([&] { return r.presses.size() + size_t(r.refusals) >= 2u; }));
    spin(20);
    ASSERT_FALSE(r.presses.empty());
    EXPECT_EQ(r.presses[0], glm::vec3(1.f, 2.f, 3.f));
    // A loaded machine may hold the hand itself past the limit: two touches.
    if (gap >= lumoTrackerProtocol::kRepeatMs - 10) {
        std::cout << "The presses were written " << gap << " ms apart." << std::endl;
        return;
    }
    ASSERT_EQ(r.presses.size(), 1u);
    ASSERT_EQ(r.refusals, 1);
    const QRegularExpression refused("^A press (\\d+) ms after the one before: not taken\\.");
    const QRegularExpressionMatch m = refused.match(r.why.value(0));
    ASSERT_TRUE(m.hasMatch()) << r.why.value(0).toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), gap, 10.0) << r.why.value(0).toStdString();
}

// A burst of presses to a handler that takes 6 ms each: no turn of the
// event loop starts a press after 20 ms of presses, and turns take several.
TEST(TrackerPresses, SlowHandlersGetAtMostTwentyMillisecondsOfPressesPerTurn)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    // When each press of a turn started, ms; a new turn begins when the
    // event loop has turned since the press before.
    std::vector<std::vector<qint64>> turns;
    bool turned = true;
    QElapsedTimer clock;
    clock.start();
    int presses = 0;
    QObject::connect(&c.tracker, &lumoTrackerProtocol::buttonPressed, [&](glm::vec3) {
        if (turned) {
            turns.emplace_back();
            turned = false;
            QMetaObject::invokeMethod(
                &c.tracker, [&] { turned = true; }, Qt::QueuedConnection);
        }
        turns.back().push_back(clock.elapsed());
        ++presses;
        QThread::msleep(6);
    });
    std::string burst;
    const int n = 60;
    for (int i = 0; i < n; ++i)
        burst += lumoTrackerSimulator::positionRecord({float(i), 1.f, 2.f});
    c.sim.writeRaw(burst);
    ASSERT_TRUE(waitUnread(c.sim, c.tracker, int(burst.size())));
    ASSERT_TRUE(spinUntil([&] { return presses >= n; }, 60000));
    size_t most = 0;
    for (const std::vector<qint64>& t : turns) {
        EXPECT_LE(t.back() - t.front(), lumoTrackerProtocol::kBatchMs);
        most = std::max(most, t.size());
    }
    EXPECT_GT(most, 1u);
    EXPECT_GE(turns.size(), size_t(n) * 6 / (lumoTrackerProtocol::kBatchMs + 6));
}

// A flood of wrong-length lines while the program is busy: the line keeps
// no more than its bound, says how much it dropped, and takes a press after.
TEST(TrackerPort, AFloodIsBoundedAndWhatWasDroppedIsNamed)
{
    Connected c;
    c.tracker.setStylusButtonMode(true);
    Recorder r(c.tracker);
    std::atomic<bool> done{false};
    std::thread flood([&] {
        const std::string line = "01 1.000 2.000 3.000\r\n";
        std::string block;
        while (block.size() < 64 * 1024)
            block += line;
        for (int i = 0; i < 96; ++i) // 6 MiB
            c.sim.writeRaw(block);
        done = true;
    });
    // Busy, serving no events, while the line reads.
    int most = 0;
    while (!done) {
        most = std::max(most, c.tracker.unreadBytes());
        QThread::msleep(2);
    }
    flood.join();
    most = std::max(most, c.tracker.unreadBytes());
    EXPECT_LE(most, lumoSerialLine::kMaxUntaken);
    ASSERT_TRUE(spinUntil([&] { return r.why.filter("were dropped").size() >= 1; }, 60000))
        << r.refusals << " refusals";
    const QString named = r.why.filter("were dropped").value(0);
    EXPECT_TRUE(named.contains(QRegularExpression("^\\d+ bytes from the tracker were dropped: they came faster than "
                                                  "the program could read them\\.$")))
        << named.toStdString();
    // Afterwards a press counts again.
    spinUntil([&] { return c.tracker.unreadBytes() == 0 && c.tracker.undelivered() == 0; }, 60000);
    c.sim.press({7.f, 8.f, 9.f});
    ASSERT_TRUE(spinUntil([&] { return !r.presses.empty(); }, 60000));
    EXPECT_EQ(r.presses.back(), glm::vec3(7.f, 8.f, 9.f));
}

// A press whose line end comes after the program has written a command:
// it began before the command went out, so it is a press, not the answer.
TEST(TrackerPresses, APressSplitAroundACommandIsStillAPress)
{
    struct Case
    {
        const char* name;
        bool query;
    } cases[] = {{"a position query", true}, {"a command without reply", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        c.sim.setLateUntilNextCommand(false);
        c.tracker.setStylusButtonMode(true);
        c.tracker.setQueryWait(5000);
        c.tracker.setPause(200);
        Recorder r(c.tracker);
        c.sim.setPosition({1.f, 2.f, 3.f});
        // The reply comes well after the press's line end.
        c.sim.delayNextReplies({150});
        const std::string rec = lumoTrackerSimulator::positionRecord({4.f, 5.f, 6.f});
        c.sim.writeRaw(rec.substr(0, 30));
        ASSERT_TRUE(waitUnread(c.sim, c.tracker, 30));
        c.sim.clearReceived();
        // The rest follows as soon as the device has the command.
        std::thread rest([&] {
            QElapsedTimer t;
            t.start();
            while (c.sim.received().empty() && t.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c.sim.writeRaw(rec.substr(30));
        });
        if (k.query) {
            glm::vec3 p(0.0f);
            QString why;
            EXPECT_TRUE(c.tracker.getPosition(p, &why)) << why.toStdString();
            EXPECT_EQ(p, glm::vec3(1.f, 2.f, 3.f));
        } else {
            c.tracker.sendWake();
        }
        rest.join();
        ASSERT_TRUE(spinUntil([&] { return !r.presses.empty() || r.refusals > 0; }));
        spin(20);
        EXPECT_EQ(r.refusals, 0) << r.why.join("; ").toStdString();
        EXPECT_EQ(r.presses, std::vector<glm::vec3>{glm::vec3(4.f, 5.f, 6.f)});
        EXPECT_EQ(c.tracker.owedReplies(), 0);
    }
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Core;
}
