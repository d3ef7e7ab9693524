// Recovery of known motions through the whole calibration, and the same data
// given to the local ICP alone.
#include <gtest/gtest.h>

#include "IcpTestSupport.h"
#include "icp/lumoTrimmedICP.h"

using namespace icptest;

namespace {

// One motion to recover from n points: a turn by degrees about axis, then the shift t in
// normalised units.
struct RecoveryCase {
    int n;
    glm::dvec3 axis;
    double degrees;
    glm::dvec3 t;
};

// Taking the mat3 of a mat4 keeps its upper left block and drops the translation. Widening to
// double adds no precision, so the entries stay as exact as floats, hence tolerances near 1e-6 in
// expectRigid.
glm::dmat3 rotationOf(const glm::mat4 &m)
{
    return glm::dmat3(glm::mat3(m));
}

// Trimmed RMS of brute-force closest-point distances of the moved data.
double trimmedResidual(const Scene &s, const glm::dmat3 &R, const glm::dvec3 &t, double trim)
{
    std::vector<double> d;
    for (const glm::vec3 &p : s.data) {
        const glm::dvec3 q = R * glm::dvec3(p) + t;
        double best = 1e300;
        for (const glm::vec3 &m : s.model)
            best = std::min(best, glm::length(q - glm::dvec3(m)));
        // Squares are stored so that the sum below is of squares; the order of the distances stays
        // the same when sorted.
        d.push_back(best * best);
    }
    std::sort(d.begin(), d.end());
    // The count is cut down to a whole number: 16 points at a trim of 0.15 give 13.6, so the 13
    // nearest count and the 3 farthest are left out. At least one point must remain, or the
    // division below is by zero.
    const size_t kept = size_t(double(d.size()) * (1 - trim));
    double sum = 0;
    for (size_t i = 0; i < kept; ++i)
        sum += d[i];
    return std::sqrt(sum / double(kept));
}

void expectRigid(const glm::mat4 &m)
{
    const glm::dmat3 R = rotationOf(m);
    const glm::dmat3 RtR = glm::transpose(R) * R;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(RtR[i][j], i == j ? 1.0 : 0.0, 1e-6);
    // Orthonormal columns alone would let a mirror image through; its determinant is -1.
    EXPECT_NEAR(glm::determinant(R), 1.0, 1e-6);
    // glm indexes the column first, so these four are the bottom row of the matrix. They are
    // compared exactly, without a tolerance.
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[1][3], 0.0f);
    EXPECT_EQ(m[2][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
}

TEST(CalibrationRecovery, KnownMotionsThroughRegisterPoints)
{
    WorkingDirectory dir("recovery");
    writeFile("config.txt", testConfig());
    const glm::dvec3 a1(1, 2, 3), a2(-2, 1, 0.5), a3(0.3, -1, 2);
    const RecoveryCase cases[] = {
        { 8, a1, 30, { 0.3, -0.5, 0.7 } },    { 8, a2, 150, { -0.8, 0.2, 0.4 } },
        { 8, a3, 170, { 0.5, 0.9, -0.6 } },   { 12, a2, 30, { -0.2, -0.9, 0.1 } },
        { 12, a3, 150, { 0.6, 0.4, -0.3 } },  { 12, a1, 170, { -0.5, 0.3, 0.95 } },
        { 16, a3, 30, { 0.9, -0.1, -0.9 } },  { 16, a1, 150, { -0.4, -0.6, 0.5 } },
        { 16, a2, 170, { 0.1, 0.7, 0.2 } },
    };
    // Each case takes the next seed, so the nine scenes differ from one another yet stay the same
    // from run to run.
    unsigned seed = 11;
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " points, " << c.degrees << " degrees");
        const Scene s = makeScene(c.n, c.axis, c.degrees, c.t, seed++);
        bridgeInterface bridge;
        const glm::mat4 m = bridge.registerPoints(c.n, s.model, s.data);
        expectRigid(m);
        EXPECT_LE(angleBetween(rotationOf(m), s.R), 1.5);
        EXPECT_LE(glm::length(glm::dvec3(m[3]) - s.t), 0.015);
        EXPECT_TRUE(bridge.notices().empty());
    }
}

TEST(CalibrationRecovery, LocalIcpAloneEndsFarWorse)
{
    WorkingDirectory dir("local_only");
    writeFile("config.txt", testConfig());
    const Scene s = makeScene(16, { -2, 1, 0.5 }, 150, { -0.4, -0.6, 0.5 }, 5);

    bridgeInterface bridge;
    const glm::mat4 m = bridge.registerPoints(16, s.model, s.data);
    const double globalAngle = angleBetween(rotationOf(m), s.R);
    // The trim here equals the trimFraction given to the local ICP below, so both residuals leave
    // out the same share of points.
    const double globalResidual = trimmedResidual(s, rotationOf(m), glm::dvec3(m[3]), 0.15);

    const std::vector<lumoICPPoint> model = bridgeInterface::toPointArray(s.model);
    const std::vector<lumoICPPoint> data = bridgeInterface::toPointArray(s.data);
    lumoTrimmedICP icp;
    icp.trimFraction = 0.15f;
    icp.setModel(model.data(), int(model.size()));
    // The local ICP starts from no turn and no shift, 150 degrees away from the true motion. run
    // changes R and t in place, and they are read back after it.
    lumoDenseMatrix R = lumoDenseMatrix::identity(3), t(3, 1);
    icp.run(data.data(), int(data.size()), R, t, 10000, 0.001f / 10000);
    glm::dmat3 localR;
    // lumoDenseMatrix is indexed by row and column, glm by column and row. Copying without
    // swapping the indices would give the transpose, which is the opposite rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            localR[j][i] = R(i, j);
    const glm::dvec3 localT(t(0, 0), t(1, 0), t(2, 0));
    const double localAngle = angleBetween(localR, s.R);
    const double localResidual = trimmedResidual(s, localR, localT, 0.15);

    EXPECT_LE(globalAngle, 1.5);
    // The floor of 0.05 keeps the bound meaningful when the global angle is almost zero: the local
    // one must still be at least 0.5 degrees off.
    EXPECT_GE(localAngle, 10 * std::max(globalAngle, 0.05)) << globalAngle;
    EXPECT_GE(localResidual, 10 * globalResidual) << globalResidual;
}

} // namespace
