/*
 * Tests the trimmed registration and the two selection routines declared with it, selectSmallest
 * and medianOfMediansPivot. Selection is compared with the standard library on inputs that are
 * hard for pivoting, and the pivot by its rank among the sorted values. The registration tests fit
 * a seeded random cloud to copies of itself that are unchanged, shifted or mirrored, so the right
 * pose or its properties are known beforehand. A model has to be set before run, and at least one
 * point must remain after trimming.
 */
#include <gtest/gtest.h>

#include "icp/lumoTrimmedICP.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// selectSmallest over the whole array must leave what std::nth_element
// would put at k, nothing larger before it, and the same values.
void expectSelects(const std::vector<float> &input, const char *name)
{
    // Sorted once as the reference for the final comparison, which would reveal a value that was
    // lost or written twice.
    std::vector<float> sorted = input;
    std::sort(sorted.begin(), sorted.end());
    const int n = int(input.size());
    for (int k = 0; k < n; ++k) {
        // selectSmallest reorders its array in place, so each k starts from a fresh copy.
        std::vector<float> v = input, reference = input;
        selectSmallest(v.data(), 0, n - 1, k);
        std::nth_element(reference.begin(), reference.begin() + k, reference.end());
        // A failing ASSERT leaves only this helper, so the caller still goes on to its next input.
        ASSERT_EQ(v[size_t(k)], reference[size_t(k)]) << name << ", k = " << k;
        for (int i = 0; i < k; ++i)
            ASSERT_LE(v[size_t(i)], v[size_t(k)]) << name << ", k = " << k << ", i = " << i;
        std::sort(v.begin(), v.end());
        ASSERT_EQ(v, sorted) << name << ", k = " << k;
    }
}

TEST(SelectSmallest, AgreesWithNthElement)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0, 100);
    auto random = [&](int n) {
        std::vector<float> v(static_cast<size_t>(n));
        for (float &x : v)
            x = u(rng);
        return v;
    };
    // The 120 sorted values also serve in reverse. The organ pipe built below climbs from 0 to 50
    // and falls back to 0 over 101 elements.
    std::vector<float> sorted = random(120), reversed, organ, fewValues, mostlyEqual(300, 1.0f), allEqual(90, 2.5f);
    std::sort(sorted.begin(), sorted.end());
    reversed.assign(sorted.rbegin(), sorted.rend());
    for (int i = 0; i < 101; ++i)
        organ.push_back(float(i < 50 ? i : 100 - i));
    for (int i = 0; i < 150; ++i)
        fewValues.push_back(float(int(u(rng)) % 3));
    // Ranges of equal values shrink by one element per pass, so these fall
    // back to median-of-medians pivots.
    for (int i = 0; i < 300; i += 7)
        mostlyEqual[size_t(i)] = u(rng);
    struct Case {
        const char *name;
        std::vector<float> values;
    } cases[] = {
        { "one", { 4 } },           { "six", { 6, 1, 5, 2, 4, 3 } },  { "seven", { 7, 1, 6, 2, 5, 3, 4 } },
        { "random", random(77) },   { "random large", random(500) }, { "sorted", sorted },
        { "reversed", reversed },   { "organ pipe", organ },         { "three values", fewValues },
        { "mostly equal", mostlyEqual }, { "all equal", allEqual },
    };
    for (const Case &c : cases)
        expectSelects(c.values, c.name);

    // With k = 1 only one value may stand before index 1, so both positions are fully determined:
    // 1 and then 2.
    std::vector<float> small = { 5, 1, 4, 2, 3 };
    selectSmallest(small.data(), 0, 4, 1);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[1], 2);

    // k outside the range: nothing outside l..r moves.
    std::vector<float> v = random(40);
    const std::vector<float> before = v;
    // The bounds are inclusive, and k lies past one end and then before the other. Order inside
    // 10..29 may change, so the loop below compares only the elements outside it.
    selectSmallest(v.data(), 10, 29, 35);
    selectSmallest(v.data(), 10, 29, 2);
    for (int i = 0; i < 40; ++i)
        if (i < 10 || i > 29) {
            EXPECT_EQ(v[size_t(i)], before[size_t(i)]) << i;
        }
}

TEST(SelectSmallest, MedianOfMediansPivotStaysInRangeAndKeepsValues)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0, 1);
    for (int n : { 1, 2, 4, 5, 9, 26, 131, 1000 }) {
        std::vector<float> v(static_cast<size_t>(n));
        for (float &x : v)
            x = u(rng);
        std::vector<float> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        // The result is an index, not a value, and it refers to the array as the call leaves it.
        // That is why v is read only afterwards.
        const int p = medianOfMediansPivot(v.data(), 0, n - 1);
        ASSERT_GE(p, 0);
        ASSERT_LT(p, n);
        // Counts the values strictly smaller than the pivot.
        const long rank = std::lower_bound(sorted.begin(), sorted.end(), v[size_t(p)]) - sorted.begin();
        // For 26 values n / 5 is 5, so the rank has to lie between 5 and 21. Smaller arrays are
        // checked only for a valid index and unchanged values.
        if (n >= 26) { // a guaranteed share of values on either side
            EXPECT_TRUE(rank >= n / 5 && rank <= n - n / 5) << n << ": rank " << rank;
        }
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, sorted);
    }
}

// The same seed gives the same cloud, so two tests share one model through cloud(30, 4). Braces
// evaluate the draws from left to right, which fixes their order as x, y, z.
std::vector<lumoICPPoint> cloud(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<lumoICPPoint> p;
    for (int i = 0; i < n; ++i)
        p.push_back(lumoICPPoint{ u(rng), u(rng), 0.6f * u(rng) });
    return p;
}

// Visits each pair once. With fewer than two points there is no pair and the result is 1e300.
double smallestSpacing(const std::vector<lumoICPPoint> &p)
{
    double best = 1e300;
    for (size_t i = 0; i < p.size(); ++i)
        for (size_t j = i + 1; j < p.size(); ++j)
            best = std::min(best, std::hypot(p[i].x - p[j].x, p[i].y - p[j].y, double(p[i].z - p[j].z)));
    return best;
}

TEST(TrimmedICP, FitsAndStops)
{
    const std::vector<lumoICPPoint> model = cloud(30, 4);
    lumoTrimmedICP icp;
    icp.trimFraction = 0.1f;
    icp.setModel(model.data(), int(model.size()));

    // Data on the model: every error is 0, so the run goes on to its cap.
    lumoDenseMatrix R = lumoDenseMatrix::identity(3), t(3, 1);
    EXPECT_EQ(icp.run(model.data(), 30, R, t, 40, 1e-6f), 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(t(i, 0), 0.0, 1e-12);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(R(i, j), i == j ? 1.0 : 0.0, 1e-12);
    }

    // A shift below half the smallest spacing is undone by the first fit.
    const float s = float(0.3 * smallestSpacing(model));
    // The shift is 0.3 of the smallest spacing along x and 0.15 along y, about 0.34 in length.
    // Being below 0.5, it leaves every shifted point closest to its own original, so the first
    // pairing is already right and t must come out as the opposite shift.
    std::vector<lumoICPPoint> shifted = model;
    for (lumoICPPoint &p : shifted) {
        p.x += s;
        p.y -= s / 2;
    }
    // All 30 pairs count from here on, and this also holds for the mirrored run below.
    icp.trimming = false;
    // R and t still hold the previous result, so each run is given new ones.
    R = lumoDenseMatrix::identity(3);
    t = lumoDenseMatrix(3, 1);
    EXPECT_LT(icp.run(shifted.data(), 30, R, t, 5, 1e-6f), 1e-9f);
    EXPECT_NEAR(t(0, 0), -s, 1e-5);
    EXPECT_NEAR(t(1, 0), s / 2, 1e-5);
    EXPECT_NEAR(t(2, 0), 0, 1e-5);

    // A mirrored copy invites a reflection; the fit stays a proper rotation.
    std::vector<lumoICPPoint> mirrored = model;
    // Flipping z turns the cloud into its mirror image, which an orthogonal matrix of determinant
    // -1 would match exactly.
    for (lumoICPPoint &p : mirrored)
        p.z = -p.z;
    R = lumoDenseMatrix::identity(3);
    t = lumoDenseMatrix(3, 1);
    icp.run(mirrored.data(), 30, R, t, 100, 1e-7f);
    EXPECT_NEAR(R.determinant(), 1.0, 1e-6);
    // Both checks are needed: a reflection also satisfies this product, and a shear can have
    // determinant 1.
    const lumoDenseMatrix RtR = R.transposed() * R;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(RtR(i, j), i == j ? 1.0 : 0.0, 1e-6);

    // A cap of 0 touches nothing.
    lumoDenseMatrix R0 = lumoDenseMatrix::identity(3) * 2, t0 = lumoDenseMatrix::ones(3, 1);
    EXPECT_EQ(icp.run(shifted.data(), 30, R0, t0, 0, 1e-6f), 0.0f);
    // Twice the identity and a column of ones are no result of a fit from here, so any write to
    // them would show.
    EXPECT_EQ(R0(0, 0), 2.0);
    EXPECT_EQ(t0(2, 0), 1.0);
}

TEST(TrimmedICP, AStopRequestEndsTheRunWhereItIs)
{
    // Data on the model runs to the cap; the request ends it at its fourth ask.
    const std::vector<lumoICPPoint> model = cloud(30, 4);
    lumoTrimmedICP icp;
    icp.setModel(model.data(), int(model.size()));
    int asked = 0;
    // The first three asks answer no and the fourth yes. A final count of exactly 4 shows that the
    // run does not ask again after a yes.
    icp.stopRequested = [&] { return ++asked > 3; };
    lumoDenseMatrix R = lumoDenseMatrix::identity(3), t(3, 1);
    EXPECT_EQ(icp.run(model.data(), 30, R, t, 10000, 1e-6f), 0.0f);
    EXPECT_EQ(asked, 4);
}

TEST(TrimmedICP, KeptCountsAndRefusals)
{
    lumoTrimmedICP icp;
    // A fractional count is rounded down: 0.25 off 10 leaves 7.5 and keeps 7. Neither 0.2 nor 0.1
    // is exact in float, yet 8 and 90 must not come out one short. With trimming off the fraction
    // is ignored.
    const struct {
        float trim;
        bool trimming;
        int count, kept;
    } counts[] = { { 0.25f, true, 10, 7 }, { 0.2f, true, 10, 8 }, { 0.1f, true, 100, 90 }, { 0.1f, false, 100, 100 } };
    for (const auto &c : counts) {
        icp.trimFraction = c.trim;
        icp.trimming = c.trimming;
        EXPECT_EQ(icp.keptCount(c.count), c.kept) << c.trim;
    }

    const std::vector<lumoICPPoint> points = cloud(10, 5);
    lumoDenseMatrix R = lumoDenseMatrix::identity(3), t(3, 1);
    // std::invalid_argument derives from std::logic_error, so this check would accept either,
    // while the one for setModel accepts only the narrower type.
    EXPECT_THROW(icp.run(points.data(), 10, R, t, 10, 1e-6f), std::logic_error); // no model yet
    EXPECT_THROW(icp.setModel(points.data(), 0), std::invalid_argument);
    icp.setModel(points.data(), 10);
    EXPECT_THROW(icp.run(points.data(), 0, R, t, 10, 1e-6f), std::logic_error);
    // The last row of counts left trimming off, which would keep all 10 points whatever the
    // fraction.
    icp.trimming = true;
    icp.trimFraction = 0.95f; // keeps none of 10
    EXPECT_THROW(icp.run(points.data(), 10, R, t, 10, 1e-6f), std::logic_error);
}

} // namespace
