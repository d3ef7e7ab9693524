#ifndef VMATH_BOX3_H
#define VMATH_BOX3_H

// Axis-aligned box of vmath. A new box is empty: min (1, 1, 1), max (-1, -1, -1).

#include <algorithm>

#include "utilities/vmathMatrix4.h"

namespace vmath {

template <typename T>
class Box3
{
    static_assert(std::is_floating_point<T>::value, "Box3 exists for double and float");

public:
    Vector3<T> min;
    Vector3<T> max;

    Box3() { invalidate(); }
    Box3(const Vector3<T> &minCorner, const Vector3<T> &maxCorner) : min(minCorner), max(maxCorner) {}
    Box3(const Box3 &) = default;
    Box3 &operator=(const Box3 &) = default;

    void invalidate()
    {
        min = Vector3<T>(1, 1, 1);
        max = Vector3<T>(-1, -1, -1);
    }

    bool isValid() const { return max.x >= min.x && max.y >= min.y && max.z >= min.z; }

    Vector3<T> size() const { return max - min; }
    Vector3<T> center() const { return (min + max) * static_cast<T>(0.5); }
    Vector3<T> halfSize() const { return (max - min) * static_cast<T>(0.5); }

    // Bit 0 selects x, bit 1 y, bit 2 z; a set bit takes the minimum
    // coordinate: corner 0 is max, corner 7 is min.
    Vector3<T> corner(unsigned i) const
    {
        LUMO_ASSERT(i < 8);
        return Vector3<T>((i & 1u) ? min.x : max.x, (i & 2u) ? min.y : max.y, (i & 4u) ? min.z : max.z);
    }

    // The box around the eight corners carried through m (column-major).
    Box3 transformed(const Matrix4<T> &m) const
    {
        Box3 result;
        for (unsigned i = 0; i < 8; ++i) {
            const Vector3<T> p = corner(i);
            const Vector4<T> h = m * Vector4<T>(p.x, p.y, p.z, 1);
            Vector3<T> q(h.x, h.y, h.z);
            if (h.w != 1 && h.w != 0)
                q = q * (1 / h.w);
            if (result.isValid()) {
                result.min = Vector3<T>(std::min(result.min.x, q.x), std::min(result.min.y, q.y),
                                        std::min(result.min.z, q.z));
                result.max = Vector3<T>(std::max(result.max.x, q.x), std::max(result.max.y, q.y),
                                        std::max(result.max.z, q.z));
            } else {
                result.min = q;
                result.max = q;
            }
        }
        return result;
    }

    Box3 operator*(const Matrix4<T> &m) const { return transformed(m); }
    Box3 &operator*=(const Matrix4<T> &m) { return *this = transformed(m); }
};

typedef Box3<float> Box3f;
typedef Box3<double> Box3d;

} // namespace vmath

#endif // VMATH_BOX3_H
