/*
 * Checks the 4x4 matrix in double, float and int: its column-major layout, arithmetic, inversion,
 * and the builders for projections, cameras, rotations and plane alignment. The builders are
 * judged mostly by what their matrices do to chosen points, with the matrix on the left and the
 * translation in the last column. The text form is checked in both directions, since fromString
 * has to accept what toString writes. Whole-matrix comparisons tolerate small differences, so
 * single elements are read where an exact value matters. The tests keep no shared state and need
 * no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "utilities/vmath.h"

using vmath::Matrix3;
using vmath::Matrix4;
using vmath::Vector3;
using vmath::Vector4;

// These instantiations make the compiler build the class's ordinary members for each element type,
// including ones the tests below never call.
template class vmath::Matrix4<double>;
template class vmath::Matrix4<float>;
template class vmath::Matrix4<int>;

namespace {

// The last column and last row are deliberately not those of the identity, so code that treats the
// matrix as a bare 3x3 block gives wrong results. The determinant is 25 - 29 = -4.
Matrix4<double> sample()
{
    const double rows[4][4] = {{2, 0, 1, 3}, {1, 3, 0, -1}, {0, 1, 4, 2}, {1, 0, 0, 1}};
    return Matrix4<double>(rows);
}

// One NaN or infinity is enough: the scan stops at the first it meets.
bool anyNonFinite(const Matrix4<double> &m)
{
    for (double e : m.m)
        if (!std::isfinite(e))
            return true;
    return false;
}

TEST(VmathMatrix4, ConstructionAndLayout)
{
    Matrix4<double> i;
    // With four elements per column the diagonal sits at 0, 5, 10 and 15.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(i[k], k % 5 == 0 ? 1.0 : 0.0);
    const Matrix4<double> s = sample();
    // Row r, column c is m[c * 4 + r], so the last column, which holds the translation, is m[12]
    // to m[15].
    EXPECT_EQ(s.m[4], 0.0);  // row 0, column 1
    EXPECT_EQ(s.m[12], 3.0); // row 0, column 3
    EXPECT_EQ(s.m[1], 1.0);  // row 1, column 0

    // The four vectors are rows here, while fromColumns takes the same four as columns and so
    // gives the transpose.
    const Matrix4<double> fromRows(Vector4<double>(2, 0, 1, 3), Vector4<double>(1, 3, 0, -1),
                                   Vector4<double>(0, 1, 4, 2), Vector4<double>(1, 0, 0, 1));
    EXPECT_EQ(fromRows, s);
    Matrix4<double> set;
    set.setRows(Vector4<double>(2, 0, 1, 3), Vector4<double>(1, 3, 0, -1), Vector4<double>(0, 1, 4, 2),
                Vector4<double>(1, 0, 0, 1));
    EXPECT_EQ(set, s);
    EXPECT_EQ(Matrix4<double>::fromColumns(Vector4<double>(2, 0, 1, 3), Vector4<double>(1, 3, 0, -1),
                                           Vector4<double>(0, 1, 4, 2), Vector4<double>(1, 0, 0, 1)),
              s.transpose());
    EXPECT_EQ(Matrix4<double>(s.m), s);
    EXPECT_EQ(Matrix4<double>::fromColumnMajor(s.m), s);
    const double rm[16] = {2, 0, 1, 3, 1, 3, 0, -1, 0, 1, 4, 2, 1, 0, 0, 1};
    EXPECT_EQ(Matrix4<double>::fromRowMajor(rm), s);
    Matrix4<double> a;
    EXPECT_EQ(&(a = s.m), &a);
    EXPECT_EQ(a, s);
    a.setIdentity();
    EXPECT_EQ(a, i);
    const double *p = s;
    EXPECT_EQ(p, s.m);
}

TEST(VmathMatrix4, ElementAccess)
{
    Matrix4<double> m = sample();
    // at takes a zero-based column and row, 1 * 4 + 2 = 6. The call operator takes a one-based row
    // and column, (2 - 1) * 4 + (3 - 1) = 6.
    EXPECT_EQ(&m.at(1, 2), &m.m[6]);
    EXPECT_EQ(&m(3, 2), &m.m[6]);
    EXPECT_EQ(&m(4, 4), &m.m[15]);
    m(1, 4) = 9;
    EXPECT_EQ(m.m[12], 9.0);
    const Matrix4<int> c;
    EXPECT_EQ(c.at(3, 3), 1);
}

TEST(VmathMatrix4DeathTest, IndexChecks)
{
    Matrix4<double> m;
    const Matrix4<int> c;
    EXPECT_DEATH(m.at(4, 0), "x >= 0 && x < 4");
    EXPECT_DEATH(m.at(0, -1), "y >= 0 && y < 4");
    EXPECT_DEATH(m(0, 1), "i >= 1 && i <= 4");
    EXPECT_DEATH(m(1, 5), "j >= 1 && j <= 4");
    // Both indices are out of range; the row is checked first, and the message must also carry the
    // header's file name.
    EXPECT_DEATH(c(5, 0), "i >= 1 && i <= 4.*vmathMatrix4\\.h");
}

TEST(VmathMatrix4, ProductsAndOperators)
{
    const Matrix4<double> t = Matrix4<double>::makeTranslation(1, 2, 3, 1);
    EXPECT_EQ(t * Vector4<double>(0, 0, 0, 1), Vector4<double>(1, 2, 3, 1));
    // A Vector3 is multiplied by the upper 3x3 block only, so the translation has no effect. Use a
    // Vector4 with weight 1 to move a point.
    EXPECT_EQ(t * Vector3<double>(0, 0, 0), Vector3<double>(0, 0, 0));
    // Row sums of the 3x3 block: 2 + 0 + 1 = 3, 1 + 3 + 0 = 4, 0 + 1 + 4 = 5.
    EXPECT_EQ(sample() * Vector3<double>(1, 1, 1), Vector3<double>(3, 4, 5));

    const Matrix4<double> a = sample();
    const Matrix4<double> b = Matrix4<double>::rotationFromEulerDegrees(10, 20, 30) * Matrix4<double>::makeScale(2, 3, 4);
    const Vector4<double> v(1, -2, 0.5, 1);
    // b is applied first, so the product reads from right to left.
    EXPECT_EQ((a * b) * v, a * (b * v));
    EXPECT_EQ(a.rowVectorProduct(v), a.transpose() * v);
    EXPECT_EQ(Matrix4<double>::rowVectorProduct(v, a), a.transpose() * v);
    EXPECT_EQ(a * Matrix4<double>(), a);

    const Matrix4<double> i;
    EXPECT_EQ((a + i) - i, a);
    EXPECT_EQ((a * 2.0).m[0], 4.0);
    EXPECT_EQ((a / 2.0).m[0], 1.0);
    // m[4] starts at 0, which shows that the scalar reaches elements off the diagonal too.
    EXPECT_EQ((a + 1.0).m[4], 1.0);
    EXPECT_EQ((a - 1.0).m[0], 1.0);
    EXPECT_EQ(i.lerp(0.5, a), (i + a) / 2.0);
}

TEST(VmathMatrix4, EqualityWithinEpsilon)
{
    Matrix4<double> a = sample(), b = sample();
    b.m[7] += 1e-5;
    EXPECT_TRUE(a == b);
    // The changes add up to 1.1e-4, beyond the tolerance.
    b.m[7] += 1e-4;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    Matrix4<float> f, g;
    g.m[15] += 4.0e-5f;
    EXPECT_TRUE(f == g);
    // Floats near 1 are about 1.2e-7 apart, so the two additions round to a difference of about
    // 5.007e-5, just over what equality accepts.
    g.m[15] += 1.0e-5f;
    EXPECT_FALSE(f == g);
}

TEST(VmathMatrix4, PartsAccessors)
{
    Matrix4<double> m = sample();
    EXPECT_EQ(m.translation(), Vector3<double>(3, -1, 2));
    m.setTranslation(Vector3<double>(7, 8, 9));
    EXPECT_EQ(m.translation(), Vector3<double>(7, 8, 9));
    EXPECT_EQ(m.m[15], 1.0);
    // The corner is spoilt on purpose: setTranslation with three numbers also writes 1 back to
    // m[15].
    m.m[15] = 5;
    m.setTranslation(1, 2, 3);
    EXPECT_EQ(m.m[15], 1.0);
    EXPECT_EQ(m.m[0], 2.0); // the rest unchanged
    // diagonal covers the three elements of the upper block and leaves out m[15].
    EXPECT_EQ(m.diagonal(), Vector3<double>(2, 3, 4));
    m.setDiagonal(5.0);
    EXPECT_EQ(m.diagonal(), Vector3<double>(5, 5, 5));
    m.setDiagonal(Vector3<double>(1, 2, 3));
    EXPECT_EQ(m.diagonal(), Vector3<double>(1, 2, 3));
    m.setDiagonal(4, 5, 6);
    EXPECT_EQ(m.diagonal(), Vector3<double>(4, 5, 6));

    const double r3[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    Matrix4<double> r = sample();
    // Only the upper 3x3 block is replaced, whereas fromMatrix3 below starts from the identity and
    // so has no translation.
    r.setRotation(Matrix3<double>(r3));
    EXPECT_EQ(r(2, 3), 6.0);
    EXPECT_EQ(r(3, 1), 7.0);
    EXPECT_EQ(r(1, 4), 3.0); // translation kept
    const Matrix4<double> f = Matrix4<double>::fromMatrix3(Matrix3<double>(r3));
    EXPECT_EQ(f(2, 3), 6.0);
    EXPECT_EQ(f(4, 4), 1.0);
    EXPECT_EQ(f(1, 4), 0.0);
    EXPECT_EQ(Matrix4<double>::makeScale(2, 3, 4).diagonal(), Vector3<double>(2, 3, 4));
}

TEST(VmathMatrix4, DeterminantAndInverse)
{
    EXPECT_DOUBLE_EQ(Matrix4<double>::makeScale(2, 3, 4).determinant(), 24.0);
    const Matrix4<double> s = sample();
    EXPECT_NEAR(s.determinant(), -4.0, 1e-12);
    EXPECT_EQ(s * s.inverse(), Matrix4<double>());
    EXPECT_EQ(Matrix4<double>::makeTranslation(1, 2, 3, 1).inverse(), Matrix4<double>::makeTranslation(-1, -2, -3, 1));
    const Matrix4<float> r = Matrix4<float>::rotationFromEulerDegrees(15, -30, 60);
    EXPECT_EQ(r.inverse(), r.transpose());

    // A zero row makes the determinant 0, and the floating-point inverse then divides by it.
    Matrix4<double> zeroRow = s;
    // c counts from 0, but the call operator is one-based, hence c + 1.
    for (int c = 0; c < 4; ++c)
        zeroRow(2, c + 1) = 0;
    EXPECT_TRUE(anyNonFinite(zeroRow.inverse()));

    const Matrix4<int> ti = Matrix4<int>::makeTranslation(1, 2, 3, 1);
    EXPECT_EQ(ti.inverse(), Matrix4<int>::makeTranslation(-1, -2, -3, 1));
    // The inverse checked next divides cofactor by cofactor: scale (2, 1, 1) has determinant 2, so
    // 1 / 2 becomes 0 and 2 / 2 stays 1. Matrix3<int> differs here, since its inverse turns all
    // zero for determinant 2.
    EXPECT_EQ(Matrix4<int>::makeScale(2, 3, 4).determinant(), 24);
    // integer division by the determinant
    EXPECT_EQ(Matrix4<int>::makeScale(2, 1, 1).inverse(), Matrix4<int>::makeScale(0, 1, 1));
}

TEST(VmathMatrix4, Projections)
{
    // Equal near and far planes, a zero aspect ratio and a zero field of view each leave nothing
    // to divide by. The builder returns the identity for them, so a caller cannot tell a rejected
    // input from the matrix alone.
    struct Identity {
        double fovy, aspect, zNear, zFar;
    } identities[] = {{90, 1, 1, 1}, {90, 0, 1, 10}, {0, 1, 1, 10}};
    for (const Identity &c : identities)
        EXPECT_EQ(Matrix4<double>::makePerspective(c.fovy, c.aspect, c.zNear, c.zFar), Matrix4<double>())
            << c.fovy << " " << c.aspect << " " << c.zNear << " " << c.zFar;

    // Half of 90 degrees has cotangent 1, giving m[0] and m[5]. With near 1 and far 3, m[10] = -(3
    // + 1) / (3 - 1) = -2 and m[14] = -2 * 3 * 1 / (3 - 1) = -3. The -1 in m[11] copies -z into
    // the weight.
    const Matrix4<double> p = Matrix4<double>::makePerspective(90, 1, 1, 3);
    EXPECT_NEAR(p.m[0], 1.0, 1e-12);
    EXPECT_NEAR(p.m[5], 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.m[10], -2.0);
    EXPECT_DOUBLE_EQ(p.m[14], -3.0);
    EXPECT_EQ(p.m[11], -1.0);
    EXPECT_EQ(p.m[15], 0.0);
    EXPECT_EQ(Matrix4<double>::makePerspectiveTransposed(90, 1, 1, 3), p.transpose());
    const Vector4<double> eyePoint(0.5, -0.25, -2, 1);
    // The transposed form is meant for a vector on the left; both routes must give the same clip
    // coordinates.
    EXPECT_EQ(Matrix4<double>::makePerspectiveTransposed(90, 1, 1, 3).rowVectorProduct(eyePoint), p * eyePoint);
    // Only the horizontal scale is divided by the aspect ratio, so at aspect 2 it is half the
    // vertical one.
    EXPECT_EQ(Matrix4<double>::makePerspective(60, 2, 1, 10).m[0] * 2, Matrix4<double>::makePerspective(60, 2, 1, 10).m[5]);

    // Bounds of -1 and 1 at near distance 1 span 90 degrees each way, so this frustum equals the
    // perspective above.
    const Matrix4<double> f = Matrix4<double>::makeFrustum(-1, 1, -1, 1, 1, 3);
    const double fe[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    EXPECT_EQ(f, Matrix4<double>(fe));
    EXPECT_EQ(Matrix4<double>::makeFrustum(-1, 1, -1, 1, 1, 3), p);

    // The view looks along -z, so depth changes sign even for the unit cube.
    Matrix4<double> flip;
    flip.m[10] = -1;
    EXPECT_EQ(Matrix4<double>::makeOrtho(-1, 1, -1, 1, -1, 1), flip);
    // The box corners map to the corners of the cube from -1 to 1: the far one at z = -5 to (1, 1,
    // 1), the near one at z = -1 to (-1, -1, -1).
    const Matrix4<double> o = Matrix4<double>::makeOrtho(0, 4, 0, 2, 1, 5);
    EXPECT_EQ(o * Vector4<double>(4, 2, -5, 1), Vector4<double>(1, 1, 1, 1));
    EXPECT_EQ(o * Vector4<double>(0, 0, -1, 1), Vector4<double>(-1, -1, -1, 1));
}

TEST(VmathMatrix4, LookAt)
{
    // An eye at the origin looking along -z with y up is already the view frame.
    EXPECT_EQ(Matrix4<double>::makeLookAt(Vector3<double>(0, 0, 0), Vector3<double>(0, 0, -1), Vector3<double>(0, 1, 0)),
              Matrix4<double>());
    const Matrix4<double> moved =
        Matrix4<double>::makeLookAt(Vector3<double>(1, 2, 3), Vector3<double>(1, 2, 2), Vector3<double>(0, 1, 0));
    EXPECT_EQ(moved.translation(), Vector3<double>(-1, -2, -3));
    // Looking down -x from (5, 0, 0): the eye goes to the origin, the centre onto -z.
    const Matrix4<double> side =
        Matrix4<double>::makeLookAt(Vector3<double>(5, 0, 0), Vector3<double>(0, 0, 0), Vector3<double>(0, 0, 1));
    EXPECT_EQ(side * Vector4<double>(5, 0, 0, 1), Vector4<double>(0, 0, 0, 1));
    EXPECT_EQ(side * Vector4<double>(0, 0, 0, 1), Vector4<double>(0, 0, -5, 1));
    // One unit along the given up vector from the eye becomes one unit of view y.
    EXPECT_EQ(side * Vector4<double>(5, 0, 1, 1), Vector4<double>(0, 1, 0, 1));
}

TEST(VmathMatrix4, EulerRotations)
{
    const Matrix4<double> r = Matrix4<double>::rotationFromEulerDegrees(0, 0, 90);
    EXPECT_DOUBLE_EQ(r.m[4], 1.0);
    EXPECT_DOUBLE_EQ(r.m[1], -1.0);
    EXPECT_NE(r.m[0], 0.0);
    EXPECT_NEAR(r.m[0], 0.0, 1e-7);
    // The cosine is computed in double, narrowed to float and widened again. The comparison is
    // exact, so computing it purely in either precision would show.
    EXPECT_EQ(r.m[0], static_cast<double>(static_cast<float>(std::cos(3.141592653589793 / 2))));
    EXPECT_EQ(Matrix4<double>::rotationFromEulerDegrees(Vector3<double>(0, 0, 90)), r);

    // Same layout as the 3x3 builder, and the 3x3 extraction applied to the block.
    const Matrix4<double> m = Matrix4<double>::rotationFromEulerDegrees(12, -25, 33);
    const Matrix3<double> m3 = Matrix3<double>::rotationFromEulerDegrees(12, -25, 33);
    EXPECT_EQ(m, Matrix4<double>::fromMatrix3(m3));
    EXPECT_EQ(m.toEulerAngles(), m3.toEulerAngles());
    EXPECT_NEAR(m.toEulerAngles().x, 12 * 3.141592653589793 / 180, 1e-6);
}

TEST(VmathMatrix4, RotationBetween)
{
    const Matrix4<double> r = Matrix4<double>::rotationBetween(Vector3<double>(1, 0, 0), Vector3<double>(0, 0, 1));
    EXPECT_EQ(r * Vector4<double>(1, 0, 0, 1), Vector4<double>(0, 0, 1, 1));
    EXPECT_EQ(r.translation(), Vector3<double>(0, 0, 0));
    EXPECT_EQ(r.m[15], 1.0);
    // The Vector4 form divides by the weight first: (2, 0, 0, 2) becomes (1, 0, 0) and (0, 0, 3,
    // 3) becomes (0, 0, 1).
    EXPECT_EQ(Matrix4<double>::rotationBetween(Vector4<double>(2, 0, 0, 2), Vector4<double>(0, 0, 3, 3)), r);
}

TEST(VmathMatrix4, AlignPlane)
{
    const Vector3<double> target(0, 1, 0);
    // A normal that already equals the target gives the identity wherever the point lies. So does
    // a plane through the origin, as in the next check, where normal and point have dot product 0.
    EXPECT_EQ(Matrix4<double>::alignPlane(target, Vector3<double>(3, 4, 5), target), Matrix4<double>());
    EXPECT_EQ(Matrix4<double>::alignPlane(Vector3<double>(0, 0, 1), Vector3<double>(5, 7, 0), target),
              Matrix4<double>());

    // The plane z = 2 goes onto the plane through the origin with normal y.
    const Vector3<double> n(0, 0, 1), point(1, 1, 2);
    const Matrix4<double> m = Matrix4<double>::alignPlane(n, point, target);
    for (const Vector3<double> &x : {Vector3<double>(1, 1, 2), Vector3<double>(-3, 4, 2), Vector3<double>(0, 0, 2)}) {
        // The result may carry a weight other than 1, so it is divided out before the point is
        // tested against the plane.
        const Vector3<double> y = (m * Vector4<double>(x, 1.0)).dehomogenized();
        EXPECT_NEAR(Vector3<double>::dot(target, y), 0.0, 1e-9) << x.toString() << " -> " << y.toString();
    }
    // three-point form: the same plane
    const Matrix4<double> m3 = Matrix4<double>::alignPlane(Vector3<double>(1, 1, 2), Vector3<double>(2, 1, 2),
                                                           Vector3<double>(1, 2, 2), target);
    // The edges from the first point are (1, 0, 0) and (0, 1, 0), whose cross product is the same
    // normal (0, 0, 1). Swapping the last two points would reverse it.
    EXPECT_EQ(m3, m);
}

TEST(VmathMatrix4, TextFormAndReading)
{
    const std::string identityText = "|\t1\t0\t0\t0\t|\n|\t0\t1\t0\t0\t|\n|\t0\t0\t1\t0\t|\n|\t0\t0\t0\t1\t|\n";
    EXPECT_EQ(Matrix4<double>().toString(), identityText);
    EXPECT_EQ(Matrix4<double>::fromString(identityText), Matrix4<double>());
    EXPECT_EQ(Matrix4<int>().toString(), identityText);

    // The entries stay below 2 in magnitude, so rounding to six significant digits loses at most
    // 5e-6, well inside the tolerance of ==.
    const Matrix4<double> s = sample() * Matrix4<double>::rotationFromEulerDegrees(3, 4, 5) * 0.37;
    EXPECT_EQ(Matrix4<double>::fromString(s.toString()), s);
    const Matrix4<float> sf = Matrix4<float>::makePerspective(50, 1.5f, 0.1f, 100);
    EXPECT_EQ(Matrix4<float>::fromString(sf.toString()), sf);

    // Text is read row by row, so consecutive values land four apart in storage.
    const Matrix4<double> row = Matrix4<double>::fromString("|\t1\t2\t3\t4\t|\n");
    EXPECT_EQ(row.m[0], 1.0);
    EXPECT_EQ(row.m[4], 2.0);
    EXPECT_EQ(row.m[8], 3.0);
    EXPECT_EQ(row.m[12], 4.0);

    // Bare tab-separated numbers: first and last are cut away.
    const Matrix4<double> bare = Matrix4<double>::fromString("7\t8\t9\t10");
    // In regular text the first and last fields are the bars, and they are dropped without looking
    // at them; here that costs the 7 and the 10.
    EXPECT_EQ(bare.m[0], 8.0);
    EXPECT_EQ(bare.m[4], 9.0);

    // Windows line ends and an empty line read the same.
    std::string crlf;
    // Each line end becomes two carriage-return pairs, so an empty line follows each row.
    for (char c : identityText) {
        if (c == '\n')
            crlf += "\r\n\r\n";
        else
            crlf += c;
    }
    EXPECT_EQ(Matrix4<double>::fromString(crlf), Matrix4<double>());

    // Values after the sixteenth are ignored.
    EXPECT_EQ(Matrix4<double>::fromString(identityText + "|\tjunk\t5\t|\n"), Matrix4<double>());

    // Two tabs in a row enclose an empty field, which is an error rather than a zero. The
    // exception text is the offending field itself, hence empty here and "abc" below.
    try {
        Matrix4<double>::fromString("|\t1\t\t3\t4\t|\n");
        ADD_FAILURE() << "adjacent tabs accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "");
    }
    try {
        Matrix4<double>::fromString("|\t1\tabc\t3\t4\t|\n");
        ADD_FAILURE() << "letters accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "abc");
    }
}

} // namespace
