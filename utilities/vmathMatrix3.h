/*
 * Builds, combines and inverts 3x3 matrices, and converts between rotations and angles. Everything
 * works on one flat array in column order, and the factories and constructors differ in the order
 * in which they read their input. Arithmetic operators return new matrices and leave their
 * operands alone, with sums and products going through the detail helpers so that int elements
 * wrap instead of overflowing. The rotation builders rest on the matrix product, and
 * rotationBetween() on inverse() as well, which in turn uses determinant() and the cofactors.
 */
#ifndef VMATH_MATRIX3_H
#define VMATH_MATRIX3_H

// 3x3 matrix of vmath, stored column by column: element (row r, column c) is m[3c + r].

#include <string>

#include "utilities/vmathVector.h"

namespace vmath {

template <typename T>
class Matrix3
{
public:
    // Row 2, column 1 is m[5]; a step of 1 goes down a column and a step of 3 goes along a row.
    T m[9];

    // Identity rather than zeros: rotationFromEulerDegrees() relies on it for the elements it does
    // not set.
    Matrix3() { setIdentity(); }
    // Takes nine values in storage order, column by column; a flat array in row order goes through
    // fromRowMajor().
    explicit Matrix3(const T *s)
    {
        for (int k = 0; k < 9; ++k)
            m[k] = s[k];
    }
    // Nine values in row order: s[r][c] is row r, column c.
    explicit Matrix3(const T (&s)[3][3])
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[3 * c + r] = s[r][c];
    }
    // From three rows.
    Matrix3(const Vector3<T> &a, const Vector3<T> &b, const Vector3<T> &c)
    {
        // Each vector is spread along a row, so a lands in m[0], m[3] and m[6].
        m[0] = a.x; m[1] = b.x; m[2] = c.x;
        m[3] = a.y; m[4] = b.y; m[5] = c.y;
        m[6] = a.z; m[7] = b.z; m[8] = c.z;
    }
    Matrix3(const Matrix3 &) = default;
    Matrix3 &operator=(const Matrix3 &) = default;
    Matrix3 &operator=(const T *s)
    {
        for (int k = 0; k < 9; ++k)
            m[k] = s[k];
        return *this;
    }

    static Matrix3 fromColumns(const Vector3<T> &a, const Vector3<T> &b, const Vector3<T> &c)
    {
        Matrix3 r;
        r.m[0] = a.x; r.m[1] = a.y; r.m[2] = a.z;
        r.m[3] = b.x; r.m[4] = b.y; r.m[5] = b.z;
        r.m[6] = c.x; r.m[7] = c.y; r.m[8] = c.z;
        return r;
    }
    static Matrix3 fromColumnMajor(const T *s) { return Matrix3(s); }
    // Nine values in row order from a flat array: s[3r + c] is row r, column c.
    static Matrix3 fromRowMajor(const T *s)
    {
        Matrix3 r;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r.m[3 * col + row] = s[3 * row + col];
        return r;
    }

    // 0-based: x is the column, y the row.
    T &at(int x, int y)
    {
        // at(2, 0) is m[6], the element that operator() calls (1, 3): both the base and the order
        // of the arguments differ.
        LUMO_ASSERT(x >= 0 && x < 3);
        LUMO_ASSERT(y >= 0 && y < 3);
        return m[3 * x + y];
    }
    const T &at(int x, int y) const
    {
        LUMO_ASSERT(x >= 0 && x < 3);
        LUMO_ASSERT(y >= 0 && y < 3);
        return m[3 * x + y];
    }

    // 1-based: i is the row, j the column.
    T &operator()(int i, int j)
    {
        LUMO_ASSERT(i >= 1 && i <= 3);
        LUMO_ASSERT(j >= 1 && j <= 3);
        return m[(i - 1) + 3 * (j - 1)];
    }
    const T &operator()(int i, int j) const
    {
        LUMO_ASSERT(i >= 1 && i <= 3);
        LUMO_ASSERT(j >= 1 && j <= 3);
        return m[(i - 1) + 3 * (j - 1)];
    }

    // The pointer leads into this matrix, so it is valid only while the matrix lives, and writes
    // through it change the elements.
    operator T *() { return m; }
    operator const T *() const { return m; }

    void setIdentity()
    {
        // The diagonal sits at 0, 4 and 8.
        for (int k = 0; k < 9; ++k)
            m[k] = (k % 4 == 0) ? 1 : 0;
    }

    T determinant() const
    {
        using namespace detail;
        // The three wrapped diagonals in one direction, less the three in the other. For a
        // diagonal matrix of 2, 3, 4 pos is 24 and negs is 0.
        const T pos = add(add(mul(mul(m[0], m[4]), m[8]), mul(mul(m[1], m[5]), m[6])), mul(mul(m[2], m[3]), m[7]));
        const T negs = add(add(mul(mul(m[0], m[5]), m[7]), mul(mul(m[1], m[3]), m[8])), mul(mul(m[2], m[4]), m[6]));
        return sub(pos, negs);
    }

    // Adjugate times 1 / determinant. The reciprocal is formed in double for
    // double, in float for float and int (truncated for int, so only int
    // matrices of determinant +-1 invert); a singular int matrix gives zeros.
    Matrix3 inverse() const
    {
        // For float and double a determinant of 0 gives an infinite reciprocal, and the result
        // then holds infinities or NaN.
        const T det = determinant();
        T recip;
        if constexpr (std::is_same<T, double>::value) {
            recip = 1.0 / det;
        } else if constexpr (std::is_same<T, float>::value) {
            recip = 1.0f / det;
        } else {
            // A determinant of 2 gives 0.5, truncated to 0, so the whole result is zeros; -1 stays
            // -1.
            recip = (det == 0) ? 0 : detail::fromReal<T>(1.0f / static_cast<float>(det));
        }
        Matrix3 r;
        // The swapped arguments of cofactor() do the transposing that turns cofactors into the
        // adjugate.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r.m[3 * col + row] = detail::mul(cofactor(col, row), recip);
        return r;
    }

    Matrix3 transpose() const
    {
        Matrix3 r;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r.m[3 * col + row] = m[3 * row + col];
        return r;
    }

    // Angles (about x, about y, about z) in radians such that the elements read
    // row by row form Rz(z) Ry(y) Rx(x). Worked in single precision.
    Vector3<T> toEulerAngles() const { return eulerFromElements(m[6], m[1], m[2], m[7], m[8], m[3], m[0]); }

    // The same extraction from the seven elements it reads, named by their
    // index in a 3x3 matrix.
    static Vector3<T> eulerFromElements(T m6, T m1, T m2, T m7, T m8, T m3, T m0)
    {
        const float halfPi = static_cast<float>(kPi / 2.0);
        float psi, theta, phi;
        const float s = static_cast<float>(m6);
        // Here theta is a quarter turn and its cosine nearly 0, so psi and phi turn about the same
        // axis and cannot be told apart. phi is set to 0 and psi carries the whole turn.
        if (std::fabs(s + 1.0f) < kEpsilonF) {
            theta = halfPi;
            phi = 0.0f;
            psi = static_cast<float>(std::atan2(static_cast<double>(m1), static_cast<double>(m2)));
        } else if (std::fabs(s - 1.0f) < kEpsilonF) {
            theta = -halfPi;
            phi = 0.0f;
            psi = static_cast<float>(std::atan2(-static_cast<double>(m1), -static_cast<double>(m2)));
        } else {
            // Two values of theta share this sine, theta1 and pi - theta1, and each has its own
            // psi and phi.
            const float theta1 = static_cast<float>(-std::asin(static_cast<double>(m6)));
            const float theta2 = static_cast<float>(kPi - static_cast<double>(theta1));
            const float c1 = static_cast<float>(std::cos(static_cast<double>(theta1)));
            const float c2 = static_cast<float>(std::cos(static_cast<double>(theta2)));
            // Dividing both arguments by the cosine brings in its sign, which puts the angle in
            // the quadrant that fits this theta.
            const float psi1 = static_cast<float>(std::atan2(m7 / static_cast<double>(c1), m8 / static_cast<double>(c1)));
            const float psi2 = static_cast<float>(std::atan2(m7 / static_cast<double>(c2), m8 / static_cast<double>(c2)));
            const float phi1 = static_cast<float>(std::atan2(m3 / static_cast<double>(c1), m0 / static_cast<double>(c1)));
            const float phi2 = static_cast<float>(std::atan2(m3 / static_cast<double>(c2), m0 / static_cast<double>(c2)));
            // Both triples describe the same rotation; the one with the smaller sum of absolute
            // angles is returned, and a tie keeps the first. For the identity the sums are 0 and
            // about 9.42, so three zeros come back.
            const float sum1 = std::fabs(theta1) + std::fabs(psi1) + std::fabs(phi1);
            const float sum2 = std::fabs(theta2) + std::fabs(psi2) + std::fabs(phi2);
            if (sum2 < sum1) {
                theta = theta2;
                psi = psi2;
                phi = phi2;
            } else {
                theta = theta1;
                psi = psi1;
                phi = phi1;
            }
        }
        return Vector3<T>(detail::fromReal<T>(psi), detail::fromReal<T>(theta), detail::fromReal<T>(phi));
    }

    // (Mx * My) * Mz with Mx, My, Mz the transposed rotations about x, y, z;
    // sines and cosines in single precision.
    static Matrix3 rotationFromEulerDegrees(T x, T y, T z)
    {
        const T a = detail::fromReal<T>(static_cast<double>(x) * kPi / 180.0);
        const T b = detail::fromReal<T>(static_cast<double>(y) * kPi / 180.0);
        const T c = detail::fromReal<T>(static_cast<double>(z) * kPi / 180.0);
        const T ca = detail::fromReal<T>(std::cos(static_cast<float>(a)));
        const T sa = detail::fromReal<T>(std::sin(static_cast<float>(a)));
        const T cb = detail::fromReal<T>(std::cos(static_cast<float>(b)));
        const T sb = detail::fromReal<T>(std::sin(static_cast<float>(b)));
        const T cc = detail::fromReal<T>(std::cos(static_cast<float>(c)));
        const T sc = detail::fromReal<T>(std::sin(static_cast<float>(c)));
        // Each factor starts as the identity and gets just the four elements of its plane of
        // rotation. The signs are those of the transposed form: z = 90 alone carries (1, 0, 0) to
        // about (0, -1, 0).
        Matrix3 mx, my, mz;
        mx.m[4] = ca; mx.m[5] = detail::neg(sa); mx.m[7] = sa; mx.m[8] = ca;
        my.m[0] = cb; my.m[2] = sb; my.m[6] = detail::neg(sb); my.m[8] = cb;
        mz.m[0] = cc; mz.m[1] = detail::neg(sc); mz.m[3] = sc; mz.m[4] = cc;
        return (mx * my) * mz;
    }

    // Rotation carrying a onto b (for unit vectors). Parallel or zero inputs
    // are not caught.
    static Matrix3 rotationBetween(const Vector3<T> &a, const Vector3<T> &b)
    {
        // For unit vectors d is the cosine and s the sine of the angle between them.
        const T d = Vector3<T>::dot(a, b);
        const T s = Vector3<T>::cross(a, b).length();
        // The turn as seen in the frame of a, uHat and w: it takes the first axis to (d, s, 0),
        // which in that frame is a * d + uHat * s, or b.
        const Matrix3 g(Vector3<T>(d, detail::neg(s), 0), Vector3<T>(s, d, 0), Vector3<T>(0, 0, 1));
        // What remains of b without its part along a; this needs a to have length 1.
        const Vector3<T> u = b - a * d;
        const Vector3<T> uHat = u / u.length();
        const Vector3<T> w = Vector3<T>::cross(b, a);
        // The length and direction of w along the axis do not matter, as the inverse below undoes
        // whatever scale f applies.
        const Matrix3 f = fromColumns(a, uHat, w);
        return (f * g) * f.inverse();
    }

    Vector3<T> operator*(const Vector3<T> &v) const
    {
        using namespace detail;
        Vector3<T> r;
        // Row 0 reads m[0], m[3] and m[6].
        for (int row = 0; row < 3; ++row)
            r[row] = add(add(mul(m[row], v.x), mul(m[3 + row], v.y)), mul(m[6 + row], v.z));
        return r;
    }

    // v taken as a row vector: v * M.
    Vector3<T> rowVectorProduct(const Vector3<T> &v) const
    {
        using namespace detail;
        Vector3<T> r;
        // Each result element runs down one column, which gives the same as transpose() * v.
        for (int col = 0; col < 3; ++col)
            r[col] = add(add(mul(m[3 * col], v.x), mul(m[3 * col + 1], v.y)), mul(m[3 * col + 2], v.z));
        return r;
    }
    static Vector3<T> rowVectorProduct(const Vector3<T> &v, const Matrix3 &a) { return a.rowVectorProduct(v); }

    Matrix3 operator*(const Matrix3 &b) const
    {
        // Collected apart from both operands, so a = a * a reads unchanged elements throughout.
        Matrix3 work;
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) {
                T sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum = detail::add(sum, detail::mul(m[3 * k + row], b.m[3 * col + k]));
                work.m[3 * col + row] = sum;
            }
        return work;
    }

    Matrix3 operator+(const Matrix3 &b) const { return elementwise(b, detail::add<T>); }
    Matrix3 operator-(const Matrix3 &b) const { return elementwise(b, detail::sub<T>); }
    // The scalar forms act on all nine elements, so adding s is not the same as adding s times the
    // identity.
    Matrix3 operator+(T s) const { return scalarwise(s, detail::add<T>); }
    Matrix3 operator-(T s) const { return scalarwise(s, detail::sub<T>); }
    Matrix3 operator*(T s) const { return scalarwise(s, detail::mul<T>); }
    // An int division by 0 gives 0 through detail::div.
    Matrix3 operator/(T s) const { return scalarwise(s, detail::div<T>); }

    // t is not clamped: 0 gives this matrix, 1 gives b up to rounding, and values outside that
    // range extrapolate.
    Matrix3 lerp(T t, const Matrix3 &b) const { return *this + (b - *this) * t; }

    bool operator==(const Matrix3 &b) const
    {
        // Int elements must match exactly. A NaN fails the comparison, so a matrix holding one is
        // unequal even to itself.
        for (int k = 0; k < 9; ++k)
            if (!detail::nearlyEqual(m[k], b.m[k]))
                return false;
        return true;
    }
    bool operator!=(const Matrix3 &b) const { return !(*this == b); }

    std::string toString() const
    {
        // The classic locale keeps the decimal point a point whatever the program's locale; rows
        // are printed as rows although columns are stored.
        std::ostringstream os = detail::makeOutStream();
        for (int row = 0; row < 3; ++row) {
            os << "|\t";
            for (int col = 0; col < 3; ++col)
                os << detail::printable(m[3 * col + row]) << "\t";
            os << "|" << std::endl;
        }
        return os.str();
    }

private:
    // Signed cofactor of element (row, col).
    T cofactor(int row, int col) const
    {
        // Wrapping the indices builds the alternating sign in, so no factor of -1 is needed. For
        // (0, 1) the columns are 2 and 0, giving m[7] * m[2] - m[1] * m[8].
        const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
        const int c1 = (col + 1) % 3, c2 = (col + 2) % 3;
        return detail::sub(detail::mul(m[3 * c1 + r1], m[3 * c2 + r2]), detail::mul(m[3 * c2 + r1], m[3 * c1 + r2]));
    }

    template <typename Op>
    Matrix3 elementwise(const Matrix3 &b, Op op) const
    {
        Matrix3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = op(m[k], b.m[k]);
        return r;
    }

    template <typename Op>
    Matrix3 scalarwise(T s, Op op) const
    {
        Matrix3 r;
        for (int k = 0; k < 9; ++k)
            r.m[k] = op(m[k], s);
        return r;
    }
};

typedef Matrix3<float> Matrix3f;
typedef Matrix3<double> Matrix3d;
typedef Matrix3<int> Matrix3i;

// Another data member or a virtual method would enlarge the object and stop the build here.
static_assert(sizeof(Matrix3<double>) == 9 * sizeof(double), "Matrix3 holds its elements only");

} // namespace vmath

#endif // VMATH_MATRIX3_H
