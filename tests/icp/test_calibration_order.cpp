// The calibration judged against the order the points were given in (point i
// of the tracker against volume point i), and layouts of points that cannot
// fix the pose.
#include <gtest/gtest.h>

#include "IcpTestSupport.h"

#include <regex>
#include <set>

using namespace icptest;

namespace {

// A volume 256 mm across: a normalised unit is 128 mm.
const double kUnitMm = 128;

double units(double mm)
{
    return mm / kUnitMm;
}

glm::dvec3 onDome(double h, double phi)
{
    const glm::dvec3 semi(0.7, 0.85, 0.75);
    const double r = std::sqrt(1 - h * h);
    return semi * glm::dvec3(r * std::cos(phi), r * std::sin(phi), h);
}

// n points spread over the dome of the head, z pointing up.
std::vector<glm::dvec3> overTheHead(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<glm::dvec3> p;
    for (int i = 0; i < n; ++i)
        p.push_back(onDome(0.08 + 0.9 * (i + u(rng)) / n, 2 * kPi * u(rng)));
    return p;
}

// Twelve points over the head in six pairs, each the other turned by 180
// degrees about the vertical axis: the set maps onto itself.
std::vector<glm::dvec3> symmetricOverTheHead(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<glm::dvec3> p;
    for (int i = 0; i < 6; ++i) {
        const glm::dvec3 a = onDome(0.15 + 0.75 * (i + u(rng)) / 6, kPi * (i + u(rng)) / 3);
        p.push_back(a);
        p.push_back(glm::dvec3(-a.x, -a.y, a.z));
    }
    return p;
}

// n points along a line lengthMm long across the head, offMm RMS from it.
std::vector<glm::dvec3> alongALine(int n, double lengthMm, double offMm, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> off(0, units(offMm) / std::sqrt(2.0));
    const glm::dvec3 along(0.8, 0.6, 0), across1(-0.6, 0.8, 0), across2(0, 0, 1);
    std::vector<glm::dvec3> p;
    for (int i = 0; i < n; ++i) {
        const double s = units(lengthMm) * (double(i) / (n - 1) - 0.5);
        p.push_back(glm::dvec3(0, 0, 0.3) + s * along + off(rng) * across1 + off(rng) * across2);
    }
    return p;
}

// n points in a plane across the face, 150 by 120 mm.
std::vector<glm::dvec3> inAPlane(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<glm::dvec3> p;
    for (int i = 0; i < n; ++i)
        p.push_back(glm::dvec3(units(150) * u(rng), 0.6, 0.2 + units(120) * u(rng)));
    return p;
}

const glm::dmat3 kTwentyDegrees = rotation({0.3, 1, 0.2}, 20 * kPi / 180);
const glm::dvec3 kThirtyOneMm(units(18.6), units(-19.8), units(14.9));

// The touches of the points, 0.5 mm off in each direction, seen by a tracker
// that the motion (R, t) brings onto the volume: by default 20 degrees and
// 31 mm.
Scene touched(const std::vector<glm::dvec3> &points, unsigned seed, const glm::dmat3 &R = kTwentyDegrees,
              const glm::dvec3 &t = kThirtyOneMm)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, units(0.5));
    Scene s;
    s.R = R;
    s.t = t;
    for (const glm::dvec3 &m : points) {
        const glm::dvec3 d = glm::transpose(s.R) * (m - s.t) + glm::dvec3(noise(rng), noise(rng), noise(rng));
        s.model.append(glm::vec3(m));
        s.data.append(glm::vec3(d));
    }
    return s;
}

// Mean and largest distance, in mm, by which the motion m misplaces the
// head's points (its dome and the level below it).
struct HeadError
{
    double mean, largest;
};

HeadError headError(const Scene &s, const glm::mat4 &m)
{
    const glm::dmat3 R(glm::mat3{m});
    const glm::dvec3 t(m[3]);
    HeadError e{0, 0};
    int count = 0;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 24; ++j) {
            const glm::dvec3 h = onDome(-0.3 + 1.2 * i / 10, 2 * kPi * j / 24);
            const double d = glm::length(R * (glm::transpose(s.R) * (h - s.t)) + t - h) * kUnitMm;
            e.mean += d;
            e.largest = std::max(e.largest, d);
            ++count;
        }
    e.mean /= count;
    return e;
}

struct Outcome
{
    bool refused = false;
    std::string message;
    glm::mat4 m{1.0f};
};

// One calibration as the dialog makes it, with the configuration in the
// working directory (the built-in one when there is none).
Outcome calibrate(bridgeInterface &bridge, const Scene &s)
{
    bridge.setTrackerMapping(20.0 / 256, -1);
    std::filesystem::remove("calibration_output.txt");
    Outcome o;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        o.m = bridge.registerPoints(s.data.size(), s.model, s.data);
    } catch (const lumoCalibrationError &e) {
        o.refused = true;
        o.message = e.what();
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return o;
}

double number(const std::smatch &m, int i)
{
    return std::stod(m[size_t(i)].str());
}

// The paired figures a refusal names, checked against the bridge's own.
void expectPairedFigures(const std::string &message, const bridgeInterface &bridge)
{
    std::smatch m;
    ASSERT_TRUE(std::regex_search(message, m,
                                  std::regex("Point by point: ([0-9.]+) mm RMS over all ([0-9]+), worst point "
                                             "([0-9]+) at ([0-9.]+) mm; residual ([0-9.]+) mm to the nearest "
                                             "volume points over the ([0-9]+) kept\\.")))
        << message;
    EXPECT_NEAR(number(m, 1), bridge.pairedResidualOverAll() * kUnitMm, 0.006);
    EXPECT_EQ(std::stoi(m[2]), bridge.totalPoints());
    EXPECT_EQ(std::stoi(m[3]), bridge.worstPairedPoint().number);
    EXPECT_NEAR(number(m, 4), bridge.worstPairedPoint().distance * kUnitMm, 0.006);
    EXPECT_NEAR(number(m, 5), bridge.residual() * kUnitMm, 0.006);
    EXPECT_EQ(std::stoi(m[6]), bridge.keptPoints());
    // By number point i of the tracker lies this far from volume point i.
    const std::vector<double> &paired = bridge.pairedPointDistances();
    ASSERT_TRUE(bridge.hasPairs());
    ASSERT_EQ(int(paired.size()), bridge.totalPoints());
    EXPECT_EQ(*std::max_element(paired.begin(), paired.end()), bridge.worstPairedPoint().distance);
    EXPECT_EQ(paired[size_t(bridge.worstPairedPoint().number - 1)], bridge.worstPairedPoint().distance);
}

// A refusal of a motion turned over: good by nearness, every kept point far
// from its own volume point, the head misplaced.
void expectTurnedOverRefused(const Outcome &o, const bridgeInterface &bridge, const Scene &s)
{
    ASSERT_TRUE(o.refused) << "accepted " << angleBetween(glm::dmat3(glm::mat3(o.m)), s.R) << " degrees off";
    ASSERT_TRUE(bridge.hasPairs()) << o.message;
    const glm::mat4 found =
        bridgeInterface::rigidMatrix(bridge.search().bestRotation(), bridge.search().bestTranslation());
    EXPECT_GT(angleBetween(glm::dmat3(glm::mat3(found)), s.R), 175.0);
    EXPECT_GT(headError(s, found).mean, 50.0);
    EXPECT_LT(bridge.residual() * kUnitMm, 1.5);
    EXPECT_GT(bridge.pairedResidualOverAll() * kUnitMm, 50.0);
    EXPECT_EQ(o.message.rfind("The points do not fit in the order given: 10 of the 10 points kept by the fit lie "
                              "farther than 5.12 mm from their own volume points, point ",
                              0),
              0u)
        << o.message;
    expectPairedFigures(o.message, bridge);
    EXPECT_NE(o.message.find("a layout that a turn of the head maps onto itself needs a point that breaks the "
                             "symmetry"),
              std::string::npos)
        << o.message;
    EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
}

TEST(CalibrationOrder, ASymmetricLayoutTurnedOverIsRefusedByNumber)
{
    WorkingDirectory dir("symmetric");
    // Whether the search ends turned over or not depends on the noise: either
    // way it is right or refused, and some of these layouts end turned over.
    int turnedOver = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(testing::Message() << "layout " << seed);
        const Scene s = touched(symmetricOverTheHead(seed), seed);
        bridgeInterface bridge;
        const Outcome o = calibrate(bridge, s);
        if (!o.refused) {
            EXPECT_LE(angleBetween(glm::dmat3(glm::mat3(o.m)), s.R), 1.5);
            EXPECT_LT(headError(s, o.m).mean, 1.0);
            continue;
        }
        ++turnedOver;
        expectTurnedOverRefused(o, bridge, s);
    }
    EXPECT_GE(turnedOver, 1);
}

// The axis-angle vector of a rotation turned by less than 180 degrees.
glm::dvec3 rotationVector(const glm::dmat3 &R)
{
    const double angle = std::acos(std::clamp((R[0][0] + R[1][1] + R[2][2] - 1) / 2, -1.0, 1.0));
    const glm::dvec3 axis(R[1][2] - R[2][1], R[2][0] - R[0][2], R[0][1] - R[1][0]);
    return glm::normalize(axis) * angle;
}

std::string rotationDomainAround(const glm::dvec3 &v, double side)
{
    std::string text = testConfig();
    const char *keys[] = {"rotMinX", "rotMinY", "rotMinZ"};
    for (int a = 0; a < 3; ++a)
        text = std::regex_replace(text, std::regex(std::string(keys[a]) + " [^\n]*\n"),
                                  std::string(keys[a]) + " " + std::to_string(std::max(v[a] - side / 2, -3.14)) + "\n");
    return std::regex_replace(text, std::regex("rotWidth [^\n]*\n"), "rotWidth " + std::to_string(side) + "\n");
}

TEST(CalibrationOrder, TheTurnedOverMotionIsRefusedWhenTheSearchCanFindOnlyIt)
{
    WorkingDirectory dir("turned_over");
    // The set maps onto itself turned about the vertical axis: the motion
    // followed by that turn fits by nearness as well as the motion itself.
    // With the tracker turned about that axis by 180 degrees and 20 more, the
    // turned-over motion is the 20-degree one, and a rotation domain around
    // it holds it alone.
    const glm::dmat3 half = rotation({0, 0, 1}, kPi);
    const Scene s = touched(symmetricOverTheHead(1), 1, half * kTwentyDegrees, kThirtyOneMm);
    const glm::dmat3 turned = half * s.R;
    ASSERT_GT(angleBetween(turned, s.R), 179.0);
    writeFile("config.txt", rotationDomainAround(rotationVector(turned), 0.5));
    bridgeInterface bridge;
    expectTurnedOverRefused(calibrate(bridge, s), bridge, s);
}

TEST(CalibrationOrder, AnOutlierTheTrimmingKeepsIsNamedAndRefused)
{
    WorkingDirectory dir("three_outliers");
    // Twelve points, points 3, 7 and 11 touched off their places. The
    // built-in configuration leaves two points out; the residual over the ten
    // kept stays under the limit, so the fit alone would pass. The kept one
    // lies far beyond the limit, or between once and twice the limit.
    struct Row
    {
        double offMm, keptAboveMm, keptBelowMm;
    };
    const double limitMm = 5.12;
    for (const Row &row : {Row{20, 9, 1e9}, Row{10, limitMm, 2 * limitMm}})
        for (unsigned seed : {6u, 11u, 19u}) {
            SCOPED_TRACE(testing::Message() << row.offMm << " mm off, layout " << seed);
            Scene s = touched(overTheHead(12, seed), seed);
            std::mt19937 rng(seed);
            std::normal_distribution<double> n(0, 1);
            for (int i : {2, 6, 10}) {
                const glm::dvec3 dir = glm::normalize(glm::dvec3(n(rng), n(rng), n(rng)));
                s.data[i] += glm::vec3(glm::transpose(s.R) * (units(row.offMm) * dir));
            }
            bridgeInterface bridge;
            ASSERT_NEAR(bridge.acceptanceBound() * kUnitMm, limitMm, 1e-9);
            const Outcome o = calibrate(bridge, s);
            ASSERT_TRUE(o.refused) << "accepted with a head error of " << headError(s, o.m).mean << " mm";
            ASSERT_TRUE(bridge.hasPairs()) << o.message;
            EXPECT_LE(bridge.residual(), bridge.acceptanceBound());
            // Two outliers dropped and named, the third kept: the worst kept point.
            ASSERT_EQ(bridge.droppedPoints().size(), 2u);
            std::set<int> outliers = {3, 7, 11};
            for (const bridgeInterface::DroppedPoint &d : bridge.droppedPoints())
                EXPECT_EQ(outliers.erase(d.number), 1u) << d.number;
            ASSERT_EQ(outliers.size(), 1u);
            const int kept = *outliers.begin();
            EXPECT_EQ(bridge.worstKeptPoint().number, kept);
            EXPECT_GT(bridge.worstKeptPoint().distance, units(row.keptAboveMm));
            EXPECT_LT(bridge.worstKeptPoint().distance, units(row.keptBelowMm));
            const std::string k = std::to_string(kept);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(o.message, m,
                                          std::regex("^The points do not fit in the order given: point " + k +
                                                     ", kept by the fit, lies ([0-9.]+) mm from volume point " + k +
                                                     ", above the limit of 5\\.12 mm\\.")))
                << o.message;
            EXPECT_NEAR(number(m, 1), bridge.worstKeptPoint().distance * kUnitMm, 0.006);
            expectPairedFigures(o.message, bridge);
            EXPECT_NE(o.message.find("Touch point " + k + " again."), std::string::npos) << o.message;
            EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
        }
}

// Two volume points 4 mm apart whose touches were given the other way round:
// by nearness each lands on the other's place, by number both are 4 mm off,
// within the limit, but far worse than the residual.
TEST(CalibrationOrder, TwoTouchesInTheWrongOrderAreRefused)
{
    WorkingDirectory dir("swapped");
    std::vector<glm::dvec3> points = overTheHead(12, 4);
    const glm::dvec3 up = glm::normalize(points[4]);
    const glm::dvec3 across = glm::normalize(glm::cross(up, glm::dvec3(0, 0, 1)));
    points[5] = points[4] + units(4) * across;
    Scene s = touched(points, 4);
    std::swap(s.data[4], s.data[5]);
    bridgeInterface bridge;
    const Outcome o = calibrate(bridge, s);
    ASSERT_TRUE(o.refused);
    ASSERT_TRUE(bridge.hasPairs()) << o.message;
    EXPECT_TRUE(bridge.droppedPoints().size() == 2u && bridge.droppedPoints()[0].number != 5 &&
                bridge.droppedPoints()[1].number != 6);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(o.message, m,
                                  std::regex("^The points do not fit in the order given: the 10 points kept by the "
                                             "fit lie ([0-9.]+) mm RMS from their own volume points, against "
                                             "([0-9.]+) mm from the nearest ones\\.")))
        << o.message;
    EXPECT_NEAR(number(m, 1), bridge.pairedResidual() * kUnitMm, 0.006);
    EXPECT_NEAR(number(m, 2), bridge.residual() * kUnitMm, 0.006);
    EXPECT_GT(bridge.pairedResidual(), bridgeInterface::kPairedToResidual * bridge.residual());
    EXPECT_LT(bridge.worstKeptPoint().distance, bridge.acceptanceBound());
    expectPairedFigures(o.message, bridge);
    EXPECT_NE(o.message.find("Check the order of the touches"), std::string::npos) << o.message;
}

TEST(CalibrationOrder, LayoutsThatCannotFixThePoseAreRefusedWithTheExpectedError)
{
    // Seven points along a line with the eighth 25 mm beside it, touched all
    // along the line.
    Scene besideTheLine = touched(alongALine(8, 179, 1, 5), 5);
    besideTheLine.model[3] += glm::vec3(0, 0, units(25));
    // Ten points along a line and two far beside it touched 30 mm along it:
    // the fit leaves those two out and rests on the line.
    std::vector<glm::dvec3> twoBeside = alongALine(10, 179, 1, 6);
    twoBeside.push_back(glm::dvec3(0.2, -0.3, 0.75));
    twoBeside.push_back(glm::dvec3(-0.25, 0.3, 0.7));
    Scene keptOnALine = touched(twoBeside, 6);
    for (int i : {10, 11})
        keptOnALine.data[i] += glm::vec3(glm::transpose(keptOnALine.R) * glm::dvec3(units(24), units(18), 0));
    struct Case
    {
        const char *name;
        Scene scene;
        const char *which;
    } cases[] = {
        {"eight points within 1 mm of a line 179 mm long", touched(alongALine(8, 179, 1, 4), 4), "The model points"},
        {"sixteen points within 2 mm of a line 150 mm long", touched(alongALine(16, 150, 2, 7), 7), "The model points"},
        {"points beside a line touched along it", besideTheLine, "The data points"},
        {"the fit kept only the points along a line", keptOnALine, "The points kept by the fit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir("line");
        bridgeInterface bridge;
        const Outcome o = calibrate(bridge, c.scene);
        if (!o.refused) {
            ADD_FAILURE() << "accepted " << angleBetween(glm::dmat3(glm::mat3(o.m)), c.scene.R) << " degrees off, head "
                          << headError(c.scene, o.m).mean << " mm off on average, " << headError(c.scene, o.m).largest
                          << " mm at most";
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(o.message, m,
                                      std::regex(std::string("^") + c.which +
                                                 " lie too close to one line to fix the rotation about it \\(([0-9.]+) "
                                                 "mm RMS from a line ([0-9.]+) mm long\\): with touches 1 mm off, "
                                                 "the expected error at their far extent is ([0-9.]+) mm, above the "
                                                 "limit of 5 mm\\. Spread the points over the head\\.$")))
            << o.message;
        EXPECT_GT(number(m, 3), 5.0);
        EXPECT_LT(number(m, 1), 3.0);
        EXPECT_GT(number(m, 2), 140.0);
        EXPECT_FALSE(std::filesystem::exists("calibration_output.txt"));
    }
}

TEST(CalibrationOrder, WellSpreadAndPlanarLayoutsAreAcceptedWithThePairedReport)
{
    struct Case
    {
        const char *name;
        std::vector<glm::dvec3> points;
    } cases[] = {
        {"twelve points over the head", overTheHead(12, 5)},
        {"four points over the head", overTheHead(4, 2)},
        {"sixteen points over the head", overTheHead(16, 3)},
        {"eight points in a plane", inAPlane(8, 5)},
        {"four points in a plane", inAPlane(4, 9)},
        {"twelve points within 10 mm of a line 179 mm long", alongALine(12, 179, 10, 8)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir("accepted");
        const Scene s = touched(c.points, 3);
        bridgeInterface bridge;
        const Outcome o = calibrate(bridge, s);
        ASSERT_FALSE(o.refused) << o.message;
        // Whole-head errors: a plane across the face reaches the back less well.
        const HeadError e = headError(s, o.m);
        EXPECT_LT(e.mean, 3.0);
        EXPECT_LT(e.largest, 6.0);
        // Well inside the limit.
        const bridgeInterface::Layout layout =
            bridgeInterface::layoutOf(bridgeInterface::toPointArray(s.model), s.model.size());
        EXPECT_LT(layout.errorPerTouchError, bridgeInterface::kLayoutLimit / 2);
        // Kept points land on their own volume points: by number as by nearness.
        ASSERT_TRUE(bridge.hasPairs());
        EXPECT_NEAR(bridge.pairedResidual(), bridge.residual(), 1e-9);
        const std::vector<double> &paired = bridge.pairedPointDistances(), &nearest = bridge.pointDistances();
        double all = 0;
        for (size_t i = 0; i < paired.size(); ++i) {
            EXPECT_GE(paired[i], nearest[i]);
            all += paired[i] * paired[i];
        }
        EXPECT_NEAR(bridge.pairedResidualOverAll(), std::sqrt(all / double(paired.size())), 1e-12);
        EXPECT_EQ(paired[size_t(bridge.worstKeptPoint().number - 1)], bridge.worstKeptPoint().distance);
        for (const bridgeInterface::DroppedPoint &d : bridge.droppedPoints())
            EXPECT_NE(d.number, bridge.worstKeptPoint().number);
        // The result file reports the same after its earlier lines.
        const std::string text = readFile("calibration_output.txt");
        auto mm = [](double u) {
            char t[32];
            std::snprintf(t, sizeof t, "%.4f", u * kUnitMm);
            return std::string(t);
        };
        char layoutLine[64];
        std::snprintf(layoutLine, sizeof layoutLine, "layoutErrorMm %.4f\n", bridge.layoutErrorPerTouchError());
        const std::string tail = "trackerOffset -1\npairedRmsAllMm " + mm(bridge.pairedResidualOverAll()) +
                                 "\npairedRmsKeptMm " + mm(bridge.pairedResidual()) + "\npairedWorstPoint " +
                                 std::to_string(bridge.worstPairedPoint().number) + " " +
                                 mm(bridge.worstPairedPoint().distance) + "\nworstKeptPoint " +
                                 std::to_string(bridge.worstKeptPoint().number) + " " +
                                 mm(bridge.worstKeptPoint().distance) + "\n" + layoutLine;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
}

} // namespace
