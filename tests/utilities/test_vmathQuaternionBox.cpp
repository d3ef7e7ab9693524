/*
 * Checks quaternions and axis-aligned boxes in double and float. Quaternions are built from
 * angles, axes or matrices, combined, interpolated and turned back into matrices, where q and -q
 * must count as the same rotation. Boxes are measured, split into corners and pushed through 4x4
 * matrices, which rebuilds their bounds. Quaternion values are mostly compared component by
 * component with a tight tolerance, since operator== accepts much larger differences. The tests
 * hold no common state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utilities/vmath.h"

using vmath::Box3;
using vmath::Matrix3;
using vmath::Matrix4;
using vmath::Quaternion;
using vmath::Vector3;

template class vmath::Quaternion<double>;
template class vmath::Quaternion<float>;
template class vmath::Box3<double>;
template class vmath::Box3<float>;

namespace {

typedef Quaternion<double> Qd;

// Compares in the order w, x, y, z. The default tolerance is far tighter than that of operator==,
// and the whole quaternion is printed on failure.
void expectQuat(const Qd &q, double w, double x, double y, double z, double tol = 1e-12)
{
    EXPECT_NEAR(q.w, w, tol) << q.toString();
    EXPECT_NEAR(q.x, x, tol) << q.toString();
    EXPECT_NEAR(q.y, y, tol) << q.toString();
    EXPECT_NEAR(q.z, z, tol) << q.toString();
}

TEST(VmathQuaternion, ConstructionAndText)
{
    // A default quaternion is all zero, not the identity rotation, which is (1, 0, 0, 0).
    expectQuat(Qd(), 0, 0, 0, 0);
    EXPECT_EQ(Qd().toString(), "Re: 0 Im: [0,0,0]");
    EXPECT_EQ(Qd(1, 0, 0, 0).toString(), "Re: 1 Im: [0,0,0]");
    EXPECT_EQ(Quaternion<float>(0.5f, Vector3<float>(0.1f, -2, 3)).toString(), "Re: 0.5 Im: [0.1,-2,3]");
    expectQuat(Qd(2, Vector3<double>(3, 4, 5)), 2, 3, 4, 5);
    Qd a(1, 2, 3, 4), b;
    EXPECT_EQ(&(b = a), &b);
    EXPECT_EQ(b, a);
}

TEST(VmathQuaternion, Arithmetic)
{
    const Qd q(1, 2, 3, 4), r(0.5, -1, 0, 2);
    expectQuat(q + r, 1.5, 1, 3, 6);
    expectQuat(q - r, 0.5, 3, 3, 2);
    expectQuat(q * 2.0, 2, 4, 6, 8);
    expectQuat(-q, -1, -2, -3, -4);
    expectQuat(~q, 1, -2, -3, -4);
    // A quaternion times its conjugate is its squared length as a real number: 1 + 4 + 9 + 16 =
    // 30.
    expectQuat(q * ~q, 30, 0, 0, 0);
    EXPECT_DOUBLE_EQ(q.lengthSq(), 30.0);
    EXPECT_DOUBLE_EQ(Qd(0, 3, 4, 0).length(), 5.0);
    // Hamilton rules: i j = k, j i = -k
    const Qd i(0, 1, 0, 0), j(0, 0, 1, 0);
    expectQuat(i * j, 0, 0, 0, 1);
    expectQuat(j * i, 0, 0, 0, -1);
    expectQuat(i * i, -1, 0, 0, 0);

    Qd c = q;
    EXPECT_EQ(&(c += r), &c);
    EXPECT_EQ(c, q + r);
    c -= r;
    EXPECT_EQ(c, q);
    c *= r;
    EXPECT_EQ(c, q * r); // q on the left
    c = q;
    c *= 3.0;
    EXPECT_EQ(c, q * 3.0);

    Qd n(0, 3, 4, 0);
    n.normalize();
    expectQuat(n, 0, 0.6, 0.8, 0);
    // Normalising does not guard against length 0: in floating point 0 / 0 is NaN, so the caller
    // has to exclude a zero quaternion.
    Qd zero;
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.w));
}

TEST(VmathQuaternion, EqualityWithinEpsilon)
{
    for (int k = 0; k < 4; ++k) {
        Qd a(1, 2, 3, 4), b(1, 2, 3, 4), c(1, 2, 3, 4);
        // The pointers let the loop disturb one component at a time, so a component missing from
        // the comparison would show. b stays within the tolerance, c reaches its limit.
        double *pb[4] = {&b.w, &b.x, &b.y, &b.z};
        double *pc[4] = {&c.w, &c.x, &c.y, &c.z};
        *pb[k] += 4.0e-5;
        *pc[k] += 5.0e-5;
        EXPECT_TRUE(a == b) << k;
        EXPECT_FALSE(a != b) << k;
        EXPECT_FALSE(a == c) << k;
        EXPECT_TRUE(a != c) << k;
    }
}

TEST(VmathQuaternion, AxisAngleAndEuler)
{
    const double s45 = std::sin(3.141592653589793 / 4);
    // The angle is in degrees and is halved: w = cos 45 and z = sin 45, both about 0.7071. An axis
    // that is not of unit length scales the vector part, as the 180-degree case below shows.
    const Qd z90 = Qd::fromAxisAngle(Vector3<double>(0, 0, 1), 90);
    expectQuat(z90, s45, 0, 0, s45);
    // This turns x onto y with the vector on the right. Matrix3::rotationFromEulerDegrees is laid
    // out the other way round and needs rowVectorProduct for the same turn.
    EXPECT_EQ(z90.toRotationMatrix3() * Vector3<double>(1, 0, 0), Vector3<double>(0, 1, 0));
    // the axis is not normalised
    expectQuat(Qd::fromAxisAngle(Vector3<double>(0, 2, 0), 180), 0, 0, 2, 0);

    // These angles are exact in single precision, so the cast does not change them.
    for (double x : {-120.0, 0.0, 33.0, 90.0})
        EXPECT_EQ(Qd::fromEulerDegrees(x, 0, 0), Qd::fromAxisAngle(Vector3<double>(1, 0, 0), static_cast<float>(x)));
    // The Euler order is x times y: (1 + i)(1 + j) / 2 = (1 + i + j + k) / 2. The reverse product
    // below ends in -k instead.
    expectQuat(Qd::fromEulerDegrees(90, 90, 0), 0.5, 0.5, 0.5, 0.5, 1e-12);
    const Qd yx = Qd::fromAxisAngle(Vector3<double>(0, 1, 0), 90) * Qd::fromAxisAngle(Vector3<double>(1, 0, 0), 90);
    expectQuat(yx, 0.5, 0.5, 0.5, -0.5, 1e-12);
}

TEST(VmathQuaternion, RotationMatrices)
{
    expectQuat(Qd::fromRotationMatrix(Matrix3<double>()), 1, 0, 0, 0);
    // A half turn has trace -1, so w is 0 and cannot be divided by. The axis has to come from the
    // diagonal, where the +1 marks it.
    const double rz180[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    expectQuat(Qd::fromRotationMatrix(Matrix3<double>(rz180)), 0, 0, 0, 1);
    const double rx180[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    expectQuat(Qd::fromRotationMatrix(Matrix3<double>(rx180)), 0, 1, 0, 0);
    const double ry180[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    expectQuat(Qd::fromRotationMatrix(Matrix3<double>(ry180)), 0, 0, 1, 0);

    // Round trips through the matrix, over every branch of the extraction.
    const Qd cases[] = {
        Qd::fromAxisAngle(Vector3<double>(0, 0, 1), 30),
        Qd::fromEulerDegrees(10, 20, 30),
        Qd::fromAxisAngle(Vector3<double>(1, 0, 0), 170),
        Qd::fromAxisAngle(Vector3<double>(0, 1, 0), 175),
        Qd::fromAxisAngle(Vector3<double>(0, 0.6, 0.8), 179),
        Qd::fromEulerDegrees(150, -160, 95),
    };
    for (const Qd &q : cases) {
        const Qd back = Qd::fromRotationMatrix(q.toRotationMatrix3());
        // q and -q describe the same rotation, and the extraction may return either.
        EXPECT_TRUE(back == q || back == -q) << q.toString() << " came back as " << back.toString();
        const Qd back4 = Qd::fromRotationMatrix(q.toRotationMatrix4());
        EXPECT_TRUE(back4 == q || back4 == -q) << q.toString();
    }

    const Qd q = Qd::fromEulerDegrees(25, -40, 70);
    const Matrix4<double> m4 = q.toRotationMatrix4();
    EXPECT_EQ(m4, Matrix4<double>::fromMatrix3(q.toRotationMatrix3()));
    EXPECT_EQ(m4.m[15], 1.0);
    // m[3] lies in the bottom row and m[12] in the translation column; both must stay as in the
    // identity.
    EXPECT_EQ(m4.m[3], 0.0);
    EXPECT_EQ(m4.m[12], 0.0);

    const Quaternion<float> qf = Quaternion<float>::fromEulerDegrees(25, -40, 70);
    const Quaternion<float> bf = Quaternion<float>::fromRotationMatrix(qf.toRotationMatrix3());
    EXPECT_TRUE(bf == qf || bf == -qf);
}

TEST(VmathQuaternion, Interpolation)
{
    // Equal inputs have angle 0 between them, where dividing by its sine would fail; the input
    // must come back.
    const Qd one(1, 0, 0, 0);
    for (double t : {0.0, 0.3, 1.0})
        expectQuat(one.slerp(t, one), 1, 0, 0, 0);
    for (double t : {0.0, 0.5, 1.0})
        expectQuat(one.slerp(t, Qd(-1, 0, 0, 0)), 0, 0, 0, 0);

    const Qd z90 = Qd::fromAxisAngle(Vector3<double>(0, 0, 1), 90);
    // Halfway along the arc from no turn to 90 degrees is 45 degrees.
    EXPECT_EQ(one.slerp(0.5, z90), Qd::fromAxisAngle(Vector3<double>(0, 0, 1), 45));
    EXPECT_EQ(one.slerp(0.0, z90), one);
    EXPECT_EQ(one.slerp(1.0, z90), z90);

    const Qd a(1, 2, 3, 4), b(3, 2, 1, 0);
    // lerp blends each component on its own and does not renormalise: 1 + 0.25 * (3 - 1) = 1.5 and
    // 4 + 0.25 * (0 - 4) = 3.
    expectQuat(a.lerp(0.25, b), 1.5, 2, 2.5, 3);
    expectQuat(a.lerp(0.0, b), 1, 2, 3, 4);
}

TEST(VmathBox, EmptyBoxAndMeasures)
{
    // The empty box is stored inverted, min 1 and max -1, so its size is -2 on each axis. Check
    // isValid before using the measures.
    const Box3<double> empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.size(), Vector3<double>(-2, -2, -2));
    EXPECT_EQ(empty.min, Vector3<double>(1, 1, 1));
    EXPECT_EQ(empty.max, Vector3<double>(-1, -1, -1));

    Box3<double> b(Vector3<double>(0, 0, 0), Vector3<double>(1, 2, 3));
    EXPECT_TRUE(b.isValid());
    EXPECT_EQ(b.size(), Vector3<double>(1, 2, 3));
    EXPECT_EQ(b.center(), Vector3<double>(0.5, 1, 1.5));
    EXPECT_EQ(b.halfSize(), Vector3<double>(0.5, 1, 1.5));
    EXPECT_TRUE(Box3<float>(Vector3<float>(1, 1, 1), Vector3<float>(1, 1, 1)).isValid()); // a point is valid
    b.invalidate();
    EXPECT_FALSE(b.isValid());
}

TEST(VmathBox, Corners)
{
    const Box3<double> b(Vector3<double>(0, 0, 0), Vector3<double>(1, 2, 3));
    // Each bit of the index picks min instead of max: bit 0 for x, bit 1 for y, bit 2 for z. Index
    // 5 is binary 101, so x and z come from min: (0, 2, 0).
    const Vector3<double> expected[8] = {{1, 2, 3}, {0, 2, 3}, {1, 0, 3}, {0, 0, 3},
                                         {1, 2, 0}, {0, 2, 0}, {1, 0, 0}, {0, 0, 0}};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(b.corner(i), expected[i]) << i;
}

TEST(VmathBoxDeathTest, CornerIndexCheck)
{
    const Box3<double> b;
    // 8 is the first index past the last corner.
    EXPECT_DEATH(b.corner(8), "i < 8.*vmathBox3\\.h");
}

TEST(VmathBox, Transforms)
{
    const Box3<double> b(Vector3<double>(0, 0, 0), Vector3<double>(1, 2, 3));
    Matrix4<double> move;
    move.m[12] = 10;
    const Box3<double> moved = b.transformed(move);
    EXPECT_EQ(moved.min, Vector3<double>(10, 0, 0));
    EXPECT_EQ(moved.max, Vector3<double>(11, 2, 3));

    // A quarter turn about z takes (x, y) to (-y, x). The old max corner (1, 2, 3) goes to (-2, 1,
    // 3), so min and max cannot just be transformed; the bounds have to be gathered anew.
    const Matrix4<double> turn = Matrix4<double>::fromColumns(vmath::Vector4<double>(0, 1, 0, 0),
                                                              vmath::Vector4<double>(-1, 0, 0, 0),
                                                              vmath::Vector4<double>(0, 0, 1, 0),
                                                              vmath::Vector4<double>(0, 0, 0, 1));
    const Box3<double> turned = b * turn;
    EXPECT_EQ(turned.min, Vector3<double>(-2, 0, 0));
    EXPECT_EQ(turned.max, Vector3<double>(0, 1, 3));

    Box3<double> c = b;
    EXPECT_EQ(&(c *= move), &c);
    EXPECT_EQ(c.min, moved.min);

    // Gathering the bounds anew sorts the inverted corners, so an empty box comes out as a valid
    // one from -1 to 1. Test validity before transforming.
    const Box3<double> fromEmpty = Box3<double>().transformed(Matrix4<double>());
    EXPECT_TRUE(fromEmpty.isValid());
    EXPECT_EQ(fromEmpty.min, Vector3<double>(-1, -1, -1));
    EXPECT_EQ(fromEmpty.max, Vector3<double>(1, 1, 1));

    // Homogeneous weight: w' = 2 halves the points; w' = 0 leaves them undivided.
    Matrix4<double> half;
    half.m[15] = 2;
    // The corner (1, 2, 3) gets weight 2 and becomes (0.5, 1, 1.5).
    const Box3<double> halved = b.transformed(half);
    EXPECT_EQ(halved.max, Vector3<double>(0.5, 1, 1.5));
    Matrix4<double> flat;
    flat.m[15] = 0;
    const Box3<double> kept = b.transformed(flat);
    EXPECT_EQ(kept.max, Vector3<double>(1, 2, 3));
}

} // namespace
