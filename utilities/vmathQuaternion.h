/*
 * Represents rotations as quaternions and converts them to and from matrices, axis with angle, and
 * Euler angles. Both matrix types feed one private extraction routine through a small element
 * accessor, and the 4x4 output wraps the 3x3 one. The conversions to matrices assume unit length,
 * which no operation enforces; after lerp, sums or long chains of products the caller has to call
 * normalize. In a product the right factor turns first, matching the matrix product.
 */
#ifndef VMATH_QUATERNION_H
#define VMATH_QUATERNION_H

// Rotation quaternion of vmath: w + xi + yj + zk.

#include <string>

#include "utilities/vmathMatrix4.h"

namespace vmath {

template <typename T>
class Quaternion
{
    static_assert(std::is_floating_point<T>::value, "Quaternion exists for double and float");

public:
    T w;
    T x;
    T y;
    T z;

    // All four parts are zero, which is not the identity rotation; that one is (1, 0, 0, 0).
    Quaternion() : w(0), x(0), y(0), z(0) {}
    Quaternion(T nw, const Vector3<T> &v) : w(nw), x(v.x), y(v.y), z(v.z) {}
    Quaternion(T nw, T nx, T ny, T nz) : w(nw), x(nx), y(ny), z(nz) {}
    Quaternion(const Quaternion &) = default;
    Quaternion &operator=(const Quaternion &) = default;

    // The imaginary part.
    Vector3<T> imaginary() const { return Vector3<T>(x, y, z); }

    static Quaternion fromRotationMatrix(const Matrix3<T> &m)
    {
        // The accessor hides the column stride, 3 here and 4 in the Matrix4 overload, so
        // fromRotation can ask by row and column.
        return fromRotation([&m](int r, int c) { return m.m[3 * c + r]; });
    }
    static Quaternion fromRotationMatrix(const Matrix4<T> &m)
    {
        return fromRotation([&m](int r, int c) { return m.m[4 * c + r]; });
    }

    // Rotation by angle degrees about axis (not normalised).
    static Quaternion fromAxisAngle(const Vector3<T> &axis, float angle)
    {
        // Half the angle enters because a rotation applies the quaternion twice. The axis must
        // have length 1 for a unit result: 90 degrees about (0, 0, 1) gives w = z = 0.7071 and x =
        // y = 0.
        const double h = static_cast<double>(angle) * kPi / 180.0 * 0.5;
        const T s = static_cast<T>(std::sin(h));
        return Quaternion(static_cast<T>(std::cos(h)), axis.x * s, axis.y * s, axis.z * s);
    }

    static Quaternion fromEulerDegrees(T ax, T ay, T az)
    {
        // The z turn acts first, then y, then x, the same order as Vector3::rotate. Angles pass
        // through float even for T = double.
        return fromAxisAngle(Vector3<T>(1, 0, 0), static_cast<float>(ax)) *
               fromAxisAngle(Vector3<T>(0, 1, 0), static_cast<float>(ay)) *
               fromAxisAngle(Vector3<T>(0, 0, 1), static_cast<float>(az));
    }

    Matrix3<T> toRotationMatrix3() const
    {
        Matrix3<T> r;
        // Holds for unit quaternions only. With w = z = 0.7071, m[0] is 1 - 2 * 0.5 = 0 and m[1]
        // is 2 * 0.5 = 1, so the x axis turns onto the y axis.
        r.m[0] = 1 - 2 * (y * y + z * z);
        r.m[4] = 1 - 2 * (x * x + z * z);
        r.m[8] = 1 - 2 * (x * x + y * y);
        r.m[3] = 2 * (x * y - z * w); // (0, 1)
        r.m[1] = 2 * (x * y + z * w); // (1, 0)
        r.m[6] = 2 * (x * z + y * w); // (0, 2)
        r.m[2] = 2 * (x * z - y * w); // (2, 0)
        r.m[7] = 2 * (y * z - x * w); // (1, 2)
        r.m[5] = 2 * (y * z + x * w); // (2, 1)
        return r;
    }

    Matrix4<T> toRotationMatrix4() const { return Matrix4<T>::fromMatrix3(toRotationMatrix3()); }

    Quaternion operator+(const Quaternion &r) const { return Quaternion(w + r.w, x + r.x, y + r.y, z + r.z); }
    Quaternion operator-(const Quaternion &r) const { return Quaternion(w - r.w, x - r.x, y - r.y, z - r.z); }

    // Hamilton product this * r.
    Quaternion operator*(const Quaternion &r) const
    {
        return Quaternion(w * r.w - x * r.x - y * r.y - z * r.z,
                          w * r.x + x * r.w + y * r.z - z * r.y,
                          w * r.y - x * r.z + y * r.w + z * r.x,
                          w * r.z + x * r.y - y * r.x + z * r.w);
    }
    Quaternion operator*(T s) const { return Quaternion(w * s, x * s, y * s, z * s); }

    Quaternion &operator+=(const Quaternion &r) { return *this = *this + r; }
    Quaternion &operator-=(const Quaternion &r) { return *this = *this - r; }
    // Multiplies on the right, so r becomes the turn that acts first.
    Quaternion &operator*=(const Quaternion &r) { return *this = *this * r; }
    Quaternion &operator*=(T s) { return *this = *this * s; }

    Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }
    // The conjugate.
    Quaternion operator~() const { return Quaternion(w, -x, -y, -z); }

    // q and -q describe the same rotation but do not compare equal here.
    bool operator==(const Quaternion &r) const
    {
        return detail::nearlyEqual(w, r.w) && detail::nearlyEqual(x, r.x) && detail::nearlyEqual(y, r.y) &&
               detail::nearlyEqual(z, r.z);
    }
    bool operator!=(const Quaternion &r) const { return !(*this == r); }

    T lengthSq() const { return w * w + x * x + y * y + z * z; }
    T length() const { return std::sqrt(lengthSq()); }

    void normalize()
    {
        // The length is taken once before the parts change; it must not be zero.
        const T len = length();
        w /= len;
        x /= len;
        y /= len;
        z /= len;
    }

    // A straight blend that shortens the result between the ends, so unit inputs need normalize
    // afterwards.
    Quaternion lerp(T t, const Quaternion &r) const
    {
        return Quaternion((1 - t) * w + t * r.w, x + (r.x - x) * t, y + (r.y - y) * t, z + (r.z - z) * t);
    }

    // Spherical interpolation from this (t = 0) to r (t = 1), along the arc the
    // dot product gives; not normalised.
    Quaternion slerp(T t, const Quaternion &r) const
    {
        // Both quaternions must have unit length, for only then is c the cosine of the angle theta
        // between them. A negative c is kept, so the path may be the longer way round.
        const T c = w * r.w + x * r.x + y * r.y + z * r.z;
        const T theta = std::acos(c);
        if (theta < kEpsilon)
            return *this;
        const T s = std::sqrt(1 - c * c);
        // Near theta = pi the sine vanishes and cannot serve as a divisor, so the mean of both is
        // returned whatever t is.
        if (std::fabs(s) < kEpsilon)
            return *this * static_cast<T>(0.5) + r * static_cast<T>(0.5);
        // For c = 0, theta is 90 degrees and s is 1, so t = 0.5 weights both ends with 0.7071.
        return *this * (std::sin((1 - t) * theta) / s) + r * (std::sin(t * theta) / s);
    }

    std::string toString() const
    {
        std::ostringstream os = detail::makeOutStream();
        os << "Re: " << detail::printable(w) << " Im: " << imaginary().toString();
        return os.str();
    }

private:
    // e(r, c) must deliver the elements of a pure rotation; scale or shear would distort the
    // result.
    template <typename Element>
    static Quaternion fromRotation(Element e)
    {
        Quaternion q;
        const T trace = e(0, 0) + e(1, 1) + e(2, 2);
        // The trace of a rotation is 4w² - 1, so k equals 1 / (4w). A quarter turn about z has
        // trace 1: k = 0.3536, w = 0.25 / k = 0.7071 and z = 2 * k = 0.7071.
        if (static_cast<double>(trace) >= kEpsilon) {
            const T k = static_cast<T>(0.5) / std::sqrt(trace + 1);
            q.w = static_cast<T>(0.25) / k;
            q.x = (e(2, 1) - e(1, 2)) * k;
            q.y = (e(0, 2) - e(2, 0)) * k;
            q.z = (e(1, 0) - e(0, 1)) * k;
        } else if (e(0, 0) > e(1, 1) && e(0, 0) > e(2, 2)) {
            // With a small or negative trace w may be near zero, so the largest diagonal element
            // picks the part to divide by; here s is 4x. A half turn about x has the diagonal 1,
            // -1, -1, giving s = 4, x = 1 and w = 0.
            const T s = 2 * std::sqrt(1 + e(0, 0) - e(1, 1) - e(2, 2));
            q.w = (e(2, 1) - e(1, 2)) / s;
            q.x = static_cast<T>(0.25) * s;
            q.y = (e(0, 1) + e(1, 0)) / s;
            q.z = (e(0, 2) + e(2, 0)) / s;
        } else if (e(1, 1) > e(2, 2)) {
            const T s = 2 * std::sqrt(1 + e(1, 1) - e(0, 0) - e(2, 2));
            q.w = (e(0, 2) - e(2, 0)) / s;
            q.x = (e(0, 1) + e(1, 0)) / s;
            q.y = static_cast<T>(0.25) * s;
            q.z = (e(1, 2) + e(2, 1)) / s;
        } else {
            const T s = 2 * std::sqrt(1 + e(2, 2) - e(0, 0) - e(1, 1));
            q.w = (e(1, 0) - e(0, 1)) / s;
            q.x = (e(0, 2) + e(2, 0)) / s;
            q.y = (e(1, 2) + e(2, 1)) / s;
            q.z = static_cast<T>(0.25) * s;
        }
        return q;
    }
};

typedef Quaternion<float> Quaternionf;
typedef Quaternion<double> Quaterniond;

} // namespace vmath

#endif // VMATH_QUATERNION_H
