/*
 * Provides small value types for points, directions, homogeneous coordinates and planes. Component
 * arithmetic runs through the detail helpers, so the same code serves float, double and int, and
 * the compound operators are built on the plain ones. Many Vector3 operations come as a member
 * that forwards to a static function holding the formula. Vector4 leans on Vector3 for planes and
 * for results without w. Text leaves through toString as a bracketed list and comes back through
 * one shared splitter that feeds a callback piece by piece.
 */
#ifndef VMATH_VECTOR_H
#define VMATH_VECTOR_H

// 2-, 3- and 4-component vectors of vmath.

#include <cstddef>
#include <iostream>
#include <string>

#include "utilities/vmathCore.h"

namespace vmath {

namespace detail {

// Splits a bracketed, comma-separated text ("[1,2,3]") into its pieces and
// hands each piece and its position to f; f returns false to stop.
template <typename F>
inline void forEachListPiece(std::string text, F f)
{
    // Only the first bracket of each kind is removed, and neither has to be there: "1,2,3" splits
    // like "[1,2,3]".
    const std::size_t open = text.find('[');
    if (open != std::string::npos)
        text.erase(open, 1);
    const std::size_t close = text.find(']');
    if (close != std::string::npos)
        text.erase(close, 1);
    std::istringstream in(text);
    std::string piece;
    int i = 0;
    // Empty text yields no piece, and a comma at the very end adds none, but two commas in a row
    // hand f an empty piece.
    while (std::getline(in, piece, ',')) {
        // i is the position of the piece, counted from 0. The callback decides how many pieces it
        // takes.
        if (!f(i, piece))
            return;
        ++i;
    }
}

} // namespace detail

// The members must stay adjacent and in this order, since indexing and the pointer conversions
// treat them as an array.
template <typename T>
class Vector2
{
public:
    T x;
    T y;

    Vector2() : x(0), y(0) {}
    Vector2(T nx, T ny) : x(nx), y(ny) {}
    // p must point to at least two readable elements.
    explicit Vector2(const T *p) : x(p[0]), y(p[1]) {}
    Vector2(const Vector2 &) = default;
    Vector2 &operator=(const Vector2 &) = default;

    T &operator[](int n)
    {
        // The index counts from x, so 0 is x and 1 is y. The reference allows writing the
        // component.
        LUMO_ASSERT(n >= 0 && n <= 1);
        return (&x)[n];
    }
    const T &operator[](int n) const
    {
        LUMO_ASSERT(n >= 0 && n <= 1);
        return (&x)[n];
    }

    // Lets a vector be passed where a T pointer is expected. The pointer refers to the vector
    // itself and is valid only while it lives.
    operator T *() { return &x; }
    operator const T *() const { return &x; }

    Vector2 operator+(const Vector2 &r) const { return Vector2(detail::add(x, r.x), detail::add(y, r.y)); }
    Vector2 operator-(const Vector2 &r) const { return Vector2(detail::sub(x, r.x), detail::sub(y, r.y)); }
    // Multiplies component by component; this is not a dot product.
    Vector2 operator*(const Vector2 &r) const { return Vector2(detail::mul(x, r.x), detail::mul(y, r.y)); }
    Vector2 operator/(const Vector2 &r) const { return Vector2(detail::div(x, r.x), detail::div(y, r.y)); }
    Vector2 operator+(T s) const { return Vector2(detail::add(x, s), detail::add(y, s)); }
    Vector2 operator-(T s) const { return Vector2(detail::sub(x, s), detail::sub(y, s)); }
    Vector2 operator*(T s) const { return Vector2(detail::mul(x, s), detail::mul(y, s)); }
    Vector2 operator/(T s) const { return Vector2(detail::div(x, s), detail::div(y, s)); }

    // The right side is computed in full before the assignment, so v += v and v /= v read the old
    // components.
    Vector2 &operator+=(const Vector2 &r) { return *this = *this + r; }
    Vector2 &operator-=(const Vector2 &r) { return *this = *this - r; }
    Vector2 &operator*=(const Vector2 &r) { return *this = *this * r; }
    Vector2 &operator/=(const Vector2 &r) { return *this = *this / r; }
    // s is passed by value, so v /= v.x divides both components by the old x.
    Vector2 &operator+=(T s) { return *this = *this + s; }
    Vector2 &operator-=(T s) { return *this = *this - s; }
    Vector2 &operator*=(T s) { return *this = *this * s; }
    Vector2 &operator/=(T s) { return *this = *this / s; }

    Vector2 operator-() const { return Vector2(detail::neg(x), detail::neg(y)); }

    // Compares through detail::nearlyEqual, so equal vectors may still differ slightly.
    bool operator==(const Vector2 &r) const
    {
        return detail::nearlyEqual(x, r.x) && detail::nearlyEqual(y, r.y);
    }
    bool operator!=(const Vector2 &r) const { return !(*this == r); }

    // Comparing squared lengths avoids the square root that length() takes.
    T lengthSq() const { return detail::add(detail::mul(x, x), detail::mul(y, y)); }
    T length() const { return detail::sqrtT(lengthSq()); }

    void normalize()
    {
        // The length is stored first, because changing x would alter it before y is divided. It
        // must not be zero.
        const T len = length();
        x = detail::div(x, len);
        y = detail::div(y, len);
    }

    T distance(const Vector2 &r) const { return (r - *this).length(); }
    // The sign of the difference drops out in the square: (1, 2) and (4, 6) differ by 3 and 4 and
    // lie 5 apart.
    static T distance(const Vector2 &a, const Vector2 &b) { return (a - b).length(); }

    // t = 0 gives this vector and t = 1 gives r; values outside extend the line. For int vectors t
    // is an int too, so no points in between can be reached.
    Vector2 lerp(T t, const Vector2 &r) const { return *this + (r - *this) * t; }

    // Unit vector from a to b.
    Vector2 direction(const Vector2 &a, const Vector2 &b) const
    {
        // Works from the two arguments alone; the vector it is called on plays no part. a and b
        // must differ.
        const Vector2 d = b - a;
        return d / d.length();
    }

    // Unit vector a quarter turn counter-clockwise from b - a.
    Vector2 normal(const Vector2 &a, const Vector2 &b) const
    {
        // Swapping the components and negating the new first one makes the quarter turn: b - a =
        // (2, 0) has length 2 and gives (0, 1). a and b must differ.
        const Vector2 d = b - a;
        const T len = d.length();
        return Vector2(detail::div(detail::neg(d.y), len), detail::div(d.x, len));
    }

    std::string toString() const
    {
        std::ostringstream os = detail::makeOutStream();
        os << "[" << detail::printable(x) << "," << detail::printable(y) << "]";
        return os.str();
    }

    void print() const { std::cout << toString() << std::endl; }
};

// The three components double as an array for indexing and pointer conversion, so their order and
// adjacency matter. The vector carries no mark of being a point or a direction; the called
// operation decides.
template <typename T>
class Vector3
{
public:
    T x;
    T y;
    T z;

    Vector3() : x(0), y(0), z(0) {}
    Vector3(T nx, T ny, T nz) : x(nx), y(ny), z(nz) {}
    // Explicit, so a single number does not silently turn into a vector.
    explicit Vector3(T v) : x(v), y(v), z(v) {}
    // A template, so that a literal 0 picks the scalar constructor.
    template <typename P, typename = typename std::enable_if<std::is_same<P, T>::value>::type>
    explicit Vector3(const P *p) : x(p[0]), y(p[1]), z(p[2])
    {
    }
    // z becomes 1, not 0 as in the default constructor; the overload below takes another value.
    explicit Vector3(const Vector2<T> &v) : x(v.x), y(v.y), z(1) {}
    Vector3(const Vector2<T> &v, T nz) : x(v.x), y(v.y), z(nz) {}
    Vector3(const Vector3 &) = default;
    Vector3 &operator=(const Vector3 &) = default;

    T &operator[](int n)
    {
        // The index counts from x: 0, 1, 2 stand for x, y, z.
        LUMO_ASSERT(n >= 0 && n <= 2);
        return (&x)[n];
    }
    const T &operator[](int n) const
    {
        LUMO_ASSERT(n >= 0 && n <= 2);
        return (&x)[n];
    }

    // The pointer addresses the vector's own components, so writes through it change the vector.
    operator T *() { return &x; }
    operator const T *() const { return &x; }

    Vector3 operator+(const Vector3 &r) const
    {
        return Vector3(detail::add(x, r.x), detail::add(y, r.y), detail::add(z, r.z));
    }
    Vector3 operator-(const Vector3 &r) const
    {
        return Vector3(detail::sub(x, r.x), detail::sub(y, r.y), detail::sub(z, r.z));
    }
    // Component by component; dot and cross hold the vector products.
    Vector3 operator*(const Vector3 &r) const
    {
        return Vector3(detail::mul(x, r.x), detail::mul(y, r.y), detail::mul(z, r.z));
    }
    Vector3 operator/(const Vector3 &r) const
    {
        return Vector3(detail::div(x, r.x), detail::div(y, r.y), detail::div(z, r.z));
    }
    Vector3 operator+(T s) const { return Vector3(detail::add(x, s), detail::add(y, s), detail::add(z, s)); }
    Vector3 operator-(T s) const { return Vector3(detail::sub(x, s), detail::sub(y, s), detail::sub(z, s)); }
    Vector3 operator*(T s) const { return Vector3(detail::mul(x, s), detail::mul(y, s), detail::mul(z, s)); }
    Vector3 operator/(T s) const { return Vector3(detail::div(x, s), detail::div(y, s), detail::div(z, s)); }

    // Each compound form evaluates the plain operator into a temporary first, so the vector may
    // appear on both sides.
    Vector3 &operator+=(const Vector3 &r) { return *this = *this + r; }
    Vector3 &operator-=(const Vector3 &r) { return *this = *this - r; }
    Vector3 &operator*=(const Vector3 &r) { return *this = *this * r; }
    Vector3 &operator/=(const Vector3 &r) { return *this = *this / r; }
    Vector3 &operator+=(T s) { return *this = *this + s; }
    Vector3 &operator-=(T s) { return *this = *this - s; }
    Vector3 &operator*=(T s) { return *this = *this * s; }
    Vector3 &operator/=(T s) { return *this = *this / s; }

    Vector3 operator-() const { return Vector3(detail::neg(x), detail::neg(y), detail::neg(z)); }

    // Closeness is judged per component, not by the distance between the vectors.
    bool operator==(const Vector3 &r) const
    {
        return detail::nearlyEqual(x, r.x) && detail::nearlyEqual(y, r.y) && detail::nearlyEqual(z, r.z);
    }
    bool operator!=(const Vector3 &r) const { return !(*this == r); }

    T lengthSq() const { return dot(*this, *this); }
    T length() const { return detail::sqrtT(lengthSq()); }

    void normalize()
    {
        // Taken before any component changes, since all three must be divided by the same length.
        // A zero vector has no direction to keep and must not come here.
        const T len = length();
        x = detail::div(x, len);
        y = detail::div(y, len);
        z = detail::div(z, len);
    }

    T distance(const Vector3 &r) const { return (r - *this).length(); }
    static T distance(const Vector3 &a, const Vector3 &b) { return (a - b).length(); }

    // The blend is linear and not limited to t between 0 and 1; between two unit vectors the
    // result is in general shorter than 1.
    Vector3 lerp(T t, const Vector3 &r) const { return *this + (r - *this) * t; }

    Vector3 direction(const Vector3 &r) const { return direction(*this, r); }
    static Vector3 direction(const Vector3 &a, const Vector3 &b)
    {
        // Points from a towards b; the two must differ, as their distance is the divisor.
        const Vector3 d = b - a;
        return d / d.length();
    }

    // Unit normal of the triangle p0, p1, p2 (counter-clockwise seen from its tip).
    static Vector3 normal(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2)
    {
        // The edges both start at p0, so swapping p1 and p2 flips the normal. For (0, 0, 0), (1,
        // 0, 0), (0, 1, 0) it is (0, 0, 1). The points must not lie on one line.
        return unitCross(p1 - p0, p2 - p0);
    }
    static Vector3 normal(const Vector3 tri[3]) { return normal(tri[0], tri[1], tri[2]); }

    T dot(const Vector3 &r) const { return dot(*this, r); }
    static T dot(const Vector3 &a, const Vector3 &b)
    {
        // The sum is grouped as (x + y) + z; another grouping can change the last digits of
        // floating-point results.
        return detail::add(detail::add(detail::mul(a.x, b.x), detail::mul(a.y, b.y)), detail::mul(a.z, b.z));
    }

    Vector3 cross(const Vector3 &r) const { return cross(*this, r); }
    static Vector3 cross(const Vector3 &a, const Vector3 &b)
    {
        // Right-handed: x axis cross y axis gives 1 * 1 - 0 * 0 = 1 in z. Swapping a and b changes
        // the sign, and parallel vectors give zero.
        return Vector3(detail::sub(detail::mul(a.y, b.z), detail::mul(a.z, b.y)),
                       detail::sub(detail::mul(a.z, b.x), detail::mul(a.x, b.z)),
                       detail::sub(detail::mul(a.x, b.y), detail::mul(a.y, b.x)));
    }

    Vector3 unitCross(const Vector3 &r) const { return unitCross(*this, r); }
    static Vector3 unitCross(const Vector3 &a, const Vector3 &b)
    {
        // Parallel or zero inputs make c zero, which leaves no length to divide by, so they must
        // be kept out.
        const Vector3 c = cross(a, b);
        return c / c.length();
    }

    T tripleProduct(const Vector3 &b, const Vector3 &c) const { return tripleProduct(*this, b, c); }
    // Equals the signed volume of the box spanned by a, b and c; it is zero when the three lie in
    // one plane and changes sign when two are swapped.
    static T tripleProduct(const Vector3 &a, const Vector3 &b, const Vector3 &c) { return dot(a, cross(b, c)); }

    Vector3 tripleCross(const Vector3 &b, const Vector3 &c) const { return tripleCross(*this, b, c); }
    static Vector3 tripleCross(const Vector3 &a, const Vector3 &b, const Vector3 &c)
    {
        // The inner product is b cross c. Cross products are not associative, so moving the
        // brackets gives another vector.
        return cross(a, cross(b, c));
    }

    // Angle between the vectors in degrees; the cosine is not clamped.
    T angle(const Vector3 &r) const { return angle(*this, r); }
    static T angle(const Vector3 &a, const Vector3 &b)
    {
        // Neither vector may be zero. The order of a and b does not matter and the result carries
        // no turning direction; signedAngle provides that. (1, 0, 0) and (0, 2, 0) give 0 / 2 and
        // so 90 degrees.
        const T cosine = detail::div(dot(a, b), detail::mul(b.length(), a.length()));
        return detail::fromReal<T>(std::acos(static_cast<double>(cosine)) * 180.0 / kPi);
    }

    // Angle in degrees from a to b about axis, counter-clockwise seen from the
    // axis tip. The axis is normalised in place.
    static T signedAngle(Vector3 &axis, const Vector3 &a, const Vector3 &b)
    {
        // The axis must have length 1 for s to be in proportion to c; the caller sees the changed
        // axis afterwards.
        axis.normalize();
        // For a and b perpendicular to the axis, s and c are the sine and cosine times the same
        // product of lengths. atan2 needs just their ratio and signs, so a and b need no
        // normalising. About the z axis, (1, 0, 0) to (0, 1, 0) gives s = 1, c = 0 and 90 degrees;
        // the opposite order gives -90.
        const float s = static_cast<float>(dot(axis, cross(a, b)));
        const float c = static_cast<float>(dot(a, b));
        // Single precision is used up to here for T = double as well; the division by kPi that
        // completes the conversion to degrees follows in double.
        const float turned = std::atan2(s, c) * 180.0f;
        return detail::fromReal<T>(static_cast<double>(turned) / kPi);
    }

    Vector3 midpoint(const Vector3 &r) const { return average(*this, r); }

    // count must be above zero because it is the divisor, and points must hold that many vectors.
    static Vector3 average(const Vector3 *points, int count)
    {
        Vector3 sum;
        for (int i = 0; i < count; ++i)
            sum += points[i];
        return sum / static_cast<T>(count);
    }
    static Vector3 average(const Vector3 &a, const Vector3 &b)
    {
        // A factor of 0.5 cast to int would be 0 and wipe out the sum, so int vectors are divided
        // by 2 instead: 1 and 4 give 5 / 2 = 2.
        if constexpr (detail::isInt<T>)
            return (a + b) / 2;
        else
            return (a + b) * static_cast<T>(0.5);
    }
    static Vector3 average(const Vector3 &a, const Vector3 &b, const Vector3 &c)
    {
        // This is the centroid when the three are the corners of a triangle.
        return (a + b + c) / static_cast<T>(3);
    }

    // Turns the vector about the fixed z axis by az, then y by ay, then x by ax
    // (degrees, counter-clockwise).
    void rotate(T ax, T ay, T az)
    {
        // a, b and c are the angles about x, y and z in radians.
        const double a = static_cast<double>(ax) * kPi / 180.0;
        const double b = static_cast<double>(ay) * kPi / 180.0;
        const double c = static_cast<double>(az) * kPi / 180.0;
        const T cA = detail::fromReal<T>(std::cos(a)), sA = detail::fromReal<T>(std::sin(a));
        const T cB = detail::fromReal<T>(std::cos(b)), sB = detail::fromReal<T>(std::sin(b));
        const T cC = detail::fromReal<T>(std::cos(c)), sC = detail::fromReal<T>(std::sin(c));
        using namespace detail;
        // The three lines are the rows of Rx * Ry * Rz multiplied out. With az = 90 and the other
        // angles 0, (1, 0, 0) gives nx = cC = 0, ny = sC = 1 and nz = 0, up to rounding.
        const T nx = add(sub(mul(mul(cB, cC), x), mul(mul(cB, sC), y)), mul(sB, z));
        const T ny = sub(add(mul(add(mul(cA, sC), mul(mul(sA, sB), cC)), x),
                             mul(sub(mul(cA, cC), mul(mul(sA, sB), sC)), y)),
                         mul(mul(sA, cB), z));
        const T nz = add(add(mul(sub(mul(sA, sC), mul(mul(cA, sB), cC)), x),
                             mul(add(mul(sA, cC), mul(mul(cA, sB), sC)), y)),
                         mul(mul(cA, cB), z));
        // Assigned only now, because each of the three sums reads the old x, y and z.
        x = nx;
        y = ny;
        z = nz;
    }

    std::string toString() const
    {
        // Writes the list without spaces, in the bracketed form that fromString splits again.
        std::ostringstream os = detail::makeOutStream();
        os << "[" << detail::printable(x) << "," << detail::printable(y) << "," << detail::printable(z) << "]";
        return os.str();
    }

    void print() const { std::cout << toString() << std::endl; }

    static Vector3 fromString(std::string text)
    {
        // Starts from zeros, so components without a piece stay 0: "[7,8]" gives (7, 8, 0).
        Vector3 v;
        detail::forEachListPiece(std::move(text), [&v](int i, const std::string &piece) {
            T &slot = v[i];
            slot = parseElement<T>(piece);
            return true;
        });
        return v;
    }

    Vector3 &setFromString(std::string text)
    {
        // Components without a piece keep their present value, unlike in fromString: (1, 2, 3) set
        // from "[9]" becomes (9, 2, 3). A fourth piece ends the reading.
        detail::forEachListPiece(std::move(text), [this](int i, const std::string &piece) {
            if (i > 2)
                return false;
            (*this)[i] = parseElement<T>(piece);
            return true;
        });
        return *this;
    }
};

// Arithmetic, length, comparison and lerp treat w like any other component. Only dehomogenized,
// and the plane overloads that call it, give w its homogeneous meaning.
template <typename T>
class Vector4
{
public:
    T x;
    T y;
    T z;
    T w;

    // w is 0 here, while the constructor from three values sets it to 1.
    Vector4() : x(0), y(0), z(0), w(0) {}
    Vector4(T nx, T ny, T nz) : x(nx), y(ny), z(nz), w(1) {}
    Vector4(T nx, T ny, T nz, T nw) : x(nx), y(ny), z(nz), w(nw) {}
    explicit Vector4(const T *p) : x(p[0]), y(p[1]), z(p[2]), w(p[3]) {}
    // Reads three elements only, as w is given separately.
    Vector4(const T *p, T nw) : x(p[0]), y(p[1]), z(p[2]), w(nw) {}
    // With w = 1 the vector takes part in Matrix4 translations; pass 0 through the next overload
    // for a direction that should not move.
    explicit Vector4(const Vector3<T> &v) : x(v.x), y(v.y), z(v.z), w(1) {}
    Vector4(const Vector3<T> &v, T nw) : x(v.x), y(v.y), z(v.z), w(nw) {}
    Vector4(const Vector4 &) = default;
    Vector4 &operator=(const Vector4 &) = default;

    T &operator[](int n)
    {
        // 3 selects w, the last component.
        LUMO_ASSERT(n >= 0 && n <= 3);
        return (&x)[n];
    }
    const T &operator[](int n) const
    {
        LUMO_ASSERT(n >= 0 && n <= 3);
        return (&x)[n];
    }

    operator T *() { return &x; }
    operator const T *() const { return &x; }

    Vector4 operator+(const Vector4 &r) const
    {
        return Vector4(detail::add(x, r.x), detail::add(y, r.y), detail::add(z, r.z), detail::add(w, r.w));
    }
    Vector4 operator-(const Vector4 &r) const
    {
        return Vector4(detail::sub(x, r.x), detail::sub(y, r.y), detail::sub(z, r.z), detail::sub(w, r.w));
    }
    Vector4 operator*(const Vector4 &r) const
    {
        return Vector4(detail::mul(x, r.x), detail::mul(y, r.y), detail::mul(z, r.z), detail::mul(w, r.w));
    }
    Vector4 operator/(const Vector4 &r) const
    {
        return Vector4(detail::div(x, r.x), detail::div(y, r.y), detail::div(z, r.z), detail::div(w, r.w));
    }
    // w is changed along with the rest, so adding s to a point with w = 1 does more than move it.
    Vector4 operator+(T s) const
    {
        return Vector4(detail::add(x, s), detail::add(y, s), detail::add(z, s), detail::add(w, s));
    }
    Vector4 operator-(T s) const
    {
        return Vector4(detail::sub(x, s), detail::sub(y, s), detail::sub(z, s), detail::sub(w, s));
    }
    Vector4 operator*(T s) const
    {
        return Vector4(detail::mul(x, s), detail::mul(y, s), detail::mul(z, s), detail::mul(w, s));
    }
    Vector4 operator/(T s) const
    {
        return Vector4(detail::div(x, s), detail::div(y, s), detail::div(z, s), detail::div(w, s));
    }

    // As in the smaller vectors, the whole result exists before it is assigned, so operand and
    // target may be the same object.
    Vector4 &operator+=(const Vector4 &r) { return *this = *this + r; }
    Vector4 &operator-=(const Vector4 &r) { return *this = *this - r; }
    Vector4 &operator*=(const Vector4 &r) { return *this = *this * r; }
    Vector4 &operator/=(const Vector4 &r) { return *this = *this / r; }
    Vector4 &operator+=(T s) { return *this = *this + s; }
    Vector4 &operator-=(T s) { return *this = *this - s; }
    Vector4 &operator*=(T s) { return *this = *this * s; }
    Vector4 &operator/=(T s) { return *this = *this / s; }

    Vector4 operator-() const { return Vector4(detail::neg(x), detail::neg(y), detail::neg(z), detail::neg(w)); }

    bool operator==(const Vector4 &r) const
    {
        return detail::nearlyEqual(x, r.x) && detail::nearlyEqual(y, r.y) && detail::nearlyEqual(z, r.z) &&
               detail::nearlyEqual(w, r.w);
    }
    bool operator!=(const Vector4 &r) const { return !(*this == r); }

    T lengthSq() const
    {
        using namespace detail;
        // Includes w: the point (0, 0, 0, 1) has length 1, not 0.
        return add(add(add(mul(x, x), mul(y, y)), mul(z, z)), mul(w, w));
    }
    T length() const { return detail::sqrtT(lengthSq()); }

    void normalize()
    {
        // Divides w as well, so this scales the four-component vector and not its xyz part alone.
        // The length must not be zero.
        const T len = length();
        x = detail::div(x, len);
        y = detail::div(y, len);
        z = detail::div(z, len);
        w = detail::div(w, len);
    }

    Vector4 lerp(T t, const Vector4 &r) const { return *this + (r - *this) * t; }

    // Drops w without dividing; dehomogenized is the form that takes w into account.
    Vector3<T> xyz() const { return Vector3<T>(x, y, z); }

    // (x, y, z) scaled by 1 / w, unless w is 0 or 1.
    Vector3<T> dehomogenized() const
    {
        // w = 0 marks a direction and has no reciprocal, and w = 1 needs no scaling, so both
        // return the components unchanged.
        if (w == 0 || w == 1)
            return Vector3<T>(x, y, z);
        // The reciprocal is formed once and shared: (2, 4, 6, 2) gives r = 0.5 and (1, 2, 3) for a
        // floating-point T.
        const T r = detail::div(static_cast<T>(1), w);
        return Vector3<T>(detail::mul(x, r), detail::mul(y, r), detail::mul(z, r));
    }

    // Plane coefficients (a, b, c, d) of a*x + b*y + c*z + d = 0.
    static Vector4 plane(const Vector3<T> &n, const Vector3<T> &p)
    {
        // p lies on the plane, so d must cancel the dot product of n and p: n = (0, 0, 1) and p =
        // (5, 5, 2) give (0, 0, 1, -2). The normal is stored as passed; a*x + b*y + c*z + d is a
        // true distance only when it has length 1.
        return Vector4(n.x, n.y, n.z, detail::neg(Vector3<T>::dot(n, p)));
    }
    static Vector4 plane(const Vector3<T> &a, const Vector3<T> &b, const Vector3<T> &c)
    {
        // The corner order sets the side the plane faces, and the normal has length 1. Points on
        // one line define no plane.
        return plane(Vector3<T>::normal(a, b, c), a);
    }
    // A normal with w = 0 or 1 goes through unchanged; another w rescales it and d with it.
    static Vector4 plane(const Vector4 &n, const Vector4 &p) { return plane(n.dehomogenized(), p.dehomogenized()); }
    static Vector4 plane(const Vector4 &a, const Vector4 &b, const Vector4 &c)
    {
        return plane(a.dehomogenized(), b.dehomogenized(), c.dehomogenized());
    }

    std::string toString() const
    {
        std::ostringstream os = detail::makeOutStream();
        os << "[" << detail::printable(x) << "," << detail::printable(y) << "," << detail::printable(z) << ","
           << detail::printable(w) << "]";
        return os.str();
    }

    void print() const { std::cout << toString() << std::endl; }

    static Vector4 fromString(std::string text)
    {
        // Missing pieces leave 0, and that includes w: "[1,2,3]" gives w = 0 here but w = 1 in
        // setFromString.
        Vector4 v;
        detail::forEachListPiece(std::move(text), [&v](int i, const std::string &piece) {
            T &slot = v[i];
            slot = parseElement<T>(piece);
            return true;
        });
        return v;
    }

    Vector4 &setFromString(std::string text)
    {
        // Remembers how many components were filled, so that a missing w can be told from a given
        // one after the loop.
        int pieces = 0;
        detail::forEachListPiece(std::move(text), [this, &pieces](int i, const std::string &piece) {
            // A fifth piece ends the reading.
            if (i > 3)
                return false;
            (*this)[i] = parseElement<T>(piece);
            pieces = i + 1;
            return true;
        });
        // A text without a fourth value resets w to 1 whatever it held before, while missing x, y
        // or z keep their old values. Empty text therefore changes w alone.
        if (pieces < 4)
            w = 1;
        return *this;
    }
};

typedef Vector2<float> Vector2f;
typedef Vector2<double> Vector2d;
typedef Vector2<int> Vector2i;
typedef Vector3<float> Vector3f;
typedef Vector3<double> Vector3d;
typedef Vector3<int> Vector3i;
typedef Vector4<float> Vector4f;
typedef Vector4<double> Vector4d;
typedef Vector4<int> Vector4i;

// Indexing from x and handing out a pointer to x need components without gaps; extra members, a
// virtual function or padding would break these checks.
static_assert(sizeof(Vector2<double>) == 2 * sizeof(double), "Vector2 holds its components only");
static_assert(sizeof(Vector3<float>) == 3 * sizeof(float), "Vector3 holds its components only");
static_assert(sizeof(Vector4<int>) == 4 * sizeof(int), "Vector4 holds its components only");
static_assert(std::is_standard_layout<Vector4<float>>::value, "vectors are plain values");

} // namespace vmath

#endif // VMATH_VECTOR_H
