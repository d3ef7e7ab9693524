/*
 * Exercises the two-, three- and four-component vectors for double, float and int elements, and
 * pins edge behaviour that callers may depend on: NaN from zero lengths, integer truncation,
 * lenient text parsing and failed index checks. Whole vectors are compared with EXPECT_EQ, which
 * goes through the vectors' own operator== and so accepts differences below vmath::kEpsilon.
 * expectComponents is the tighter route, reading element by element with a default tolerance of
 * 1e-12. The tests share no state, so their order does not matter. The death tests need a build in
 * which the index check is active and ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "utilities/vmath.h"

using vmath::Vector2;
using vmath::Vector3;
using vmath::Vector4;

// Every member compiles for every element type.
template class vmath::Vector2<double>;
template class vmath::Vector2<float>;
template class vmath::Vector2<int>;
template class vmath::Vector3<double>;
template class vmath::Vector3<float>;
template class vmath::Vector3<int>;
template class vmath::Vector4<double>;
template class vmath::Vector4<float>;
template class vmath::Vector4<int>;

namespace {

// The length of the expected list decides how many components are read, so a list shorter than the
// vector leaves the rest unchecked and a longer one runs into the index check. Elements are
// widened to double so that one helper serves all three element types.
template <typename V>
void expectComponents(const V &v, std::initializer_list<double> expected, double tol = 1e-12)
{
    int i = 0;
    for (double e : expected) {
        EXPECT_NEAR(static_cast<double>(v[i]), e, tol) << "component " << i << " of " << v.toString();
        ++i;
    }
}

TEST(VmathVector, ConstructorsAndDefaults)
{
    expectComponents(Vector2<double>(), {0, 0});
    expectComponents(Vector3<float>(), {0, 0, 0});
    expectComponents(Vector4<int>(), {0, 0, 0, 0});
    expectComponents(Vector3<double>(2.5), {2.5, 2.5, 2.5});
    // A literal 0 is also a null pointer constant, so this pins that it fills the components and
    // is not taken for the array constructor used below.
    expectComponents(Vector3<float>(0), {0, 0, 0});
    const double p[4] = {1, 2, 3, 4};
    expectComponents(Vector2<double>(p), {1, 2});
    expectComponents(Vector3<double>(p), {1, 2, 3});
    expectComponents(Vector4<double>(p), {1, 2, 3, 4});
    // With a separate w, the fourth array element is not used: 9 replaces the 4.
    expectComponents(Vector4<double>(p, 9.0), {1, 2, 3, 9});
    // Widening a vector without naming the new component sets it to 1, unlike the default
    // constructor, which gives 0. The same holds for w in the four-component cases below.
    expectComponents(Vector3<int>(Vector2<int>(4, 5)), {4, 5, 1});
    expectComponents(Vector3<int>(Vector2<int>(4, 5), 6), {4, 5, 6});
    expectComponents(Vector4<double>(1, 2, 3), {1, 2, 3, 1});
    expectComponents(Vector4<double>(Vector3<double>(1, 2, 3)), {1, 2, 3, 1});
    expectComponents(Vector4<double>(Vector3<double>(1, 2, 3), 0.0), {1, 2, 3, 0});
}

TEST(VmathVector, PlainLayoutAndPointerAccess)
{
    Vector4<float> v(1, 2, 3, 4);
    // The conversion yields a pointer into the vector itself, not to a copy. Writes through it
    // must show up in the named members, which requires x, y, z and w to lie next to each other in
    // that order.
    float *p = v;
    EXPECT_EQ(p, &v.x);
    EXPECT_EQ(p[3], 4.0f);
    p[1] = 7.0f;
    EXPECT_EQ(v.y, 7.0f);
    v[2] = 8.0f;
    EXPECT_EQ(v.z, 8.0f);
    const Vector3<int> c(5, 6, 7);
    const int *cp = c;
    EXPECT_EQ(cp[2], 7);
    EXPECT_EQ(c[0], 5);
}

// EXPECT_DEATH runs each statement in a child process and matches its error output against the
// pattern. Both ends of the range are tried, and the const vector covers the read-only operator as
// well.
TEST(VmathVectorDeathTest, IndexChecks)
{
    Vector2<double> v2;
    Vector3<float> v3;
    const Vector4<int> v4;
    EXPECT_DEATH(v2[2], "n >= 0 && n <= 1");
    EXPECT_DEATH(v2[-1], "n >= 0 && n <= 1");
    EXPECT_DEATH(v3[3], "n >= 0 && n <= 2");
    EXPECT_DEATH(v4[4], "n >= 0 && n <= 3");
    // This pattern also wants the header's name somewhere after the condition, so the order of the
    // parts in the message matters.
    EXPECT_DEATH(v4[-1], "n >= 0 && n <= 3.*vmathVector\\.h");
}

TEST(VmathVector, ArithmeticOperators)
{
    const Vector3<double> a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, Vector3<double>(5, 7, 9));
    EXPECT_EQ(b - a, Vector3<double>(3, 3, 3));
    EXPECT_EQ(a * b, Vector3<double>(4, 10, 18));
    EXPECT_EQ(b / a, Vector3<double>(4, 2.5, 2));
    EXPECT_EQ(a * 2.0, Vector3<double>(2, 4, 6));
    EXPECT_EQ(a / 2.0, Vector3<double>(0.5, 1, 1.5));
    EXPECT_EQ(a + 1.0, Vector3<double>(2, 3, 4));
    EXPECT_EQ(a - 1.0, Vector3<double>(0, 1, 2));
    EXPECT_EQ(-a, Vector3<double>(-1, -2, -3));
    Vector3<double> c = a;
    // Compound assignment must return the object itself, not a copy, hence the comparison of
    // addresses.
    EXPECT_EQ(&(c += b), &c);
    EXPECT_EQ(c, Vector3<double>(5, 7, 9));
    // Undoes the sum and then scales up and down again: (5,7,9) - (4,5,6) = (1,2,3), times 3 =
    // (3,6,9), divided by 3 = (1,2,3), which is a.
    c -= b;
    c *= 3.0;
    c /= Vector3<double>(3, 3, 3);
    EXPECT_EQ(c, a);
    EXPECT_EQ(Vector2<int>(7, -7) / 2, Vector2<int>(3, -3)); // truncation toward zero
    Vector4<int> d(1, 2, 3, 4);
    d *= Vector4<int>(2, 2, 2, 2);
    EXPECT_EQ(d, Vector4<int>(2, 4, 6, 8));
    EXPECT_EQ(-d, Vector4<int>(-2, -4, -6, -8));
}

// The comparison is strict: a difference of exactly kEpsilon already counts as unequal. The rows
// place the limit above 4.0e-5 and not beyond 5.0e-5. A NaN component makes vectors unequal, since
// a comparison with NaN is false.
TEST(VmathVector, EqualityIsStrictWithinEpsilon)
{
    struct Case {
        double diff;
        bool equal;
    } cases[] = {{0.0, true}, {4.0e-5, true}, {-4.0e-5, true}, {vmath::kEpsilon, false}, {5.0e-5, false},
                 {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case &c : cases) {
        // Each component is disturbed alone, so a comparison that forgot one of them would fail
        // here.
        for (int comp = 0; comp < 3; ++comp) {
            Vector3<double> a(1, 2, 3), b(1, 2, 3);
            b[comp] += c.diff;
            EXPECT_EQ(a == b, c.equal) << "diff " << c.diff << " in component " << comp;
            EXPECT_EQ(a != b, !c.equal);
        }
        Vector4<float> f(1, 2, 3, 4), g(1, 2, 3, 4);
        // Next to 4 a float moves in steps of at most about 4.8e-7, so a difference of 4.0e-5
        // survives the addition well enough to stay on its side of the limit.
        g.w += static_cast<float>(c.diff);
        EXPECT_EQ(f == g, c.equal) << "float diff " << c.diff;
    }
    EXPECT_TRUE(Vector3<int>(1, 2, 3) == Vector3<int>(1, 2, 3));
    EXPECT_FALSE(Vector3<int>(1, 2, 3) == Vector3<int>(1, 2, 4));
    EXPECT_TRUE(Vector2<double>(0, 0) != Vector2<double>(0, 1e-4));
}

TEST(VmathVector, LengthsAndNormalisation)
{
    EXPECT_DOUBLE_EQ(Vector2<double>(3, 4).length(), 5.0);
    EXPECT_DOUBLE_EQ(Vector2<double>(3, 4).lengthSq(), 25.0);
    EXPECT_DOUBLE_EQ(Vector4<double>(1, 1, 1, 1).length(), 2.0); // w counts
    // The root of 3 is about 1.73 and is cut to 1 for int elements.
    EXPECT_EQ(Vector3<int>(1, 1, 1).length(), 1);
    EXPECT_EQ(Vector3<int>(3, 4, 0).lengthSq(), 25);

    Vector3<double> v(0, 3, 4);
    v.normalize();
    EXPECT_EQ(v, Vector3<double>(0, 0.6, 0.8));
    Vector4<double> w(0, 0, 0, 2);
    w.normalize();
    EXPECT_EQ(w, Vector4<double>(0, 0, 0, 1));

    // There is no special case for length zero: the result is NaN in each component, so callers
    // that may hold a zero vector must test for it first.
    Vector3<double> zero;
    zero.normalize();
    EXPECT_TRUE(std::isnan(zero.x) && std::isnan(zero.y) && std::isnan(zero.z));

    // The quotient is truncated per component: 3/5 and 4/5 both become 0, while 5/5 stays 1.
    // Multiplying by an int reciprocal would break the second case, because 1/5 is already 0.
    Vector2<int> i34(3, 4);
    i34.normalize();
    EXPECT_EQ(i34, Vector2<int>(0, 0));
    Vector2<int> i50(5, 0);
    i50.normalize();
    EXPECT_EQ(i50, Vector2<int>(1, 0));

    // The member and the two-argument form must agree. The difference is (0,3,4), whose length is
    // 5.
    EXPECT_DOUBLE_EQ(Vector3<double>(1, 1, 1).distance(Vector3<double>(1, 4, 5)), 5.0);
    EXPECT_DOUBLE_EQ(Vector3<double>::distance(Vector3<double>(1, 1, 1), Vector3<double>(1, 4, 5)), 5.0);
    EXPECT_DOUBLE_EQ(Vector2<double>::distance(Vector2<double>(0, 0), Vector2<double>(3, 4)), 5.0);
    EXPECT_DOUBLE_EQ(Vector2<double>(0, 0).distance(Vector2<double>(-3, 4)), 5.0);
}

TEST(VmathVector, LerpDirectionAndNormals)
{
    // The fraction comes first and the target second: a quarter of the way from the origin to
    // (4,8,-4) is (1,2,-1).
    EXPECT_EQ(Vector3<double>(0, 0, 0).lerp(0.25, Vector3<double>(4, 8, -4)), Vector3<double>(1, 2, -1));
    EXPECT_EQ(Vector2<double>(1, 1).lerp(1.0, Vector2<double>(3, 5)), Vector2<double>(3, 5));
    EXPECT_EQ(Vector4<double>(0, 0, 0, 0).lerp(0.5, Vector4<double>(2, 2, 2, 2)), Vector4<double>(1, 1, 1, 1));

    // The object's own value must not enter the two-argument forms; (9,9) would show up in the
    // results if it did.
    const Vector2<double> any(9, 9);
    // The normal is the unit direction turned a quarter turn counterclockwise, (x,y) to (-y,x):
    // the segment points along (0,1), which gives (-1,0).
    EXPECT_EQ(any.normal(Vector2<double>(0, 0), Vector2<double>(0, 2)), Vector2<double>(-1, 0));
    EXPECT_EQ(any.direction(Vector2<double>(0, 0), Vector2<double>(0, 2)), Vector2<double>(0, 1));
    // With one argument the direction runs from the object to the argument: (0,0,4) scaled to
    // (0,0,1).
    EXPECT_EQ(Vector3<double>(1, 1, 1).direction(Vector3<double>(1, 1, 5)), Vector3<double>(0, 0, 1));
    EXPECT_EQ(Vector3<double>::direction(Vector3<double>(1, 1, 1), Vector3<double>(-2, 1, 1)),
              Vector3<double>(-1, 0, 0));

    // The points are counterclockwise seen from +z. The edges from the first point are x and y,
    // and their cross product is +z.
    EXPECT_EQ(Vector3<double>::normal(Vector3<double>(0, 0, 0), Vector3<double>(1, 0, 0), Vector3<double>(0, 1, 0)),
              Vector3<double>(0, 0, 1));
    const Vector3<double> tri[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}; // clockwise: normal points down
    EXPECT_EQ(Vector3<double>::normal(tri), Vector3<double>(0, 0, -1));
}

TEST(VmathVector, Products)
{
    const Vector3<double> x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(Vector3<double>::cross(x, y), z);
    EXPECT_EQ(y.cross(x), -z);
    EXPECT_EQ(Vector3<double>::cross(y, z), x);
    EXPECT_DOUBLE_EQ(Vector3<double>::dot(Vector3<double>(1, 2, 3), Vector3<double>(4, -5, 6)), 12.0);
    EXPECT_DOUBLE_EQ(Vector3<double>(1, 2, 3).dot(Vector3<double>(1, 1, 1)), 6.0);
    // The plain cross product is (0,0,6), so this shows that the result is scaled to length 1.
    EXPECT_EQ(Vector3<double>::unitCross(Vector3<double>(2, 0, 0), Vector3<double>(0, 3, 0)), z);
    EXPECT_EQ(Vector3<double>(2, 0, 0).unitCross(Vector3<double>(0, 0, 5)), -y);
    EXPECT_DOUBLE_EQ(Vector3<double>::tripleProduct(x, y, z), 1.0);
    // The object is the first factor: x cross z is -y, and its dot product with y is -1. Swapping
    // two factors flips the sign.
    EXPECT_DOUBLE_EQ(y.tripleProduct(x, z), -1.0);
    // a x (b x c) = b (a.c) - c (a.b)
    const Vector3<double> a(1, 2, 3), b(-1, 0, 2), c(4, 1, -2);
    // Here a.c = 4 + 2 - 6 = 0 and a.b = -1 + 0 + 6 = 5, so both sides come to -5c = (-20,-5,10).
    EXPECT_EQ(Vector3<double>::tripleCross(a, b, c), b * Vector3<double>::dot(a, c) - c * Vector3<double>::dot(a, b));
    EXPECT_EQ(a.tripleCross(b, c), Vector3<double>::tripleCross(a, b, c));
    EXPECT_EQ(Vector3<int>::cross(Vector3<int>(1, 0, 0), Vector3<int>(0, 1, 0)), Vector3<int>(0, 0, 1));
}

TEST(VmathVector, Angles)
{
    // Angles are in degrees and the inputs need not have unit length.
    EXPECT_DOUBLE_EQ(Vector3<double>::angle(Vector3<double>(1, 0, 0), Vector3<double>(0, 2, 0)), 90.0);
    EXPECT_NEAR(Vector3<double>(1, 0, 0).angle(Vector3<double>(-1, 1, 0)), 135.0, 1e-12);
    // Rounding lifts the cosine of these parallel vectors just above 1, where acos gives NaN. The
    // result is not clamped, so callers must expect NaN for vectors that point the same way.
    EXPECT_TRUE(std::isnan(Vector3<double>::angle(Vector3<double>(1, 1, 1), Vector3<double>(1, 1, 1))));

    // Not const, because signedAngle normalises the axis in place; the check after the call sees
    // length 1 instead of 2.
    Vector3<double> axis(0, 0, 2);
    const double a = Vector3<double>::signedAngle(axis, Vector3<double>(1, 0, 0), Vector3<double>(0, 1, 0));
    // The tolerance is far smaller than the excess over 90, so a result of exactly 90 would fail
    // here.
    EXPECT_NEAR(a, 90.00000265626015, 1e-10);
    EXPECT_EQ(axis, Vector3<double>(0, 0, 1));
    const double b = Vector3<double>::signedAngle(axis, Vector3<double>(0, 1, 0), Vector3<double>(1, 0, 0));
    // Exchanging the two vectors changes only the sign, seen about the same axis.
    EXPECT_DOUBLE_EQ(b, -a);
    Vector3<float> faxis(0, 0, 1);
    // Opposite vectors lie on the border between the signs; the positive half turn is expected.
    EXPECT_NEAR(Vector3<float>::signedAngle(faxis, Vector3<float>(1, 0, 0), Vector3<float>(-1, 0, 0)), 180.0f, 1e-4f);
}

// Angles are in degrees about x, y and z in argument order, with positive turns taking x to y, y
// to z and z to x. The single-axis rows fix these senses, the combined row fixes the order of the
// turns.
TEST(VmathVector, RotateAboutFixedAxes)
{
    struct Case {
        Vector3<double> v, angles, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 0, 90}, {0, 1, 0}},
        {{0, 1, 0}, {90, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {0, 90, 0}, {1, 0, 0}},
        // z first, then y, then x: (1,0,0) -z90-> (0,1,0) -y90-> (0,1,0) -x90-> (0,0,1)
        {{1, 0, 0}, {90, 90, 90}, {0, 0, 1}},
        {{1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        // rotate changes the vector in place, so a copy keeps the input for the failure message.
        Vector3<double> v = c.v;
        v.rotate(c.angles.x, c.angles.y, c.angles.z);
        EXPECT_EQ(v, c.expected) << "rotating " << c.v.toString() << " by " << c.angles.toString() << " gave "
                                 << v.toString();
    }
    Vector3<double> v(1, 0, 0);
    v.rotate(0, 0, 90);
    // The cosine of 90 degrees is a tiny nonzero number in double, and the result is not snapped
    // to 0. Plain comparisons are used because operator== would hide such a difference.
    EXPECT_NE(v.x, 0.0);
    EXPECT_LT(std::fabs(v.x), 1e-16 * 10);
}

TEST(VmathVector, MidpointAndAverages)
{
    EXPECT_EQ(Vector3<double>(1, 2, 3).midpoint(Vector3<double>(3, 2, 1)), Vector3<double>(2, 2, 2));
    // Int halves are truncated: 3/2 gives 1 and 5/2 gives 2.
    EXPECT_EQ(Vector3<int>(1, 2, 3).midpoint(Vector3<int>(2, 2, 2)), Vector3<int>(1, 2, 2));
    EXPECT_EQ(Vector3<double>::average(Vector3<double>(0, 0, 0), Vector3<double>(1, 1, 1)), Vector3<double>(0.5));
    EXPECT_EQ(Vector3<double>::average(Vector3<double>(3, 0, 0), Vector3<double>(0, 3, 0), Vector3<double>(0, 0, 3)),
              Vector3<double>(1, 1, 1));
    const Vector3<double> pts[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 4}};
    EXPECT_EQ(Vector3<double>::average(pts, 4), Vector3<double>(1, 1, 1));
    // An empty set has no average: floating-point elements give NaN, while int elements, which
    // have no NaN, give zeros below.
    const Vector3<double> none = Vector3<double>::average(pts, 0);
    EXPECT_TRUE(std::isnan(none.x) && std::isnan(none.y) && std::isnan(none.z));
    // With a count of zero or less the pointer must not be read, so null is accepted.
    EXPECT_EQ(Vector3<int>::average(nullptr, 0), Vector3<int>(0, 0, 0));
    EXPECT_EQ(Vector3<int>::average(nullptr, -3), Vector3<int>(0, 0, 0));
}

TEST(VmathVector, HomogeneousPointsAndPlanes)
{
    expectComponents(Vector4<double>(2, 4, 6, 2).dehomogenized(), {1, 2, 3});
    expectComponents(Vector4<double>(2, 4, 6, 1).dehomogenized(), {2, 4, 6});
    // With w = 0 the components come back undivided, so no infinities appear.
    expectComponents(Vector4<double>(2, 4, 6, 0).dehomogenized(), {2, 4, 6});
    expectComponents(Vector4<int>(2, 4, 6, 2).dehomogenized(), {0, 0, 0}); // 1 / 2 truncates to 0
    expectComponents(Vector4<int>(2, 4, 6, -1).dehomogenized(), {-2, -4, -6});
    expectComponents(Vector4<double>(7, 8, 9, 3).xyz(), {7, 8, 9});

    // Arguments are the normal and a point. The fourth component is minus their dot product, -(2 *
    // 5) = -10, and the normal keeps its length of 2.
    EXPECT_EQ(Vector4<double>::plane(Vector3<double>(0, 0, 2), Vector3<double>(0, 0, 5)),
              Vector4<double>(0, 0, 2, -10));
    EXPECT_EQ(Vector4<double>::plane(Vector3<double>(0, 0, 1), Vector3<double>(1, 0, 1), Vector3<double>(0, 1, 1)),
              Vector4<double>(0, 0, 1, -1));
    // Homogeneous arguments are divided by w first: (0,0,4,2) becomes the normal (0,0,2) and
    // (0,0,10,2) the point (0,0,5), as in the first case.
    EXPECT_EQ(Vector4<double>::plane(Vector4<double>(0, 0, 4, 2), Vector4<double>(0, 0, 10, 2)),
              Vector4<double>(0, 0, 2, -10));
    EXPECT_EQ(Vector4<double>::plane(Vector4<double>(0, 0, 2, 2), Vector4<double>(2, 0, 2, 2),
                                     Vector4<double>(0, 2, 2, 2)),
              Vector4<double>(0, 0, 1, -1));
}

TEST(VmathVector, TextForms)
{
    EXPECT_EQ(Vector3<double>(1, 0.5, -2).toString(), "[1,0.5,-2]");
    EXPECT_EQ(Vector2<int>(3, -4).toString(), "[3,-4]");
    EXPECT_EQ(Vector4<float>(0.1f, 0, 0, 1).toString(), "[0.1,0,0,1]");
    // Six significant digits are written, with an exponent for large and small values, so the text
    // form can lose precision.
    EXPECT_EQ(Vector3<double>(1234567, 1.23456789e-5, 0).toString(), "[1.23457e+06,1.23457e-05,0]");
    EXPECT_EQ(Vector2<float>(1e6f, -0.25f).toString(), "[1e+06,-0.25]");

    // Output must be captured before print runs; print adds a newline that toString does not have.
    testing::internal::CaptureStdout();
    Vector3<int>(1, 2, 3).print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[1,2,3]\n");
}

// Brackets are dropped wherever they stand, commas split the pieces, and one trailing comma adds
// no piece. Text after a number is ignored, and missing components are 0 because fromString starts
// from zeros.
TEST(VmathVector, ReadingTextForms)
{
    struct Case {
        const char *text;
        Vector3<double> expected;
    } v3cases[] = {
        {"[1,2,3]", {1, 2, 3}},
        {"1,2,3", {1, 2, 3}},
        {"[1,2,3,]", {1, 2, 3}},
        {"[ 1, 2 , 3]", {1, 2, 3}},
        {"[1.5abc,2]", {1.5, 2, 0}},
        {"[-1e2]", {-100, 0, 0}},
        {"", {0, 0, 0}},
        {"[]", {0, 0, 0}},
        {"]1,2[,3", {1, 2, 3}},
    };
    for (const Case &c : v3cases)
        EXPECT_EQ(Vector3<double>::fromString(c.text), c.expected) << "text '" << c.text << "'";

    EXPECT_EQ(Vector3<int>::fromString("[1.9,-2.7,3]"), Vector3<int>(1, -2, 3));
    // fromString leaves a missing w at 0, whereas setFromString sets it to 1 when just three
    // pieces are given, as checked further down.
    EXPECT_EQ(Vector4<double>::fromString("[1, 2, 3]"), Vector4<double>(1, 2, 3, 0));

    Vector3<double> v(5, 5, 5);
    EXPECT_EQ(&v.setFromString("[7,8,9]"), &v);
    EXPECT_EQ(v, Vector3<double>(7, 8, 9));
    // setFromString writes over the existing value, so components without a piece keep what they
    // had.
    v.setFromString("[1]");
    EXPECT_EQ(v, Vector3<double>(1, 8, 9));
    // Surplus pieces are skipped without being parsed: the x raises no error.
    v.setFromString("[1,2,3,x]");
    EXPECT_EQ(v, Vector3<double>(1, 2, 3));

    Vector4<double> w(0, 0, 0, 7);
    w.setFromString("[1, 2, 3]");
    EXPECT_EQ(w, Vector4<double>(1, 2, 3, 1));
    w.setFromString("[1,2,3,4,5]");
    EXPECT_EQ(w, Vector4<double>(1, 2, 3, 4));
    w.setFromString("[1,2,3,4,x]");
    EXPECT_EQ(w, Vector4<double>(1, 2, 3, 4));

    const std::string text = "[4,5,6]";
    Vector3<float>::fromString(text);
    EXPECT_EQ(text, "[4,5,6]");

    // Round trip through the text form.
    const Vector4<double> r(-1.5, 2.25, 1e-3, 42);
    // This holds because the chosen values fit into six significant digits.
    EXPECT_EQ(Vector4<double>::fromString(r.toString()), r);
}

// The exception text is the offending piece exactly as split, spaces included. An empty piece
// between commas is an error, although an empty text as a whole is not.
TEST(VmathVector, ParseErrorsCarryThePiece)
{
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"[1,,3]", ""}, {"[1,abc,3]", "abc"}, {"[x]", "x"}, {"[1, -,3]", " -"}, {"[1,2, ]", " "},
    };
    for (const Case &c : cases) {
        try {
            Vector3<double>::fromString(c.text);
            // Without this line a call that fails to throw would pass unnoticed.
            ADD_FAILURE() << "no exception for '" << c.text << "'";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.message) << "text '" << c.text << "'";
        }
    }
    // The value lies beyond a 32-bit int and must be reported, not wrapped.
    EXPECT_THROW(Vector3<int>::fromString("[1,99999999999,3]"), std::runtime_error);

    // A failed piece keeps what was read before it, and w is not reset.
    Vector4<double> w(9, 9, 9, 9);
    EXPECT_THROW(w.setFromString("[1,bad,3]"), std::runtime_error);
    EXPECT_EQ(w, Vector4<double>(1, 9, 9, 9));
}

// Unlike setFromString, fromString stores each piece by index, so one piece too many hits the
// index check and ends the process instead of throwing.
TEST(VmathVectorDeathTest, SurplusPieceFailsIndexCheck)
{
    EXPECT_DEATH(Vector3<double>::fromString("[1,2,3,4]"), "n >= 0 && n <= 2");
    EXPECT_DEATH(Vector4<double>::fromString("[1,2,3,4,5]"), "n >= 0 && n <= 3");
}

TEST(VmathVector, ParseElement)
{
    EXPECT_EQ(vmath::parseElement<int>("12abc"), 12);
    EXPECT_EQ(vmath::parseElement<int>("3.7"), 3);
    EXPECT_EQ(vmath::parseElement<double>("  -2.5"), -2.5);
    EXPECT_EQ(vmath::parseElement<float>("0.25"), 0.25f);
    // None of these holds a digit, and a sign or a blank alone is no number. The message repeats
    // the whole input.
    for (const char *bad : {"", "abc", "-", "+", " "}) {
        try {
            vmath::parseElement<double>(bad);
            ADD_FAILURE() << "no exception for '" << bad << "'";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), bad);
        }
    }
}

} // namespace
