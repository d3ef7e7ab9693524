/*
 * Builds, combines and takes apart 4x4 transforms for 3D work. The static builders start from the
 * identity that the default constructor sets and write just the elements that differ, so they rely
 * on that default. Products treat a vector as a column, so in a * b the right factor acts first;
 * rowVectorProduct is the mirrored form. Element arithmetic goes through the detail helpers, which
 * lets one template serve float, double and int. The determinant and the inverse share one
 * cofactor routine, and toString and fromString agree on a framed, tab-separated text.
 */
#ifndef VMATH_MATRIX4_H
#define VMATH_MATRIX4_H

// 4x4 homogeneous matrix of vmath, stored column by column: element (row r,
// column c) is m[4c + r], the layout OpenGL takes for a column-major matrix.

#include <string>

#include "utilities/vmathMatrix3.h"

namespace vmath {

// Index k of m stands for column k / 4 and row k % 4, so m[14] is column 3, row 2, the z part of a
// translation.
template <typename T>
class Matrix4
{
public:
    T m[16];

    Matrix4() { setIdentity(); }
    // Copies the values as they lie, so s must already be stored column by column; an array in row
    // order belongs in fromRowMajor.
    explicit Matrix4(const T *s)
    {
        for (int k = 0; k < 16; ++k)
            m[k] = s[k];
    }
    // Sixteen values in row order: s[r][c] is row r, column c.
    explicit Matrix4(const T (&s)[4][4])
    {
        // The top of the fourth column, s[0][3], lands in m[4 * 3 + 0] = m[12].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[4 * c + r] = s[r][c];
    }
    // From four rows.
    Matrix4(const Vector4<T> &r0, const Vector4<T> &r1, const Vector4<T> &r2, const Vector4<T> &r3)
    {
        setRows(r0, r1, r2, r3);
    }
    Matrix4(const Matrix4 &) = default;
    Matrix4 &operator=(const Matrix4 &) = default;
    // s must point to sixteen readable elements in the storage order of m.
    Matrix4 &operator=(const T *s)
    {
        for (int k = 0; k < 16; ++k)
            m[k] = s[k];
        return *this;
    }

    // 0-based: x is the column, y the row.
    T &at(int x, int y)
    {
        // The column comes first here, the reverse of operator(): at(3, 0) and (1, 4) both name
        // m[12].
        LUMO_ASSERT(x >= 0 && x < 4);
        LUMO_ASSERT(y >= 0 && y < 4);
        return m[4 * x + y];
    }
    const T &at(int x, int y) const
    {
        LUMO_ASSERT(x >= 0 && x < 4);
        LUMO_ASSERT(y >= 0 && y < 4);
        return m[4 * x + y];
    }

    // 1-based: i is the row, j the column.
    T &operator()(int i, int j)
    {
        // Both indices drop by 1 before use: (2, 3) becomes 1 + 4 * 2 = m[9].
        LUMO_ASSERT(i >= 1 && i <= 4);
        LUMO_ASSERT(j >= 1 && j <= 4);
        return m[(i - 1) + 4 * (j - 1)];
    }
    const T &operator()(int i, int j) const
    {
        LUMO_ASSERT(i >= 1 && i <= 4);
        LUMO_ASSERT(j >= 1 && j <= 4);
        return m[(i - 1) + 4 * (j - 1)];
    }

    // Exposes the array itself, so a matrix can be passed where a T pointer is expected. Writes
    // through the pointer change the matrix, and it is valid only while the matrix lives. An
    // expression a[k] also goes through this conversion and picks a single element, not a row.
    operator T *() { return m; }
    operator const T *() const { return m; }

    void setIdentity()
    {
        // Neighbouring diagonal elements lie five apart, at 0, 5, 10 and 15.
        for (int k = 0; k < 16; ++k)
            m[k] = (k % 5 == 0) ? 1 : 0;
    }

    // Laplace expansion along the first row.
    T determinant() const
    {
        // m[4 * c] is row 0 of column c. The cofactor already carries its sign, so the terms are
        // simply added.
        T det = 0;
        for (int c = 0; c < 4; ++c)
            det = detail::add(det, detail::mul(m[4 * c], cofactor(0, c)));
        return det;
    }

    // Adjugate divided by the determinant (integer division for int; a
    // singular int matrix gives zeros).
    Matrix4 inverse() const
    {
        // The cofactor indices are swapped below: element (row, col) takes the cofactor of (col,
        // row), which is the transposition that makes the adjugate. For the diagonal 2, 4, 5, 1
        // the determinant is 40 and cofactor(0, 0) is 20, so element (0, 0) becomes 0.5 with a
        // floating-point T.
        const T det = determinant();
        Matrix4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                r.m[4 * col + row] = detail::div(cofactor(col, row), det);
        return r;
    }

    // Writes to a separate matrix, since swapping in place with this double loop would read
    // elements already overwritten.
    Matrix4 transpose() const
    {
        Matrix4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                r.m[4 * col + row] = m[4 * row + col];
        return r;
    }

    // t = 0 gives this matrix and t = 1 gives b; t is not limited to that range. Blending two
    // rotations element by element does not in general give a rotation.
    Matrix4 lerp(T t, const Matrix4 &b) const { return *this + (b - *this) * t; }

    Vector3<T> translation() const { return Vector3<T>(m[12], m[13], m[14]); }
    void setTranslation(const Vector3<T> &v) { setTranslation(v.x, v.y, v.z); }
    // Also resets m[15] to 1, while the rest of the bottom row, m[3], m[7] and m[11], keeps its
    // values.
    void setTranslation(T x, T y, T z)
    {
        m[12] = x;
        m[13] = y;
        m[14] = z;
        m[15] = 1;
    }

    Vector3<T> diagonal() const { return Vector3<T>(m[0], m[5], m[10]); }
    void setDiagonal(const Vector3<T> &v) { setDiagonal(v.x, v.y, v.z); }
    void setDiagonal(T s) { setDiagonal(s, s, s); }
    // m[15] is left alone, so scaling the diagonal does not alter w.
    void setDiagonal(T x, T y, T z)
    {
        m[0] = x;
        m[5] = y;
        m[10] = z;
    }

    // Translation and bottom row survive. The source packs three elements to a column, hence the
    // different stride: element (1, 2) moves from a.m[7] to m[9].
    void setRotation(const Matrix3<T> &a)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[4 * c + r] = a.m[3 * c + r];
    }

    void setRows(const Vector4<T> &r0, const Vector4<T> &r1, const Vector4<T> &r2, const Vector4<T> &r3)
    {
        // The pointers let the loop pick a row by number without copying the vectors.
        const Vector4<T> *rows[4] = {&r0, &r1, &r2, &r3};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[4 * c + r] = (*rows[r])[c];
    }

    // Euler angles of the upper-left 3x3 block, as Matrix3::toEulerAngles.
    Vector3<T> toEulerAngles() const { return Matrix3<T>::eulerFromElements(m[8], m[1], m[2], m[9], m[10], m[4], m[0]); }

    // v taken as a row vector: v * M.
    Vector4<T> rowVectorProduct(const Vector4<T> &v) const
    {
        // Component i is the dot product of v with column i, so the result equals transpose() * v.
        Vector4<T> r;
        for (int i = 0; i < 4; ++i) {
            T sum = 0;
            for (int j = 0; j < 4; ++j)
                sum = detail::add(sum, detail::mul(m[4 * i + j], v[j]));
            r[i] = sum;
        }
        return r;
    }
    static Vector4<T> rowVectorProduct(const Vector4<T> &v, const Matrix4 &a) { return a.rowVectorProduct(v); }

    static Matrix4 fromMatrix3(const Matrix3<T> &a)
    {
        Matrix4 r;
        r.setRotation(a);
        return r;
    }
    // The vectors are first laid down as rows, and transpose() then turns them into columns.
    static Matrix4 fromColumns(const Vector4<T> &c0, const Vector4<T> &c1, const Vector4<T> &c2, const Vector4<T> &c3)
    {
        return Matrix4(c0, c1, c2, c3).transpose();
    }
    static Matrix4 fromColumnMajor(const T *s) { return Matrix4(s); }
    // Sixteen values in row order from a flat array: s[4r + c] is row r, column c.
    static Matrix4 fromRowMajor(const T *s)
    {
        Matrix4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                r.m[4 * col + row] = s[4 * row + col];
        return r;
    }

    // w goes into m[15] undivided: with w = 2 the origin maps to (x, y, z, 2), which dehomogenizes
    // to half the given shift.
    static Matrix4 makeTranslation(T x, T y, T z, T w)
    {
        Matrix4 r;
        r.m[12] = x;
        r.m[13] = y;
        r.m[14] = z;
        r.m[15] = w;
        return r;
    }

    static Matrix4 makeScale(T sx, T sy, T sz)
    {
        Matrix4 r;
        r.setDiagonal(sx, sy, sz);
        return r;
    }

    static Matrix4 rotationFromEulerDegrees(const Vector3<T> &degrees)
    {
        return rotationFromEulerDegrees(degrees.x, degrees.y, degrees.z);
    }
    // (Mx * My) * Mz with Mx, My, Mz the transposed rotations about x, y, z;
    // sines and cosines rounded to single precision.
    static Matrix4 rotationFromEulerDegrees(T ax, T ay, T az)
    {
        // Since the factors are transposed, positive angles turn clockwise seen from the axis tip:
        // az = 90 takes (1, 0, 0) to (0, -1, 0), up to rounding. Quaternion::fromEulerDegrees
        // multiplies in the same order but turns counter-clockwise, so equal angles give different
        // rotations.
        const T a = radians(ax), b = radians(ay), c = radians(az);
        const T cx = singleRounded(std::cos(static_cast<double>(a)));
        const T sx = singleRounded(std::sin(static_cast<double>(a)));
        const T cy = singleRounded(std::cos(static_cast<double>(b)));
        const T sy = singleRounded(std::sin(static_cast<double>(b)));
        const T cz = singleRounded(std::cos(static_cast<double>(c)));
        const T sz = singleRounded(std::sin(static_cast<double>(c)));
        // Each factor starts as the identity, so only the four elements of the plane being turned
        // need writing.
        Matrix4 mx, my, mz;
        mx.m[5] = cx; mx.m[10] = cx; mx.m[9] = sx; mx.m[6] = detail::neg(sx);
        my.m[0] = cy; my.m[10] = cy; my.m[2] = sy; my.m[8] = detail::neg(sy);
        mz.m[0] = cz; mz.m[5] = cz; mz.m[4] = sz; mz.m[1] = detail::neg(sz);
        return (mx * my) * mz;
    }

    static Matrix4 rotationBetween(const Vector3<T> &from, const Vector3<T> &to)
    {
        return fromMatrix3(Matrix3<T>::rotationBetween(from, to));
    }
    static Matrix4 rotationBetween(const Vector4<T> &from, const Vector4<T> &to)
    {
        return rotationBetween(from.dehomogenized(), to.dehomogenized());
    }

    // Perspective projection, fovy in degrees; the identity for zNear == zFar,
    // aspect == 0 or a zero sine of the half angle.
    static Matrix4 makePerspective(T fovy, T aspect, T zNear, T zFar)
    {
        using namespace detail;
        Matrix4 r;
        // Equal planes or a zero aspect would become zero divisors below, so they are sorted out
        // first.
        if (zNear == zFar || aspect == 0)
            return r;
        const T a = fromReal<T>(static_cast<double>(fovy) * 0.5 * kPi / 180.0);
        const T s = fromReal<T>(std::sin(static_cast<double>(a)));
        if (s == 0)
            return r;
        // f is the cotangent of half the field of view: fovy = 90 gives a half angle of 45 degrees
        // and f = 1.
        const T f = div(fromReal<T>(std::cos(static_cast<double>(a))), s);
        const T depth = sub(zFar, zNear);
        r.m[0] = div(f, aspect);
        r.m[5] = f;
        // Together with m[14] this sends z = -zNear to -1 and z = -zFar to 1 after division by w.
        // For zNear = 1 and zFar = 3, m[10] is -2 and m[14] is -3: z = -1 gives 2 - 3 = -1 with w
        // = 1, and z = -3 gives 6 - 3 = 3 with w = 3.
        r.m[10] = div(neg(add(zNear, zFar)), depth);
        r.m[14] = div(neg(mul(mul(static_cast<T>(2), zNear), zFar)), depth);
        // Makes the resulting w equal to -z, which needs the identity's 1 in m[15] cleared as
        // well.
        r.m[11] = -1;
        r.m[15] = 0;
        return r;
    }

    // Transpose of makePerspective's matrix, without its tests.
    static Matrix4 makePerspectiveTransposed(T fovy, T aspect, T zNear, T zFar)
    {
        using namespace detail;
        Matrix4 r;
        const T t = fromReal<T>(std::tan(static_cast<double>(fromReal<T>(static_cast<double>(fovy) * 0.5 * kPi / 180.0))));
        const T f = div(static_cast<T>(1), t);
        // The difference is taken the other way round than in makePerspective, which is why the
        // two numerators over it carry no minus sign.
        const T depth = sub(zNear, zFar);
        r.m[0] = div(f, aspect);
        r.m[5] = f;
        r.m[10] = div(add(zNear, zFar), depth);
        // m[11] and m[14] trade roles compared with makePerspective, so this matrix fits
        // rowVectorProduct rather than a product with a column.
        r.m[11] = div(mul(mul(static_cast<T>(2), zNear), zFar), depth);
        r.m[14] = -1;
        r.m[15] = 0;
        return r;
    }

    static Matrix4 makeFrustum(T left, T right, T bottom, T top, T zNear, T zFar)
    {
        using namespace detail;
        // Opposite planes must differ, since their distances are divisors here.
        const T a = div(static_cast<T>(1), sub(right, left));
        const T b = div(static_cast<T>(1), sub(top, bottom));
        const T c = div(static_cast<T>(1), sub(zFar, zNear));
        const T twoNear = mul(static_cast<T>(2), zNear);
        Matrix4 r;
        r.m[0] = mul(twoNear, a);
        r.m[5] = mul(twoNear, b);
        // The two terms in column 2 shift an off-centre window; they vanish when left = -right and
        // bottom = -top.
        r.m[8] = mul(add(right, left), a);
        r.m[9] = mul(add(top, bottom), b);
        r.m[10] = mul(neg(add(zNear, zFar)), c);
        r.m[11] = -1;
        r.m[14] = mul(mul(neg(twoNear), zFar), c);
        r.m[15] = 0;
        return r;
    }

    static Matrix4 makeOrtho(T left, T right, T bottom, T top, T zNear, T zFar)
    {
        using namespace detail;
        const T a = div(static_cast<T>(1), sub(right, left));
        const T b = div(static_cast<T>(1), sub(top, bottom));
        const T c = div(static_cast<T>(1), sub(zFar, zNear));
        Matrix4 r;
        // For left = 0 and right = 10, a is 0.1, m[0] is 0.2 and m[12] is -1, so x = 0 maps to -1
        // and x = 10 to 1.
        r.m[0] = mul(static_cast<T>(2), a);
        r.m[5] = mul(static_cast<T>(2), b);
        // The minus sign makes the view run along negative z: z = -zNear maps to -1 and z = -zFar
        // to 1.
        r.m[10] = mul(static_cast<T>(-2), c);
        r.m[12] = mul(neg(add(right, left)), a);
        r.m[13] = mul(neg(add(top, bottom)), b);
        r.m[14] = mul(neg(add(zFar, zNear)), c);
        return r;
    }

    static Matrix4 makeLookAt(const Vector3<T> &eye, const Vector3<T> &center, const Vector3<T> &up)
    {
        // eye and center must differ and up must not be parallel to the line between them,
        // otherwise one of the lengths used as divisors is zero.
        Vector3<T> f = center - eye;
        f = f / f.length();
        Vector3<T> s = Vector3<T>::cross(f, up);
        s = s / s.length();
        // s and f are perpendicular unit vectors, so u has length 1 without normalising.
        const Vector3<T> u = Vector3<T>::cross(s, f);
        Matrix4 rot;
        // With s, u and -f as rows, rot carries these directions onto the x, y and z axes, and the
        // view direction ends up along negative z.
        rot.m[0] = s.x; rot.m[4] = s.y; rot.m[8] = s.z;
        rot.m[1] = u.x; rot.m[5] = u.y; rot.m[9] = u.z;
        rot.m[2] = detail::neg(f.x); rot.m[6] = detail::neg(f.y); rot.m[10] = detail::neg(f.z);
        Matrix4 move;
        move.m[12] = detail::neg(eye.x);
        move.m[13] = detail::neg(eye.y);
        move.m[14] = detail::neg(eye.z);
        // move acts first and brings the eye to the origin; in the other order the eye would not
        // land there in general.
        return rot * move;
    }

    // Moves the plane through point with the given normal onto the plane
    // through the origin whose normal is target.
    static Matrix4 alignPlane(const Vector3<T> &normal, const Vector3<T> &point, const Vector3<T> &target)
    {
        using namespace detail;
        if (nearlyEqual(normal.x, target.x) && nearlyEqual(normal.y, target.y) && nearlyEqual(normal.z, target.z))
            return Matrix4();
        const Matrix4 rot = rotationBetween(normal, target);
        // For a unit normal, d is the signed distance of the plane from the origin.
        const T d = Vector3<T>::dot(point, normal);
        Matrix4 mm;
        if (!(d == 0)) {
            // Once rot has turned the plane, it lies at distance d along target, so a shift by -d
            // * target brings it to the origin. The shift must be the left factor to act after the
            // rotation.
            Matrix4 move;
            move.m[12] = neg(mul(d, target.x));
            move.m[13] = neg(mul(d, target.y));
            move.m[14] = neg(mul(d, target.z));
            mm = move * rot;
        }
        const Matrix4 inv = mm.inverse();
        const Vector3<T> p = (mm * Vector4<T>(point.x, point.y, point.z, 1)).dehomogenized();
        // q is the point that mm sends to the origin. h measures point to q before the mapping and
        // g the same stretch after it; a motion without scaling leaves the two equal up to
        // rounding, and otherwise h / g restores the length.
        const Vector3<T> q = (inv * Vector4<T>(0, 0, 0, 1)).dehomogenized();
        const Vector3<T> o = Vector4<T>(0, 0, 0, 1).dehomogenized();
        const T g = (p - o).length();
        const T h = (point - q).length();
        if (h == g)
            return mm;
        Matrix4 scale;
        const T k = div(h, g);
        scale.m[0] = k;
        scale.m[5] = k;
        scale.m[10] = k;
        return scale * mm;
    }
    // The order of the three points decides which way the normal faces, as in Vector3::normal.
    static Matrix4 alignPlane(const Vector3<T> &p1, const Vector3<T> &p2, const Vector3<T> &p3,
                              const Vector3<T> &target)
    {
        return alignPlane(Vector3<T>::normal(p1, p2, p3), p1, target);
    }

    Matrix4 operator+(const Matrix4 &b) const { return elementwise(b, detail::add<T>); }
    Matrix4 operator-(const Matrix4 &b) const { return elementwise(b, detail::sub<T>); }
    // The scalar forms reach all sixteen elements, m[15] included, so adding s is not a
    // translation and multiplying by s also scales w.
    Matrix4 operator+(T s) const { return scalarwise(s, detail::add<T>); }
    Matrix4 operator-(T s) const { return scalarwise(s, detail::sub<T>); }
    Matrix4 operator*(T s) const { return scalarwise(s, detail::mul<T>); }
    Matrix4 operator/(T s) const { return scalarwise(s, detail::div<T>); }

    Matrix4 operator*(const Matrix4 &b) const
    {
        // The result is built apart from both operands, so a * a and a = a * b read unchanged
        // elements.
        Matrix4 work;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                T sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum = detail::add(sum, detail::mul(m[4 * k + row], b.m[4 * col + k]));
                work.m[4 * col + row] = sum;
            }
        return work;
    }

    // v as a column; no division by w.
    Vector4<T> operator*(const Vector4<T> &v) const
    {
        Vector4<T> r;
        for (int row = 0; row < 4; ++row) {
            T sum = 0;
            for (int c = 0; c < 4; ++c)
                sum = detail::add(sum, detail::mul(m[4 * c + row], v[c]));
            r[row] = sum;
        }
        return r;
    }

    // Upper-left 3x3 block times v; translation and bottom row unused.
    Vector3<T> operator*(const Vector3<T> &v) const
    {
        using namespace detail;
        // A direction is therefore turned and scaled but never moved.
        Vector3<T> r;
        for (int row = 0; row < 3; ++row)
            r[row] = add(add(mul(m[row], v.x), mul(m[4 + row], v.y)), mul(m[8 + row], v.z));
        return r;
    }

    // Elements are compared with detail::nearlyEqual, not for identical values.
    bool operator==(const Matrix4 &b) const
    {
        for (int k = 0; k < 16; ++k)
            if (!detail::nearlyEqual(m[k], b.m[k]))
                return false;
        return true;
    }
    bool operator!=(const Matrix4 &b) const { return !(*this == b); }

    std::string toString() const
    {
        std::ostringstream os = detail::makeOutStream();
        // Each element is followed by a tab, so a row ends in tab, bar, newline. fromString relies
        // on this frame.
        for (int row = 0; row < 4; ++row) {
            os << "|\t";
            for (int col = 0; col < 4; ++col)
                os << detail::printable(m[4 * col + row]) << "\t";
            os << "|\n";
        }
        return os.str();
    }

    // Reads the text form of toString: values fill the matrix row by row.
    // Elements without a value keep the identity's; values after the
    // sixteenth are ignored.
    static Matrix4 fromString(std::string text)
    {
        Matrix4 r;
        int count = 0;
        std::istringstream lines(text);
        std::string line;
        while (count < 16 && std::getline(lines, line)) {
            // getline splits at the newline only, so text with CRLF line ends still carries the
            // carriage return here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The frame comes off in three steps: through the first bar, through the first tab,
            // then from the last tab or bar onward. The leading tab is required, because the
            // second step would otherwise remove the first value of the line. The tab left after
            // the last value yields no extra piece.
            std::size_t pos = line.find('|');
            if (pos != std::string::npos)
                line.erase(0, pos + 1);
            pos = line.find('\t');
            if (pos != std::string::npos)
                line.erase(0, pos + 1);
            pos = line.find_last_of("\t|");
            if (pos != std::string::npos)
                line.erase(pos);
            std::istringstream pieces(line);
            std::string piece;
            while (count < 16 && std::getline(pieces, piece, '\t')) {
                // count runs in reading order, so count / 4 is the row and count % 4 the column:
                // the seventh value, count = 6, goes to m[4 * 2 + 1] = m[9].
                r.m[4 * (count % 4) + count / 4] = parseElement<T>(piece);
                ++count;
            }
        }
        return r;
    }

private:
    static T radians(T degrees) { return detail::fromReal<T>(static_cast<double>(degrees) * kPi / 180.0); }
    // The detour through float applies to T = double too, so such matrices get sines and cosines
    // of single precision only.
    static T singleRounded(double v) { return detail::fromReal<T>(static_cast<float>(v)); }

    // Signed cofactor of element (row, col): the 3x3 minor without that row
    // and column, with the checkerboard sign.
    T cofactor(int row, int col) const
    {
        using namespace detail;
        // rs and cs list the rows and columns that remain: row = 1 gives 0, 2, 3. Both arguments
        // must lie in 0 to 3, or four indices would be stored in arrays of three.
        int rs[3], cs[3];
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != row)
                rs[n++] = i;
        for (int i = 0, n = 0; i < 4; ++i)
            if (i != col)
                cs[n++] = i;
        auto e = [this, &rs, &cs](int r, int c) { return m[4 * cs[c] + rs[r]]; };
        // Rule of Sarrus: the three falling diagonals minus the three rising ones.
        const T minor = sub(add(add(mul(mul(e(0, 0), e(1, 1)), e(2, 2)), mul(mul(e(0, 1), e(1, 2)), e(2, 0))),
                                mul(mul(e(0, 2), e(1, 0)), e(2, 1))),
                            add(add(mul(mul(e(0, 2), e(1, 1)), e(2, 0)), mul(mul(e(0, 0), e(1, 2)), e(2, 1))),
                                mul(mul(e(0, 1), e(1, 0)), e(2, 2))));
        return ((row + col) % 2 == 0) ? minor : neg(minor);
    }

    // op receives this matrix's element first, which matters for subtraction.
    template <typename Op>
    Matrix4 elementwise(const Matrix4 &b, Op op) const
    {
        Matrix4 r;
        for (int k = 0; k < 16; ++k)
            r.m[k] = op(m[k], b.m[k]);
        return r;
    }

    template <typename Op>
    Matrix4 scalarwise(T s, Op op) const
    {
        Matrix4 r;
        for (int k = 0; k < 16; ++k)
            r.m[k] = op(m[k], s);
        return r;
    }
};

typedef Matrix4<float> Matrix4f;
typedef Matrix4<double> Matrix4d;
typedef Matrix4<int> Matrix4i;

// Guards the assumption that a matrix can be read as sixteen consecutive values.
static_assert(sizeof(Matrix4<float>) == 16 * sizeof(float), "Matrix4 holds its elements only");

} // namespace vmath

#endif // VMATH_MATRIX4_H
