/*
 * Checks the 3x3 matrix for double, float and int: how elements are stored and indexed, how
 * products and inverses come out, and how rotations are built and read back as angles. Storage
 * runs column by column while construction from a 2D array or three vectors goes by rows, and many
 * expectations pin that difference down. Whole matrices are compared with operator==, which
 * tolerates small differences, so layout checks look at m directly. The tests share no mutable
 * state; each builds its own matrices and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "utilities/vmath.h"

using vmath::Matrix3;
using vmath::Vector3;

// Explicit instantiation compiles the class's ordinary members even if no test calls them, so one
// that is ill-formed for an element type breaks the build here.
template class vmath::Matrix3<double>;
template class vmath::Matrix3<float>;
template class vmath::Matrix3<int>;

namespace {

const double kPi = 3.141592653589793;

// Not symmetric, so mixing up rows and columns shows. The last element is 10 because 9 would make
// the determinant 0; with 10 it is -3.
Matrix3<double> sample()
{
    const double rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    return Matrix3<double>(rows);
}

TEST(VmathMatrix3, IdentityAndStorageOrder)
{
    Matrix3<double> m;
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m[k], k % 4 == 0 ? 1.0 : 0.0);
    // Row r, column c is stored at m[c * 3 + r]: the 8 in row 2, column 1 lands in m[5].
    const Matrix3<double> s = sample();
    // column by column
    const double expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(s.m[k], expected[k]) << k;
    m = s;
    m.setIdentity();
    EXPECT_EQ(m, Matrix3<double>());

    // A flat array is read as column-major by the constructor and by assignment alike; row-major
    // data has to go through fromRowMajor.
    const double cm[9] = {1, 4, 7, 2, 5, 8, 3, 6, 10};
    EXPECT_EQ(Matrix3<double>(cm), s);
    EXPECT_EQ(Matrix3<double>::fromColumnMajor(cm), s);
    const double rm[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    EXPECT_EQ(Matrix3<double>::fromRowMajor(rm), s);
    Matrix3<double> assigned;
    EXPECT_EQ(&(assigned = cm), &assigned);
    EXPECT_EQ(assigned, s);
    // The conversion yields a pointer to the matrix's own storage, not a copy, so it is valid only
    // as long as the matrix lives.
    const double *p = s;
    EXPECT_EQ(p, &s.m[0]);
}

TEST(VmathMatrix3, RowsAndColumns)
{
    const Vector3<double> a(1, 2, 3), b(4, 5, 6), c(7, 8, 10);
    EXPECT_EQ(Matrix3<double>(a, b, c), sample());
    // Three vectors given to the constructor become rows, so the same three taken as columns give
    // the transpose.
    EXPECT_EQ(Matrix3<double>::fromColumns(a, b, c), Matrix3<double>(a, b, c).transpose());
    const Matrix3<double> s = sample();
    const Matrix3<double> t = s.transpose();
    EXPECT_EQ(s, sample()); // transpose leaves the matrix alone
    EXPECT_EQ(t(1, 2), s(2, 1));
}

TEST(VmathMatrix3, ElementAccessSchemes)
{
    Matrix3<double> m = sample();
    // at(x, y) is zero-based with the column first, m[x * 3 + y]; operator()(i, j) is one-based
    // with the row first, m[(j - 1) * 3 + i - 1]. Thus at(1, 0) and (1, 2) both mean m[3], and
    // at(2, 1) and (2, 3) both mean m[7].
    EXPECT_EQ(&m.at(1, 0), &m.m[3]);
    EXPECT_EQ(&m(1, 2), &m.m[3]);
    EXPECT_EQ(&m.at(0, 2), &m.m[2]);
    EXPECT_EQ(&m(1, 3), &m.m[6]);
    EXPECT_EQ(&m(3, 3), &m.m[8]);
    m.at(2, 1) = 42;
    EXPECT_EQ(m(2, 3), 42);
    const Matrix3<int> ci;
    EXPECT_EQ(ci.at(1, 1), 1);
    EXPECT_EQ(ci(1, 2), 0);
}

TEST(VmathMatrix3DeathTest, IndexChecks)
{
    Matrix3<double> m;
    const Matrix3<float> c;
    // The pattern is matched against what the dying process prints, so rewording the condition in
    // the header breaks these tests.
    EXPECT_DEATH(m.at(3, 0), "x >= 0 && x < 3");
    EXPECT_DEATH(m.at(-1, 0), "x >= 0 && x < 3");
    EXPECT_DEATH(m.at(0, 3), "y >= 0 && y < 3");
    EXPECT_DEATH(c.at(3, 7), "x >= 0 && x < 3"); // first failing check is reported
    EXPECT_DEATH(m(0, 1), "i >= 1 && i <= 3");
    EXPECT_DEATH(m(1, 4), "j >= 1 && j <= 3");
    EXPECT_DEATH(c(4, 1), "i >= 1 && i <= 3.*vmathMatrix3\\.h");
}

TEST(VmathMatrix3, ProductsWithVectorsAndMatrices)
{
    const Matrix3<double> s = sample();
    const Vector3<double> v(1, -1, 2);
    EXPECT_EQ(s * v, Vector3<double>(5, 11, 19));
    EXPECT_EQ(s.rowVectorProduct(v), s.transpose() * v);
    // With the vector on the left each result is v times a column: 1 - 4 + 14 = 11, 2 - 5 + 16 =
    // 13, 3 - 6 + 20 = 17.
    EXPECT_EQ(Matrix3<double>::rowVectorProduct(v, s), Vector3<double>(11, 13, 17));
    EXPECT_NE(s.rowVectorProduct(v), s * v);

    const double rb[3][3] = {{0, 1, 0}, {2, 0, 0}, {0, 0, 3}};
    const Matrix3<double> b(rb);
    const double rp[3][3] = {{4, 1, 9}, {10, 4, 18}, {16, 7, 30}};
    EXPECT_EQ(s * b, Matrix3<double>(rp));
    // In a product the right-hand matrix acts on the vector first.
    EXPECT_EQ((s * b) * v, s * (b * v));
    EXPECT_EQ(s * Matrix3<double>(), s);
}

TEST(VmathMatrix3, ElementwiseOperators)
{
    const Matrix3<double> s = sample();
    const Matrix3<double> i;
    const Matrix3<double> sum = s + i;
    EXPECT_EQ(sum(1, 1), 2.0);
    EXPECT_EQ(sum(1, 2), 2.0);
    EXPECT_EQ(sum - i, s);
    EXPECT_EQ((s * 2.0)(3, 3), 20.0);
    EXPECT_EQ((s / 2.0)(1, 2), 1.0);
    // A scalar is added to each element, not just the diagonal: element (2, 1) goes from 4 to 5.
    EXPECT_EQ((s + 1.0)(2, 1), 5.0);
    EXPECT_EQ((s - 1.0)(1, 1), 0.0);
    // The factor weighs the argument: 0 returns the matrix the call is made on, 0.5 the midpoint.
    EXPECT_EQ(i.lerp(0.5, s), (i + s) / 2.0);
    EXPECT_EQ(i.lerp(0.0, s), i);
}

TEST(VmathMatrix3, EqualityWithinEpsilon)
{
    // The limit itself already counts as different, and a negative difference must be judged by
    // its magnitude.
    struct Case {
        double diff;
        bool equal;
    } cases[] = {{4.0e-5, true}, {5.0e-5, false}, {vmath::kEpsilon, false}, {-4.0e-5, true}};
    for (const Case &c : cases)
        for (int k = 0; k < 9; ++k) {
            Matrix3<double> a = sample(), b = sample();
            b.m[k] += c.diff;
            EXPECT_EQ(a == b, c.equal) << c.diff << " at " << k;
            EXPECT_EQ(a != b, !c.equal);
        }
    Matrix3<int> x, y;
    y.m[4] = 2;
    EXPECT_FALSE(x == y);
    EXPECT_TRUE(x == Matrix3<int>());
}

TEST(VmathMatrix3, DeterminantAndInverse)
{
    const Matrix3<double> s = sample();
    EXPECT_NEAR(s.determinant(), -3.0, 1e-12);
    EXPECT_EQ(s * s.inverse(), Matrix3<double>());
    EXPECT_EQ(s.inverse() * s, Matrix3<double>());
    // The inverse of a rotation is its transpose, which gives an expected value without a second
    // inversion.
    const Matrix3<float> f = Matrix3<float>::rotationFromEulerDegrees(10, 20, 30);
    EXPECT_EQ(f.inverse(), f.transpose());

    // Row 2 is twice row 1. In floating point the division by a zero determinant is not
    // intercepted, so callers have to expect infinities or NaN.
    const double singular[3][3] = {{1, 2, 3}, {2, 4, 6}, {0, 0, 1}};
    const Matrix3<double> z = Matrix3<double>(singular).inverse();
    bool nonFinite = false;
    for (double e : z.m)
        nonFinite = nonFinite || !std::isfinite(e);
    EXPECT_TRUE(nonFinite);

    // Only determinants 1 and -1 give a usable integer inverse. For 2 or -3 the result is all
    // zero, as if multiplied by a reciprocal cut to 0: dividing each cofactor of the third case by
    // 2 would leave ones on the diagonal.
    struct IntCase {
        int rows[3][3];
        int inverse[3][3];
    } ints[] = {
        {{{1, 2, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, -2, 0}, {0, 1, 0}, {0, 0, 1}}},  // det 1
        {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}},   // det -1
        {{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},   // det 2
        {{{-3, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},  // det -3
    };
    for (const IntCase &c : ints) {
        const Matrix3<int> m(c.rows);
        EXPECT_EQ(m.inverse(), Matrix3<int>(c.inverse)) << m.toString();
    }
}

TEST(VmathMatrix3, RotationBetweenDirections)
{
    struct Case {
        // Both directions are unit vectors; a rotation keeps length, so r * a could not equal b
        // otherwise.
        Vector3<double> a, b;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0.6, 0.8, 0}},
        {{0, 0.6, 0.8}, {0.48, 0.6, -0.64}},
    };
    for (const Case &c : cases) {
        const Matrix3<double> r = Matrix3<double>::rotationBetween(c.a, c.b);
        EXPECT_EQ(r * c.a, c.b) << c.a.toString() << " -> " << c.b.toString() << ":\n" << r.toString();
        // A determinant of +1 rules out a reflection, which would pass the orthogonality check
        // below.
        EXPECT_NEAR(r.determinant(), 1.0, 1e-9);
        EXPECT_EQ(r * r.transpose(), Matrix3<double>());
    }
    // Parallel directions have a zero cross product and so no rotation axis; the double version
    // reports that as NaN.
    const Matrix3<double> parallel = Matrix3<double>::rotationBetween(Vector3<double>(1, 0, 0), Vector3<double>(1, 0, 0));
    EXPECT_TRUE(std::isnan(parallel.m[0]) || std::isnan(parallel.m[4]));
}

TEST(VmathMatrix3, EulerAngles)
{
    EXPECT_EQ(Matrix3<double>().toEulerAngles(), Vector3<double>(0, 0, 0));

    struct Case {
        double x, y, z;
    } cases[] = {{0, 0, 0}, {10, 20, 30}, {-44, 44, -44}, {30, -15, 5}, {0, 0, 44.9}, {-5, 0, 0}};
    for (const Case &c : cases) {
        // Angles go in as degrees and come out as radians, hence the factor kPi / 180 in the
        // expectations.
        const Vector3<double> e = Matrix3<double>::rotationFromEulerDegrees(c.x, c.y, c.z).toEulerAngles();
        EXPECT_NEAR(e.x, c.x * kPi / 180, 1e-6) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(e.y, c.y * kPi / 180, 1e-6) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(e.z, c.z * kPi / 180, 1e-6) << c.x << " " << c.y << " " << c.z;
        const Vector3<float> f = Matrix3<float>::rotationFromEulerDegrees(float(c.x), float(c.y), float(c.z)).toEulerAngles();
        EXPECT_NEAR(f.y, c.y * kPi / 180, 1e-5);
    }

    // For large angles the other solution has the smaller sum; it describes the same rotation.
    const Matrix3<double> big = Matrix3<double>::rotationFromEulerDegrees(170, 0, 170);
    // Measured in magnitudes, (170, 0, 170) sums to 340 degrees and (-10, 180, -10) to 200, so the
    // second is returned.
    const Vector3<double> e = big.toEulerAngles();
    // Half a turn either way is the same rotation, so the sign of y is left open.
    EXPECT_NEAR(std::fabs(e.y), kPi, 1e-6);
    EXPECT_NEAR(e.x, -10 * kPi / 180, 1e-6);
    EXPECT_NEAR(e.z, -10 * kPi / 180, 1e-6);
    EXPECT_EQ(Matrix3<double>::rotationFromEulerDegrees(e.x * 180 / kPi, e.y * 180 / kPi, e.z * 180 / kPi), big);

    // Degenerate cases: m[6] = -1 and m[6] = 1.
    Matrix3<double> down = Matrix3<double>::rotationFromEulerDegrees(0, 90, 0);
    // Setting the element to exactly -1 reaches the degenerate case whatever rounding the builder
    // leaves.
    down.m[6] = -1;
    const Vector3<double> d = down.toEulerAngles();
    // This is pi / 2 rounded to single precision and compared exactly. z is fixed at 0 because x
    // and z turn about the same axis here.
    EXPECT_EQ(d.y, 1.5707963705062866);
    EXPECT_EQ(d.z, 0.0);
    Matrix3<double> up = Matrix3<double>::rotationFromEulerDegrees(0, -90, 0);
    up.m[6] = 1;
    const Vector3<double> u = up.toEulerAngles();
    EXPECT_EQ(u.y, -1.5707963705062866);
    EXPECT_EQ(u.z, 0.0);
}

TEST(VmathMatrix3, RotationFromEulerDegreesLayout)
{
    // (Mx My) Mz, each the transpose of the usual rotation: about z by 90 gives m[1] = -1, m[3] = 1.
    const Matrix3<double> r = Matrix3<double>::rotationFromEulerDegrees(0, 0, 90);
    EXPECT_DOUBLE_EQ(r.m[1], -1.0);
    EXPECT_DOUBLE_EQ(r.m[3], 1.0);
    EXPECT_NEAR(r.m[0], 0.0, 1e-7);
    EXPECT_NE(r.m[0], 0.0); // single-precision cosine
    EXPECT_EQ(r.m[8], 1.0);
    // rowVectorProduct with it turns x onto y
    EXPECT_EQ(r.rowVectorProduct(Vector3<double>(1, 0, 0)), Vector3<double>(0, 1, 0));
}

TEST(VmathMatrix3, TextForm)
{
    EXPECT_EQ(Matrix3<double>().toString(), "|\t1\t0\t0\t|\n|\t0\t1\t0\t|\n|\t0\t0\t1\t|\n");
    EXPECT_EQ(sample().toString(), "|\t1\t2\t3\t|\n|\t4\t5\t6\t|\n|\t7\t8\t10\t|\n");
    const double rows[3][3] = {{0.5, 1e6, 1.23456789e-5}, {-1, 0, 0}, {0, 0, 0}};
    // Six significant digits are printed, so text does not keep full double precision. The 26
    // characters are the first line with its line end.
    EXPECT_EQ(Matrix3<double>(rows).toString().substr(0, 26), "|\t0.5\t1e+06\t1.23457e-05\t|\n");
    EXPECT_EQ(Matrix3<float>().toString(), Matrix3<double>().toString());
    EXPECT_EQ(Matrix3<int>().toString(), Matrix3<double>().toString());
}

} // namespace
