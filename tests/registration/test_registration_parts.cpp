// Settings, list readers, transforms, slice split and axis helpers.
#include "registration/ImageRegistration.h"
#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "registration/WorkerThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace {

// Checks the building blocks of a registration apart from a full run: the default settings, the
// readers that turn text lists into numbers or objects, the transforms, the sharing of slices
// among workers and the matching of stored axes. The tests are mainly tables of cases put through
// one call each, and they need no images or files. The transform tests share expectPoint, which
// compares one mapped point with its expected place. The limit on thread starts is global state,
// so the worker test that changes it puts it back to -1.
TEST(RegistrationParameters, DefaultsAndOutputNames)
{
    RegistrationParameters p;
    EXPECT_EQ(p.getFloatingLevelFactors(), "2 1");
    EXPECT_EQ(p.getTransformNames(), "TranslationAndAxialRotation Rigid");
    EXPECT_EQ(p.getOptimizerRadii(), "10 2");
    EXPECT_EQ(p.getOptimizerMaxCallsList(), (std::vector<int>{300, 200}));
    EXPECT_DOUBLE_EQ(p.getOptimizerTolerance(), 1e-6);
    EXPECT_EQ(p.getMetricName(), "MI");
    EXPECT_EQ(p.getNumberOfThreads(), 12);
    EXPECT_DOUBLE_EQ(p.getFloatingSampling(), 0.9);
    // Not the calibration's "output.txt" nor the application's "log.txt".
    EXPECT_EQ(p.getOutputFileName(), "registration_output.txt");
    EXPECT_EQ(p.getLogFileName(), "registration_log.txt");
    EXPECT_TRUE(p.getWriteOutputFile());
    EXPECT_FALSE(p.getWriteLogFile());
    p.setOutputFileName("x.txt");
    EXPECT_EQ(p.getOutputFileName(), "x.txt");
}

TEST(RegistrationParameters, ListReaders)
{
    struct IntCase
    {
        const char *text;
        std::vector<int> expected;
    };
    // Blanks, tabs, newlines and commas separate numbers, and the first text that does not fit
    // ends the reading without an error. So "2.5 1" gives just 2, because ".5" stops it before the
    // 1, and "300 abc 200" loses the 200.
    const IntCase ints[] = {{"2 1", {2, 1}},      {"2\t1", {2, 1}},   {"2,1", {2, 1}},
                            {"2, 1", {2, 1}},     {"2;1", {2}},       {"2.5 1", {2}},
                            {"", {}},             {"300 abc 200", {300}}, {"  7\n 8 ", {7, 8}}};
    for (const IntCase &c : ints) {
        std::vector<int> v;
        stringToVector(c.text, v);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    std::vector<double> d;
    stringToVector("10, 2 1e-6", d);
    EXPECT_EQ(d, (std::vector<double>{10.0, 2.0, 1e-6}));

    struct NameCase
    {
        const char *text;
        std::vector<std::string> expected;
    };
    // A comma separates names less freely than numbers: it is dropped at the start or end of a
    // word but kept inside one, so "Rigid,Translation" stays a single name.
    const NameCase names[] = {{"Rigid Translation", {"Rigid", "Translation"}},
                              {"Rigid ,Translation", {"Rigid", "Translation"}},
                              {"Rigid,Translation", {"Rigid,Translation"}},
                              {"  a\tb  ", {"a", "b"}},
                              {"", {}}};
    for (const NameCase &c : names) {
        // stringToObjects hands out what the factory made as raw pointers, so the caller owns
        // them; each is copied and deleted before the comparison.
        std::vector<std::string *> v;
        stringToObjects(c.text, v, [](const std::string &s) { return new std::string(s); });
        std::vector<std::string> got;
        for (std::string *s : v) {
            got.push_back(*s);
            delete s;
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Maps (x, y, z) through t and compares each coordinate with (X, Y, Z). The tolerance leaves room
// for rounding, since the cosine of 90 degrees does not come out as exactly 0 in floating point.
void expectPoint(const Transform &t, double x, double y, double z, double X, double Y, double Z)
{
    double a, b, c;
    t.transformPoint(x, y, z, a, b, c);
    EXPECT_NEAR(a, X, 1e-12);
    EXPECT_NEAR(b, Y, 1e-12);
    EXPECT_NEAR(c, Z, 1e-12);
}

TEST(RegistrationTransform, RotationsCentreAndInverse)
{
    struct Case
    {
        std::vector<double> p; // dx dy thetaz dz thetax thetay
        double in[3], out[3];
    };
    // One quarter turn per axis fixes the unit (degrees) and the sign: thetaz takes x to y, thetax
    // takes y to z, thetay takes z to x. The last row shows that dz is the fourth parameter, after
    // thetaz.
    const Case cases[] = {{{0, 0, 90, 0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                          {{0, 0, 0, 0, 90, 0}, {0, 1, 0}, {0, 0, 1}},
                          {{0, 0, 0, 0, 0, 90}, {0, 0, 1}, {1, 0, 0}},
                          {{1, 2, 0, 3, 0, 0}, {0, 0, 0}, {1, 2, 3}}};
    for (const Case &c : cases) {
        RigidTransform t;
        t.setParameters(c.p);
        expectPoint(t, c.in[0], c.in[1], c.in[2], c.out[0], c.out[1], c.out[2]);
    }
    RigidTransform identity;
    // With a centre off the origin, the shift to it and the shift back must cancel exactly when
    // nothing is turned.
    identity.setCenter(5, 6, 7);
    identity.setParameters({0, 0, 0, 0, 0, 0});
    std::vector<double> m;
    identity.getMatrix(m);
    ASSERT_EQ(m.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0);

    RigidTransform t;
    t.setCenter(10, -4, 3);
    t.setParameters({0, 0, 17, 0, -8, 33});
    expectPoint(t, 10, -4, 3, 10, -4, 3); // the centre stays
    // With a rotational pre-alignment the inverse still undoes the forward map.
    t.setPreAlignParameters({0, -1, 0, 5, 1, 0, 0, -2, 0, 0, 1, 7, 0, 0, 0, 1});
    // Taken alone, the pre-alignment is a quarter turn about z with the shift (5, -2, 7) and takes
    // (3, 4, 5) to (1, 1, 12). An inverse that left it out would miss the start point by far.
    t.setParameters({1.5, -2, 17, 4, -8, 33});
    double a, b, c, x, y, z;
    t.transformPoint(3, 4, 5, a, b, c);
    t.inverseTransformPoint(a, b, c, x, y, z);
    EXPECT_NEAR(x, 3, 1e-12);
    EXPECT_NEAR(y, 4, 1e-12);
    EXPECT_NEAR(z, 5, 1e-12);
}

TEST(RegistrationTransform, ReducedParameterSetsAndCarryOver)
{
    struct Case
    {
        const char *name;
        int count;
        std::vector<double> expected; // getParameters after setInitialParameters 1..6
    };
    // The initial parameters are given as the full six, and each transform picks its own from
    // them: SagittalPlane takes dx, thetaz, thetax and thetay, hence 1, 3, 5, 6. A name in lower
    // case still yields the six-parameter transform.
    const Case cases[] = {{"Rigid", 6, {1, 2, 3, 4, 5, 6}},
                          {"AxialPlaneRigid", 3, {1, 2, 3}},
                          {"SagittalPlane", 4, {1, 3, 5, 6}},
                          {"TranslationAndAxialRotation", 4, {1, 2, 3, 4}},
                          {"Translation", 3, {1, 2, 4}},
                          {"rigid", 6, {1, 2, 3, 4, 5, 6}}};
    RegistrationParameters p;
    p.setInitialParameters("1 2 3 4 5 6");
    for (const Case &c : cases) {
        std::unique_ptr<Transform> t(createTransform(c.name));
        EXPECT_EQ(t->getNumberOfParameters(), c.count) << c.name;
        t->setInitialParameters(p);
        EXPECT_EQ(t->getParameters(), c.expected) << c.name;
    }
    RigidTransform rigid;
    rigid.setParameters({0, 0, 0, 0, 5, 0});
    AxialPlaneRigidTransform axial;
    // Carries over the values the smaller transform does not vary itself. Its own three are then
    // overwritten, while thetax = 5 stays, so the result equals the rigid set {1, 2, 3, 0, 5, 0}.
    axial.copyParameters(&rigid);
    axial.setParameters({1, 2, 3});
    RigidTransform check;
    check.setParameters({1, 2, 3, 0, 5, 0});
    std::vector<double> a, b;
    axial.getMatrix(a);
    check.getMatrix(b);
    for (int i = 0; i < 16; ++i)
        EXPECT_DOUBLE_EQ(a[i], b[i]);
    axial.copyParameters(nullptr); // no change
    axial.getMatrix(b);
    EXPECT_EQ(a, b);
}

TEST(RegistrationTransform, PrintFormats)
{
    struct Case
    {
        const char *name;
        std::vector<double> p;
        const char *text;
    };
    // The printed order differs from the parameter order: TranslationAndAxialRotation prints its
    // fourth value as dz before its third as thetaz. Rigid alone prints six decimals and spreads
    // over three lines.
    const Case cases[] = {
        {"SagittalPlane", {1, 2, 3, 4},
         "cx = 0; cy = 0; cz = 0;\ndx = 1; thetax = 3; thetay = 4; thetaz = 2;\n"},
        {"TranslationAndAxialRotation", {1, 2, 3, 4},
         "cx = 0; cy = 0; cz = 0;\ndx = 1; dy = 2; dz = 4; thetaz = 3;\n"},
        {"Translation", {1, 2, 3}, "cx = 0; cy = 0; cz = 0;\ndx = 1; dy = 2; dz = 3;\n"},
        {"AxialPlaneRigid", {1, 2, 3}, "cx = 0; cy = 0; cz = 0;\ndx = 1; dy = 2; thetaz = 3;\n"},
        {"Rigid", {1, 2, 3, 4, 5, 6},
         "cx = 0.000000; cy = 0.000000; cz = 0.000000;\ndx = 1.000000; dy = 2.000000; dz = "
         "4.000000;\nthetax = 5.000000; thetay = 6.000000; thetaz = 3.000000;\n"}};
    for (const Case &c : cases) {
        std::unique_ptr<Transform> t(createTransform(c.name));
        t->setParameters(c.p);
        std::ostringstream os;
        t->print(os);
        EXPECT_EQ(os.str(), c.text) << c.name;
    }
}

TEST(RegistrationWorkers, SliceSplit)
{
    using Ranges = std::vector<std::pair<int, int>>;
    // A range holds its first and last slice, both included. With fewer slices than threads there
    // is one range per slice, not twelve with empty ones.
    EXPECT_EQ(splitSlices(5, 12), (Ranges{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
    const Ranges forty = splitSlices(40, 12);
    ASSERT_EQ(forty.size(), 12u);
    // 40 = 12 * 3 + 4, so the first four ranges take 4 slices and the other eight take 3; the
    // change falls between 12..15 and 16..18.
    EXPECT_EQ(forty[0], std::make_pair(0, 3));
    EXPECT_EQ(forty[3], std::make_pair(12, 15));
    EXPECT_EQ(forty[4], std::make_pair(16, 18));
    EXPECT_EQ(forty[11], std::make_pair(37, 39));
    const Ranges even = splitSlices(24, 12);
    ASSERT_EQ(even.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(even[i], std::make_pair(2 * i, 2 * i + 1));
    // No threads asked for still gives one worker; no slices give none.
    EXPECT_EQ(splitSlices(7, 0), (Ranges{{0, 6}}));
    EXPECT_EQ(splitSlices(7, -1), (Ranges{{0, 6}}));
    EXPECT_TRUE(splitSlices(0, 4).empty());
}

TEST(RegistrationWorkers, FailedThreadStartsRunOnTheCaller)
{
    for (int allowed : {-1, 0, 2}) {
        setWorkerThreadStartLimit(allowed);
        std::vector<int> done(40, 0);
        // The workers write to the shared vector without a lock, which holds only while their
        // ranges do not overlap. A range left out would leave a 0, one run twice a 2.
        runSliceWorkers(40, 12, [&done](int, int first, int last) {
            for (int k = first; k <= last; ++k)
                ++done[k];
        });
        // Put back before the checks, as the limit outlives this call and would reach later tests.
        setWorkerThreadStartLimit(-1);
        for (int k = 0; k < 40; ++k)
            EXPECT_EQ(done[k], 1) << "allowed " << allowed << " slice " << k;
    }
    // A worker's exception reaches the caller after every worker was joined.
    EXPECT_THROW(runSliceWorkers(4, 4,
                                 [](int index, int, int) {
                                     if (index == 2)
                                         throw std::runtime_error("worker");
                                 }),
                 std::runtime_error);
}

TEST(RegistrationAxes, DominantAxisPermutationAndMatching)
{
    // Axes are numbered from 1 and chosen by magnitude, so -0.8 wins over 0.6. In a three-way tie
    // the last axis is taken.
    EXPECT_EQ(dominantAxis(0.6, -0.8, 0), 2);
    EXPECT_EQ(dominantAxis(0.5, 0.5, 0.5), 3);
    EXPECT_EQ(dominantAxis(-0.9, 0.1, 0.1), 1);
    double v[3] = {1, 2, 3};
    permuteAxisValues(v, "xyz");
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{1, 2, 3}));
    // Each letter names the old axis whose value goes to that place: y, z, x picks 2, 3, 1.
    permuteAxisValues(v, "yzx");
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{2, 3, 1}));

    struct Case
    {
        // Each row of three is the direction of one stored axis. perm[i] is the stored axis that
        // lies along reference axis i, and flip[i] tells whether that one runs backwards.
        double floating[9];
        int perm[3];
        bool flip[3];
    };
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2}, {false, false, false}},
        {{1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, 2}, {false, false, true}},
        {{0, 1, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 2}, {false, false, false}},
        // Sagittal storage: stored x along y, stored y along -z, stored z along x.
        {{0, 1, 0, 0, 0, -1, 1, 0, 0}, {2, 0, 1}, {false, false, true}},
        // Swapped and mirrored: the sign belongs to the matched floating axis.
        {{1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 2, 1}, {false, false, true}},
        // Slightly oblique axes still match.
        {{0.98, 0.199, 0, -0.199, 0.98, 0, 0, 0, 1}, {0, 1, 2}, {false, false, false}}};
    for (const Case &c : cases) {
        int perm[3];
        bool flip[3];
        matchFloatingAxes(identity, c.floating, perm, flip);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(perm[i], c.perm[i]);
            EXPECT_EQ(flip[i], c.flip[i]);
        }
    }
}

} // namespace
