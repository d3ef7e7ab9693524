// Integer instantiations: division by zero, overflow and out-of-range
// floating-point results must neither trap nor hit undefined behaviour.

#include <gtest/gtest.h>

#include <climits>

#include "utilities/vmath.h"

using vmath::Matrix3;
using vmath::Matrix4;
using vmath::Vector2;
using vmath::Vector3;
using vmath::Vector4;

namespace {

// Integer division by zero yields 0 component by component, so the other components still divide
// normally. Scalar and vector divisors are covered, in the plain and the compound form.
TEST(VmathInt, DivisionByZeroGivesZero)
{
    EXPECT_EQ(Vector2<int>(3, -4) / 0, Vector2<int>(0, 0));
    EXPECT_EQ(Vector3<int>(3, -4, 5) / Vector3<int>(1, 0, 5), Vector3<int>(3, 0, 1));
    EXPECT_EQ(Vector4<int>(1, 2, 3, 4) / Vector4<int>(), Vector4<int>());
    Vector3<int> v(7, 8, 9);
    v /= 0;
    EXPECT_EQ(v, Vector3<int>(0, 0, 0));
    Vector4<int> w(7, 8, 9, 10);
    // Traced: 7 / 7 = 1, 8 / 0 and 9 / 0 read as 0, 10 / 5 = 2.
    w /= Vector4<int>(7, 0, 0, 5);
    EXPECT_EQ(w, Vector4<int>(1, 0, 0, 2));
    // A default matrix is the identity, so multiplying by 0 is what makes the expected all-zero
    // matrix.
    EXPECT_EQ(Matrix3<int>() / 0, Matrix3<int>() * 0);
    EXPECT_EQ(Matrix4<int>() / 0, Matrix4<int>() * 0);
}

TEST(VmathInt, ZeroLengthNormalisingOperations)
{
    Vector2<int> z2;
    z2.normalize();
    EXPECT_EQ(z2, Vector2<int>());
    Vector3<int> z3;
    z3.normalize();
    EXPECT_EQ(z3, Vector3<int>());
    Vector4<int> z4;
    z4.normalize();
    EXPECT_EQ(z4, Vector4<int>());

    const Vector3<int> p(1, 2, 3);
    EXPECT_EQ(p.direction(p), Vector3<int>());
    EXPECT_EQ(Vector3<int>::direction(p, p), Vector3<int>());
    // p and p * 2 are parallel, so their cross product is (0, 0, 0) and there is no length to
    // divide by.
    EXPECT_EQ(Vector3<int>::unitCross(p, p * 2), Vector3<int>());
    EXPECT_EQ(Vector3<int>::normal(p, p, p), Vector3<int>());
    const Vector2<int> q(4, 5);
    EXPECT_EQ(q.direction(q, q), Vector2<int>());
    EXPECT_EQ(q.normal(q, q), Vector2<int>());
    // collinear points: normal of length 0
    EXPECT_EQ(Vector4<int>::plane(Vector3<int>(0, 0, 0), Vector3<int>(1, 1, 1), Vector3<int>(2, 2, 2)),
              Vector4<int>(0, 0, 0, 0));
    EXPECT_EQ(Vector3<int>::average(nullptr, 0), Vector3<int>());
    EXPECT_EQ(Vector3<int>::angle(Vector3<int>(), p), 90); // 0 / 0 read as 0: acos(0)
    Vector3<int> axis;
    Vector3<int>::signedAngle(axis, p, p);
    EXPECT_EQ(axis, Vector3<int>());
}

TEST(VmathInt, SingularMatricesInvertToZero)
{
    // The second row is twice the first, so the determinant is 0. The integer inverse is then the
    // zero matrix, where the double one holds non-finite values.
    const int singular3[3][3] = {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}};
    EXPECT_EQ(Matrix3<int>(singular3).inverse(), Matrix3<int>() * 0);
    EXPECT_EQ((Matrix3<int>() * 0).inverse(), Matrix3<int>() * 0);
    const int singular4[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(Matrix4<int>(singular4).inverse(), Matrix4<int>() * 0);
    EXPECT_EQ((Matrix4<int>() * 0).inverse(), Matrix4<int>() * 0);
    // non-singular ones still invert
    const int shear[4][4] = {{1, 5, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The shear adds 5 times y to x, so its inverse subtracts it again. The determinant is 1,
    // which keeps the integer inverse exact.
    const int unshear[4][4] = {{1, -5, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_EQ(Matrix4<int>(shear).inverse(), Matrix4<int>(unshear));
}

TEST(VmathInt, DegenerateBuildersDoNotTrap)
{
    const Vector3<int> x(1, 0, 0), y(0, 1, 0);
    const Matrix3<int> parallel = Matrix3<int>::rotationBetween(x, x);
    EXPECT_EQ(parallel.m[8], 0); // inverse of a singular frame
    const Matrix4<int> aligned = Matrix4<int>::alignPlane(Vector3<int>(0, 0, 0), Vector3<int>(1, 1, 1),
                                                          Vector3<int>(2, 2, 2), y);
    EXPECT_EQ(aligned.m[15], 1);
    Matrix4<int>::alignPlane(Vector3<int>(0, 0, 1), Vector3<int>(0, 0, 3), y);
    // Each pair of bounds is equal, so the extents to divide by are 0. The results are discarded:
    // these calls pass by returning.
    Matrix4<int>::makeFrustum(1, 1, 2, 2, 3, 3);
    Matrix4<int>::makeOrtho(1, 1, 2, 2, 3, 3);
    Matrix4<int>::makePerspectiveTransposed(0, 0, 1, 1);
    EXPECT_EQ(Matrix4<int>::makePerspective(90, 1, 1, 3), Matrix4<int>()); // sine of 0 radians
    Matrix4<int>::makeLookAt(x, x, y);
    Matrix4<int>::rotationBetween(Vector4<int>(1, 0, 0, 0), Vector4<int>(1, 0, 0, 0));
    // A weight of 0 leaves the components undivided, unlike the plain integer division by zero,
    // which would give 0.
    EXPECT_EQ(Vector4<int>(2, 4, 6, 0).dehomogenized(), Vector3<int>(2, 4, 6));
}

TEST(VmathInt, OverflowWrapsWithoutUndefinedBehaviour)
{
    EXPECT_EQ(Vector3<int>(INT_MAX) + 1, Vector3<int>(INT_MIN));
    EXPECT_EQ(Vector2<int>(INT_MIN, 0) - 1, Vector2<int>(INT_MAX, -1));
    EXPECT_EQ(-Vector4<int>(INT_MIN, 1, 2, 3), Vector4<int>(INT_MIN, -1, -2, -3));
    // INT_MIN / -1 would be 2^31, one more than INT_MAX, and wraps back to INT_MIN; 6 and -6 just
    // change sign.
    EXPECT_EQ(Vector3<int>(INT_MIN, 6, -6) / -1, Vector3<int>(INT_MIN, -6, 6));
    EXPECT_EQ(Vector3<int>(INT_MAX, INT_MAX, INT_MAX) * 2, Vector3<int>(-2, -2, -2));
    const Vector3<int> big(65536, 65536, 0);
    EXPECT_EQ(big.lengthSq(), 0); // 2^33 wraps to 0
    // 46341 squared is 2147488281; three times that, reduced modulo 2^32, reads as -2147469749 in
    // an int.
    EXPECT_EQ(Vector3<int>(46341, 46341, 46341).length(), 0); // negative wrapped sum has no root
    Matrix4<int> m;
    m.setDiagonal(INT_MAX);
    m.determinant();
    m.inverse();
    (m * m).toString();
    EXPECT_TRUE(Vector3<int>(INT_MAX, 0, 0) != Vector3<int>(INT_MIN, 0, 0));
    EXPECT_FALSE(Vector3<int>(INT_MIN, 0, 0) == Vector3<int>(INT_MAX, 0, 0));
}

TEST(VmathInt, FloatingResultsOutOfRangeSaturate)
{
    Vector3<int> v(1, 2, 3);
    v.rotate(INT_MAX, INT_MIN, 7);
    Matrix3<int>::rotationFromEulerDegrees(INT_MAX, INT_MIN, INT_MAX);
    Matrix4<int>::rotationFromEulerDegrees(INT_MAX, INT_MIN, INT_MAX);
    Matrix4<int>::makePerspective(INT_MAX, 1, 0, 1);
    // elements outside [-1, 1]: NaN angles become 0
    const int rows[3][3] = {{5, 7, 9}, {5, 7, 9}, {5, 7, 9}};
    EXPECT_EQ(Matrix3<int>(rows).toEulerAngles().x, 0);
    Matrix4<int> m4;
    // m[8] is row 0, column 2 of the 4x4 layout, the same element as m[6] of a 3x3, and 3 is
    // outside the range an inverse sine accepts.
    m4.m[8] = 3;
    m4.toEulerAngles();
    // The angle comes back in degrees: cutting pi to 3 before the conversion would give 171
    // instead of 180.
    EXPECT_EQ(Vector3<int>::angle(Vector3<int>(1, 0, 0), Vector3<int>(-1, 0, 0)), 180);
}

} // namespace
