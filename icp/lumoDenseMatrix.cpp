/*
 * Builds, slices, combines and factorises dense matrices of doubles, with sizes fixed at run time.
 * The arithmetic operators return new matrices and throw lumoDenseMatrixError through fail when
 * the shapes do not fit. The two elimination routines, eliminate and decomposeLU, overwrite the
 * matrix they work on, so inverted and determinant hand them copies and turn their false return
 * into an exception or a zero. The singular value decomposition also works on a copy and fills its
 * three outputs only at the end. In the range methods an end index of -1 stands for the last row
 * or column. pseudoInverse stands apart: it works on Eigen float matrices and reports a refused
 * shape through its bool result.
 */
#include "icp/lumoDenseMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string sizeError(const char *what, int r1, int c1, int r2, int c2)
{
    std::ostringstream s;
    s << "ERROR: Trying to " << what << " matrices of size (" << r1 << "x" << c1 << ") and (" << r2 << "x" << c2
      << ")";
    return s.str();
}

std::string singleSizeError(const char *what, int r, int c)
{
    std::ostringstream s;
    s << "ERROR: Trying to " << what << " of size (" << r << "x" << c << ")";
    return s.str();
}

// Marked noreturn, so a branch that ends in this call needs no return value or fallback of its
// own.
[[noreturn]] void fail(const std::string &message)
{
    throw lumoDenseMatrixError(message);
}

// sqrt(a^2 + b^2) without overflow.
double pythag(double a, double b)
{
    const double absa = std::fabs(a), absb = std::fabs(b);
    // Dividing by the larger magnitude keeps q at or below 1, so its square cannot overflow. For 3
    // and 4, q is 0.75, the root of 1.5625 is 1.25, and 4 * 1.25 gives 5.
    if (absa > absb) {
        const double q = absb / absa;
        return absa * std::sqrt(1.0 + q * q);
    }
    // Reached with absb the larger or equal one, so a zero here means that both are zero;
    // returning now avoids 0 / 0.
    if (absb == 0.0)
        return 0.0;
    const double q = absa / absb;
    return absb * std::sqrt(1.0 + q * q);
}

// Magnitude of a with the sign of b. A zero b counts as positive, so the result is nonzero
// whenever a is, which the shift computation in the decomposition divides by.
double withSignOf(double a, double b)
{
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

} // namespace

lumoDenseMatrix::lumoDenseMatrix(int rows, int cols)
{
    allocate(rows, cols);
}

// values must hold at least rows * cols doubles; they are taken over in storage order.
lumoDenseMatrix::lumoDenseMatrix(int rows, int cols, const double *values)
{
    allocate(rows, cols);
    std::copy(values, values + m_values.size(), m_values.begin());
}

// Negative sizes are taken by magnitude, and every element starts at zero. The factors are widened
// to size_t before they are multiplied, so the element count does not overflow an int.
void lumoDenseMatrix::allocate(int rows, int cols)
{
    m_rows = std::abs(rows);
    m_cols = std::abs(cols);
    m_values.assign(size_t(m_rows) * size_t(m_cols), 0.0);
}

// Writes the inclusive block row by row, without gaps. The range must lie inside the matrix and
// out must have room for (i2 - i1 + 1) * (j2 - j1 + 1) doubles, as neither is checked here.
void lumoDenseMatrix::copyToArray(double *out, int i1, int j1, int i2, int j2) const
{
    if (i2 == -1)
        i2 = m_rows - 1;
    if (j2 == -1)
        j2 = m_cols - 1;
    for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j)
            *out++ = (*this)(i, j);
}

void lumoDenseMatrix::setSubmatrix(const lumoDenseMatrix &M, int i1, int j1)
{
    // The whole block has to fit before anything is written, so a refused call leaves this matrix
    // unchanged.
    if (i1 < 0 || j1 < 0 || i1 + M.m_rows > m_rows || j1 + M.m_cols > m_cols) {
        std::ostringstream s;
        s << "ERROR: Cannot set submatrix [" << i1 << ".." << i1 + M.m_rows - 1 << "] x [" << j1 << ".."
          << j1 + M.m_cols - 1 << "]"
          << " of a (" << m_rows << "x" << m_cols << ") matrix.";
        fail(s.str());
    }
    for (int i = 0; i < M.m_rows; ++i)
        for (int j = 0; j < M.m_cols; ++j)
            (*this)(i1 + i, j1 + j) = M(i, j);
}

lumoDenseMatrix lumoDenseMatrix::getSubmatrix(const lumoDenseMatrix &M, int i1, int j1, int i2, int j2)
{
    if (i2 == -1)
        i2 = M.m_rows - 1;
    if (j2 == -1)
        j2 = M.m_cols - 1;
    // A reversed range is refused too, so this method cannot deliver an empty block. An empty M
    // also ends here, because its -1 resolves to -1 again; callers that may have nothing to cut
    // must test for that first.
    if (i1 < 0 || i2 >= M.m_rows || j1 < 0 || j2 >= M.m_cols || i2 < i1 || j2 < j1) {
        std::ostringstream s;
        s << "ERROR: Cannot get submatrix [" << i1 << ".." << i2 << "] x [" << j1 << ".." << j2 << "]"
          << " of a (" << M.m_rows << "x" << M.m_cols << ") matrix.";
        fail(s.str());
    }
    lumoDenseMatrix r(i2 - i1 + 1, j2 - j1 + 1);
    for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j)
            r(i - i1, j - j1) = M(i, j);
    return r;
}

void lumoDenseMatrix::setVal(double s, int i1, int j1, int i2, int j2)
{
    if (i2 == -1)
        i2 = m_rows - 1;
    if (j2 == -1)
        j2 = m_cols - 1;
    // Has to come before the order check: with no rows, -1 resolves to -1 again, which lies below
    // a start of 0 and would be reported as a reversed range. This is what lets setAllZero accept
    // an empty matrix.
    if (isEmpty())
        return;
    if (i2 < i1 || j2 < j1)
        fail("ERROR in setVal: Indices must be ordered (i1<=i2, j1<=j2).");
    if (i1 < 0 || j1 < 0 || i2 >= m_rows || j2 >= m_cols)
        fail("ERROR in setVal: Indices out of range.");
    for (int i = i1; i <= i2; ++i)
        for (int j = j1; j <= j2; ++j)
            (*this)(i, j) = s;
}

// Unlike setVal, a range that reaches past the diagonal is clipped rather than refused, and
// elements off the diagonal keep their values. On a 3 x 5 matrix, -1 resolves to index 2.
void lumoDenseMatrix::setDiagonal(double s, int i1, int i2)
{
    if (i2 == -1)
        i2 = std::min(m_rows, m_cols) - 1;
    i1 = std::max(i1, 0);
    i2 = std::min(i2, std::min(m_rows, m_cols) - 1);
    for (int i = i1; i <= i2; ++i)
        (*this)(i, i) = s;
}

void lumoDenseMatrix::setAllZero()
{
    setVal(0, 0, 0, -1, -1);
}

void lumoDenseMatrix::setToIdentity()
{
    std::fill(m_values.begin(), m_values.end(), 0.0);
    for (int i = 0; i < std::min(m_rows, m_cols); ++i)
        (*this)(i, i) = 1.0;
}

lumoDenseMatrix lumoDenseMatrix::identity(int n)
{
    lumoDenseMatrix r(n, n);
    r.setToIdentity();
    return r;
}

lumoDenseMatrix lumoDenseMatrix::ones(int rows, int cols)
{
    lumoDenseMatrix r(rows, cols);
    std::fill(r.m_values.begin(), r.m_values.end(), 1.0);
    return r;
}

// Keeps the elements in storage order and changes only the shape, so the element counts must
// agree: 2 x 6 can become 3 x 4 but not 3 x 5. Negative sizes count by magnitude, as in allocate.
lumoDenseMatrix lumoDenseMatrix::reshape(const lumoDenseMatrix &M, int rows, int cols)
{
    if (long(std::abs(rows)) * std::abs(cols) != long(M.m_values.size())) {
        std::ostringstream s;
        s << "ERROR: Trying to reshape a matrix of size (" << M.m_rows << "x" << M.m_cols << ") to size (" << rows
          << "x" << cols << ")";
        fail(s.str());
    }
    lumoDenseMatrix r(rows, cols);
    r.m_values = M.m_values;
    return r;
}

lumoDenseMatrix lumoDenseMatrix::rotationAboutX(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double v[9] = { 1, 0, 0, 0, c, -s, 0, s, c };
    return lumoDenseMatrix(3, 3, v);
}

lumoDenseMatrix lumoDenseMatrix::rotationAboutY(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double v[9] = { c, 0, s, 0, 1, 0, -s, 0, c };
    return lumoDenseMatrix(3, 3, v);
}

lumoDenseMatrix lumoDenseMatrix::rotationAboutZ(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double v[9] = { c, -s, 0, s, c, 0, 0, 0, 1 };
    return lumoDenseMatrix(3, 3, v);
}

// Right-handed product a x b of two columns: (1,0,0) and (0,1,0) give (0,0,1). Row vectors are
// refused.
lumoDenseMatrix lumoDenseMatrix::crossProduct(const lumoDenseMatrix &a, const lumoDenseMatrix &b)
{
    if (a.m_rows != 3 || a.m_cols != 1 || b.m_rows != 3 || b.m_cols != 1)
        fail("ERROR: Cross product vectors must be of size (3x1)");
    const double v[3] = { a(1, 0) * b(2, 0) - a(2, 0) * b(1, 0), a(2, 0) * b(0, 0) - a(0, 0) * b(2, 0),
                          a(0, 0) * b(1, 0) - a(1, 0) * b(0, 0) };
    return lumoDenseMatrix(3, 1, v);
}

lumoDenseMatrix lumoDenseMatrix::diagonalFromVector(const lumoDenseMatrix &v)
{
    int n = 0;
    // Either orientation works, since a single row and a single column both lie in storage in
    // index order. A 1 x 1 matrix matches neither case and is refused.
    if (v.m_rows == 1 && v.m_cols >= 2)
        n = v.m_cols;
    else if (v.m_cols == 1 && v.m_rows >= 2)
        n = v.m_rows;
    else
        fail(singleSizeError("create diagonal matrix from vector", v.m_rows, v.m_cols));
    lumoDenseMatrix r(n, n);
    for (int i = 0; i < n; ++i)
        r(i, i) = v.m_values[size_t(i)];
    return r;
}

// Column k of the result is column columns[k] of M, so the list sets the order and may repeat a
// column.
lumoDenseMatrix lumoDenseMatrix::selectColumns(const lumoDenseMatrix &M, const std::vector<int> &columns)
{
    lumoDenseMatrix r(M.m_rows, int(columns.size()));
    for (size_t k = 0; k < columns.size(); ++k) {
        const int c = columns[k];
        // An index outside M is not an error: its place in the result is kept and stays zero, so
        // later columns do not shift.
        if (c < 0 || c >= M.m_cols)
            continue;
        for (int i = 0; i < M.m_rows; ++i)
            r(i, int(k)) = M(i, c);
    }
    return r;
}

lumoDenseMatrix lumoDenseMatrix::inverted(const lumoDenseMatrix &M)
{
    if (M.m_rows != M.m_cols || M.m_rows == 0)
        fail(singleSizeError("invert matrix", M.m_rows, M.m_cols));
    lumoDenseMatrix A = M;
    lumoDenseMatrix B = identity(M.m_rows);
    // eliminate turns A into its own inverse while solving for B. The identity is there because
    // eliminate needs a right-hand side. The limit of 1e-20 applies to the pivot itself, not
    // relative to the matrix, so uniformly tiny entries also count as singular.
    if (!B.eliminate(A, 1e-20))
        fail("ERROR: Trying to invert a singular matrix");
    return A;
}

// The assignment happens only after the inverse exists, so a singular or non-square matrix throws
// and keeps its values.
void lumoDenseMatrix::invert()
{
    *this = inverted(*this);
}

lumoDenseMatrix lumoDenseMatrix::operator+(const lumoDenseMatrix &B) const
{
    if (m_rows != B.m_rows || m_cols != B.m_cols)
        fail(sizeError("add", m_rows, m_cols, B.m_rows, B.m_cols));
    lumoDenseMatrix r = *this;
    for (size_t k = 0; k < m_values.size(); ++k)
        r.m_values[k] += B.m_values[k];
    return r;
}

lumoDenseMatrix lumoDenseMatrix::operator-(const lumoDenseMatrix &B) const
{
    if (m_rows != B.m_rows || m_cols != B.m_cols)
        fail(sizeError("subtract", m_rows, m_cols, B.m_rows, B.m_cols));
    lumoDenseMatrix r = *this;
    for (size_t k = 0; k < m_values.size(); ++k)
        r.m_values[k] -= B.m_values[k];
    return r;
}

lumoDenseMatrix lumoDenseMatrix::operator*(const lumoDenseMatrix &B) const
{
    if (m_cols != B.m_rows)
        fail(sizeError("multiply", m_rows, m_cols, B.m_rows, B.m_cols));
    lumoDenseMatrix r(m_rows, B.m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < B.m_cols; ++j) {
            // With an inner dimension of zero the sum has no terms, and the result is a zero
            // matrix of the outer size.
            double s = 0;
            for (int k = 0; k < m_cols; ++k)
                s += (*this)(i, k) * B(k, j);
            r(i, j) = s;
        }
    return r;
}

lumoDenseMatrix lumoDenseMatrix::operator*(double s) const
{
    lumoDenseMatrix r = *this;
    for (double &v : r.m_values)
        v *= s;
    return r;
}

lumoDenseMatrix operator*(double s, const lumoDenseMatrix &A)
{
    return A * s;
}

lumoDenseMatrix lumoDenseMatrix::operator/(double s) const
{
    // The limit is on the magnitude, so a nonzero divisor smaller than 1e-20 is refused as well.
    if (std::fabs(s) < 1e-20)
        fail("ERROR: Trying to divide by zero!");
    lumoDenseMatrix r = *this;
    for (double &v : r.m_values)
        v /= s;
    return r;
}

lumoDenseMatrix lumoDenseMatrix::operator-() const
{
    lumoDenseMatrix r = *this;
    for (double &v : r.m_values)
        v = -v;
    return r;
}

// Divides element by element; this is not a multiplication by an inverse. B may have the same
// shape, be one column that divides each column of this matrix, or be one row that divides each
// row. With a 4 x 3 matrix, a 4 x 1 B divides row i by B(i, 0), and a 1 x 3 B divides column j by
// B(0, j).
lumoDenseMatrix lumoDenseMatrix::operator/(const lumoDenseMatrix &B) const
{
    lumoDenseMatrix r(m_rows, m_cols);
    // A zero divisor yields 0 instead of infinity or NaN.
    auto divide = [](double a, double b) { return b == 0.0 ? 0.0 : a / b; };
    if (B.m_rows == m_rows && B.m_cols == m_cols) {
        for (size_t k = 0; k < m_values.size(); ++k)
            r.m_values[k] = divide(m_values[k], B.m_values[k]);
    } else if (B.m_cols == 1 && B.m_rows == m_rows) {
        for (int i = 0; i < m_rows; ++i)
            for (int j = 0; j < m_cols; ++j)
                r(i, j) = divide((*this)(i, j), B(i, 0));
    } else if (B.m_rows == 1 && B.m_cols == m_cols) {
        for (int i = 0; i < m_rows; ++i)
            for (int j = 0; j < m_cols; ++j)
                r(i, j) = divide((*this)(i, j), B(0, j));
    } else {
        fail(sizeError("divide", m_rows, m_cols, B.m_rows, B.m_cols));
    }
    return r;
}

lumoDenseMatrix lumoDenseMatrix::transposed() const
{
    lumoDenseMatrix r(m_cols, m_rows);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r(j, i) = (*this)(i, j);
    return r;
}

double lumoDenseMatrix::frobeniusNorm() const
{
    double s = 0;
    for (double v : m_values)
        s += v * v;
    return std::sqrt(s);
}

double lumoDenseMatrix::meanValue() const
{
    // The mean of no elements is given as 0, which avoids dividing by a zero count.
    if (m_values.empty())
        return 0;
    double s = 0;
    for (double v : m_values)
        s += v;
    return s / double(m_values.size());
}

// Gauss-Jordan elimination with full pivoting. This matrix enters as the right-hand side B and
// leaves as the solution X of A * X = B, while A is replaced by its inverse. When a pivot is
// smaller than eps it returns false, and both matrices are then left half reduced and must not be
// used.
bool lumoDenseMatrix::eliminate(lumoDenseMatrix &A, double eps)
{
    lumoDenseMatrix &B = *this;
    const int n = A.m_rows;
    if (A.m_cols != n || B.m_rows != n || n <= 0 || B.m_cols <= 0) {
        std::ostringstream s;
        s << "ERROR: Trying to eliminate matrices of size (" << A.m_rows << "x" << A.m_cols << ") and (" << B.m_rows
          << "x" << B.m_cols << ")";
        fail(s.str());
    }
    const int m = B.m_cols;
    std::vector<int> pivotRow(static_cast<size_t>(n)), pivotCol(static_cast<size_t>(n)), pivoted(size_t(n), 0);
    for (int step = 0; step < n; ++step) {
        // Starting below zero lets even a zero element be picked, so each step has a pivot and the
        // test against eps decides about singularity.
        double largest = -1;
        int prow = 0, pcol = 0;
        for (int j = 0; j < n; ++j) {
            if (pivoted[size_t(j)])
                continue;
            for (int k = 0; k < n; ++k) {
                if (pivoted[size_t(k)])
                    continue;
                if (std::fabs(A(j, k)) >= largest) {
                    largest = std::fabs(A(j, k));
                    prow = j;
                    pcol = k;
                }
            }
        }
        // Marked by column, because the exchange below moves the pivot row to position pcol. That
        // one flag therefore covers both the used row and the used column.
        pivoted[size_t(pcol)] = 1;
        if (prow != pcol) {
            for (int l = 0; l < n; ++l)
                std::swap(A(prow, l), A(pcol, l));
            for (int l = 0; l < m; ++l)
                std::swap(B(prow, l), B(pcol, l));
        }
        // Recorded even when nothing moved, so the final pass can undo the exchanges step by step.
        pivotRow[size_t(step)] = prow;
        pivotCol[size_t(step)] = pcol;
        if (std::fabs(A(pcol, pcol)) < eps)
            return false;
        const double inverse = 1.0 / A(pcol, pcol);
        // Writing 1 before the scaling leaves 1 / pivot in this place. The inverse thus grows
        // inside A, in the column that elimination has just freed.
        A(pcol, pcol) = 1.0;
        for (int l = 0; l < n; ++l)
            A(pcol, l) *= inverse;
        for (int l = 0; l < m; ++l)
            B(pcol, l) *= inverse;
        for (int row = 0; row < n; ++row) {
            if (row == pcol)
                continue;
            // The factor is saved and its place cleared first, so the subtraction leaves this
            // row's entry of the inverse there instead of a plain zero.
            const double f = A(row, pcol);
            A(row, pcol) = 0.0;
            for (int l = 0; l < n; ++l)
                A(row, l) -= A(pcol, l) * f;
            for (int l = 0; l < m; ++l)
                B(row, l) -= B(pcol, l) * f;
        }
    }
    // Row exchanges in A appear as column exchanges in its inverse and must be undone last to
    // first. For A = (0 2; 4 0), the pivot 4 swaps the rows, the reduction leaves (0.25 0; 0 0.5),
    // and swapping the columns gives the inverse (0 0.25; 0.5 0). B needs no such pass.
    for (int step = n - 1; step >= 0; --step) {
        const int r = pivotRow[size_t(step)], c = pivotCol[size_t(step)];
        if (r != c)
            for (int k = 0; k < n; ++k)
                std::swap(A(k, r), A(k, c));
    }
    return true;
}

// Factorises in place: U lies on and above the diagonal, L below it with an implied diagonal of
// ones. permutation must have room for one int per row; entry j names the row exchanged with row j
// at step j. sign becomes -1 after an odd number of exchanges. A row of zeros returns false before
// any element is changed.
bool lumoDenseMatrix::decomposeLU(int *permutation, double &sign)
{
    const int n = m_rows;
    if (m_cols != n)
        fail(singleSizeError("LU decompose a matrix", m_rows, m_cols));
    lumoDenseMatrix &a = *this;
    std::vector<double> rowScale(static_cast<size_t>(n));
    sign = 1.0;
    for (int i = 0; i < n; ++i) {
        double big = 0;
        for (int j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a(i, j)));
        if (big == 0.0)
            return false;
        // Pivot candidates are weighed against the largest entry of their own row, so a row does
        // not win merely because all its numbers are large.
        rowScale[size_t(i)] = 1.0 / big;
    }
    for (int j = 0; j < n; ++j) {
        // Entries above the diagonal are finished first, since the rows from j down subtract
        // products that use them.
        for (int i = 0; i < j; ++i) {
            double s = a(i, j);
            for (int k = 0; k < i; ++k)
                s -= a(i, k) * a(k, j);
            a(i, j) = s;
        }
        double big = -1;
        int imax = j;
        for (int i = j; i < n; ++i) {
            double s = a(i, j);
            for (int k = 0; k < j; ++k)
                s -= a(i, k) * a(k, j);
            a(i, j) = s;
            const double scaled = rowScale[size_t(i)] * std::fabs(s);
            if (scaled >= big) {
                big = scaled;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; ++k)
                std::swap(a(imax, k), a(j, k));
            sign = -sign;
            // Only the scale of the row moved down is needed again; row j is finished and is not
            // weighed any more.
            rowScale[size_t(imax)] = rowScale[size_t(j)];
        }
        permutation[j] = imax;
        // A zero pivot leaves a singular factor; a tiny one keeps the
        // division finite and the determinant near zero.
        if (a(j, j) == 0.0)
            a(j, j) = 1e-300;
        // The last column has nothing below its diagonal to divide.
        if (j != n - 1) {
            const double inverse = 1.0 / a(j, j);
            for (int i = j + 1; i < n; ++i)
                a(i, j) *= inverse;
        }
    }
    return true;
}

double lumoDenseMatrix::determinant() const
{
    if (m_rows != m_cols)
        fail(singleSizeError("compute determinant of a matrix", m_rows, m_cols));
    lumoDenseMatrix lu = *this;
    std::vector<int> permutation(static_cast<size_t>(m_rows));
    double sign = 1;
    // A row of zeros makes the determinant exactly 0, with no factors to multiply.
    if (!lu.decomposeLU(permutation.data(), sign))
        return 0.0;
    // Each row exchange flips the sign of the determinant. For (0 2; 4 0), one exchange gives the
    // diagonal 4, 2 and the sign -1, so the result is -8. An empty matrix gives 1.
    double d = sign;
    for (int i = 0; i < m_rows; ++i)
        d *= lu(i, i);
    return d;
}

// Splits this m x n matrix into U * diag(W) * V^T, with V itself returned and not its transpose.
// The copy a is reduced to two diagonals, w and rv1, by reflections. These are then multiplied out
// into v and a, and rotations drive rv1 to zero while the same rotations are applied to the
// columns of a and v.
void lumoDenseMatrix::singularValueDecomposition(lumoDenseMatrix &U, lumoDenseMatrix &W, lumoDenseMatrix &V) const
{
    const int m = m_rows, n = m_cols;
    lumoDenseMatrix a = *this;
    lumoDenseMatrix v(n, n);
    std::vector<double> w(size_t(n), 0.0), rv1(size_t(n), 0.0);
    double g = 0, scale = 0, anorm = 0;
    int l = 0;

    // Householder reduction to bidiagonal form.
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        // Stores the off-diagonal value that the row reflection of the previous pass left in scale
        // and g. In the first pass both are zero, so rv1[0] is 0, which the search for a split
        // relies on.
        rv1[size_t(i)] = scale * g;
        g = 0;
        double s = 0;
        scale = 0;
        if (i < m) {
            // Dividing by the sum of magnitudes keeps the squares in range; a sum of zero means
            // there is nothing to reflect.
            for (int k = i; k < m; ++k)
                scale += std::fabs(a(k, i));
            if (scale != 0.0) {
                for (int k = i; k < m; ++k) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                const double f = a(i, i);
                // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits,
                // and h cannot vanish.
                g = -withSignOf(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, i) = f - g;
                for (int j = l; j < n; ++j) {
                    double sum = 0;
                    for (int k = i; k < m; ++k)
                        sum += a(k, i) * a(k, j);
                    const double factor = sum / h;
                    for (int k = i; k < m; ++k)
                        a(k, j) += factor * a(k, i);
                }
                for (int k = i; k < m; ++k)
                    a(k, i) *= scale;
            }
        }
        // The diagonal value may be negative at this stage. A column (3, 4) has scale 7 and g =
        // -5/7, which stores -5; the sign is turned once the value has converged.
        w[size_t(i)] = scale * g;
        g = 0;
        s = 0;
        scale = 0;
        if (i < m && i != n - 1) {
            // The same reflection for the row, starting one place right of the diagonal so that
            // the zeros just made in the column survive.
            for (int k = l; k < n; ++k)
                scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                const double f = a(i, l);
                g = -withSignOf(std::sqrt(s), f);
                const double h = f * g - s;
                a(i, l) = f - g;
                for (int k = l; k < n; ++k)
                    rv1[size_t(k)] = a(i, k) / h;
                for (int j = l; j < m; ++j) {
                    double sum = 0;
                    for (int k = l; k < n; ++k)
                        sum += a(j, k) * a(i, k);
                    for (int k = l; k < n; ++k)
                        a(j, k) += sum * rv1[size_t(k)];
                }
                for (int k = l; k < n; ++k)
                    a(i, k) *= scale;
            }
        }
        // The largest sum of a diagonal value and its neighbour sets the magnitude against which
        // later values count as negligible.
        anorm = std::max(anorm, std::fabs(w[size_t(i)]) + std::fabs(rv1[size_t(i)]));
    }

    // Right-hand transformations into V.
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            // g and l still come from the pass before: g is rv1[i + 1] and l is i + 1, the values
            // that belong to the row reflection of row i. The order of the assignments at the end
            // of the loop matters for this.
            if (g != 0.0) {
                for (int j = l; j < n; ++j)
                    v(j, i) = (a(i, j) / a(i, l)) / g;
                for (int j = l; j < n; ++j) {
                    double sum = 0;
                    for (int k = l; k < n; ++k)
                        sum += a(i, k) * v(k, j);
                    for (int k = l; k < n; ++k)
                        v(k, j) += sum * v(k, i);
                }
            }
            for (int j = l; j < n; ++j) {
                v(i, j) = 0;
                v(j, i) = 0;
            }
        }
        v(i, i) = 1;
        g = rv1[size_t(i)];
        l = i;
    }

    // Left-hand transformations into the copy.
    for (int i = std::min(m, n) - 1; i >= 0; --i) {
        l = i + 1;
        g = w[size_t(i)];
        for (int j = l; j < n; ++j)
            a(i, j) = 0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                double sum = 0;
                for (int k = l; k < m; ++k)
                    sum += a(k, i) * a(k, j);
                const double f = (sum / a(i, i)) * g;
                for (int k = i; k < m; ++k)
                    a(k, j) += f * a(k, i);
            }
            for (int j = i; j < m; ++j)
                a(j, i) *= g;
        } else {
            // With a zero diagonal value there is no reflection to apply; together with the 1
            // added below, the column becomes a unit vector.
            for (int j = i; j < m; ++j)
                a(j, i) = 0;
        }
        a(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form by implicit-shift QR sweeps.
    for (int k = n - 1; k >= 0; --k) {
        // Each pass either finds the value at k converged or makes one sweep over the block l..k,
        // which shrinks rv1[k].
        for (int its = 1; its <= 30; ++its) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                nm = l - 1;
                // Adding to anorm and comparing tests whether a value is lost in rounding at the
                // scale of the matrix. The test for l == 0 comes first and keeps nm = -1 from
                // being used as an index below.
                if (l == 0 || std::fabs(rv1[size_t(l)]) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[size_t(nm)]) + anorm == anorm)
                    break;
            }
            // Here w[l - 1] is negligible but rv1[l] is not. Rotations of column l - 1 with
            // columns l to k move rv1[l] out of the block, so that it splits there.
            if (cancel) {
                double c = 0, s = 1;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[size_t(i)];
                    rv1[size_t(i)] = c * rv1[size_t(i)];
                    if (std::fabs(f) + anorm == anorm)
                        break;
                    g = w[size_t(i)];
                    double h = pythag(f, g);
                    w[size_t(i)] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        const double y = a(j, nm), z = a(j, i);
                        a(j, nm) = y * c + z * s;
                        a(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[size_t(k)];
            if (l == k) {
                // Singular values are to be non-negative, so the sign moves into the column of V
                // and the product stays the same.
                if (z < 0.0) {
                    w[size_t(k)] = -z;
                    for (int j = 0; j < n; ++j)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            // A value that has not settled is only reported on the error stream; nothing is
            // thrown, and the work goes on after this last sweep.
            if (its == 30)
                std::cerr << "ERROR in SVD: No convergence in 30 iterations" << std::endl;
            double x = w[size_t(l)];
            nm = k - 1;
            double y = w[size_t(nm)];
            g = rv1[size_t(nm)];
            double h = rv1[size_t(k)];
            // Derives the shift from the lower end of the block; a shift close to an eigenvalue
            // there makes rv1[k] shrink quickly. The differences of squares are written as
            // products to limit overflow and cancellation.
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = pythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSignOf(g, f))) - h)) / x;
            double c = 1, s = 1;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[size_t(i)];
                y = w[size_t(i)];
                h = s * g;
                g = c * g;
                z = pythag(f, h);
                rv1[size_t(j)] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                // This rotation acts from the right and so belongs to V; the one after the next
                // pythag acts from the left and is applied to the columns of a.
                for (int jj = 0; jj < n; ++jj) {
                    const double vx = v(jj, j), vz = v(jj, i);
                    v(jj, j) = vx * c + vz * s;
                    v(jj, i) = vz * c - vx * s;
                }
                z = pythag(f, h);
                w[size_t(j)] = z;
                // With z at zero any rotation would do, so the previous c and s are kept instead
                // of dividing by zero.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    const double ay = a(jj, j), az = a(jj, i);
                    a(jj, j) = ay * c + az * s;
                    a(jj, i) = az * c - ay * s;
                }
            }
            rv1[size_t(l)] = 0.0;
            rv1[size_t(k)] = f;
            w[size_t(k)] = x;
        }
    }

    // Decreasing order by a Shell sort, columns moving with their values.
    int inc = 1;
    // Grows the step through 4, 13, 40 until it exceeds n; the sort then divides it back down to
    // 1. For n = 5 the passes use steps 4 and 1.
    do {
        inc = inc * 3 + 1;
    } while (inc <= n);
    std::vector<double> su(static_cast<size_t>(m)), sv(static_cast<size_t>(n));
    do {
        inc /= 3;
        for (int i = inc; i < n; ++i) {
            // The value and both its columns are set aside, because the shifting below overwrites
            // their places. Moving all three together keeps each singular value with its vectors.
            const double sw = w[size_t(i)];
            for (int k = 0; k < m; ++k)
                su[size_t(k)] = a(k, i);
            for (int k = 0; k < n; ++k)
                sv[size_t(k)] = v(k, i);
            int j = i;
            while (w[size_t(j - inc)] < sw) {
                w[size_t(j)] = w[size_t(j - inc)];
                for (int k = 0; k < m; ++k)
                    a(k, j) = a(k, j - inc);
                for (int k = 0; k < n; ++k)
                    v(k, j) = v(k, j - inc);
                j -= inc;
                if (j < inc)
                    break;
            }
            w[size_t(j)] = sw;
            for (int k = 0; k < m; ++k)
                a(k, j) = su[size_t(k)];
            for (int k = 0; k < n; ++k)
                v(k, j) = sv[size_t(k)];
        }
    } while (inc > 1);
    // Signs: the majority of each column pair's entries non-negative.
    for (int k = 0; k < n; ++k) {
        int negative = 0;
        for (int i = 0; i < m; ++i)
            if (a(i, k) < 0.0)
                ++negative;
        for (int j = 0; j < n; ++j)
            if (v(j, k) < 0.0)
                ++negative;
        // Flipping both columns of a pair leaves the product unchanged. The column (3, 4) arrives
        // here with U = (-0.6, -0.8) and V = -1: three negatives exceed (2 + 1) / 2 = 1, so it
        // becomes (0.6, 0.8) and 1, with W = 5.
        if (negative > (m + n) / 2) {
            for (int i = 0; i < m; ++i)
                a(i, k) = -a(i, k);
            for (int j = 0; j < n; ++j)
                v(j, k) = -v(j, k);
        }
    }

    const int p = std::min(m, n);
    W = lumoDenseMatrix(p, 1);
    for (int i = 0; i < p; ++i)
        W(i, 0) = w[size_t(i)];
    // U is always square. For a tall matrix the columns from p on stay zero and do not complete a
    // basis: a 4 x 3 input leaves the fourth column zero.
    U = lumoDenseMatrix(m, m);
    // getSubmatrix refuses an empty range, so a matrix without rows or columns must skip the copy.
    if (p > 0)
        U.setSubmatrix(getSubmatrix(a, 0, 0, m - 1, p - 1), 0, 0);
    V = v;
}

// Rows are separated by line breaks with none after the last, so the caller ends the line.
std::ostream &operator<<(std::ostream &os, const lumoDenseMatrix &m)
{
    if (m.rows() == 0 || m.cols() == 0)
        return os << "[empty matrix]";
    char buffer[64];
    for (int i = 0; i < m.rows(); ++i) {
        if (i > 0)
            os << '\n';
        for (int j = 0; j < m.cols(); ++j) {
            // snprintf limits the text to the buffer, so an extremely large value is cut short and
            // does not overrun it.
            std::snprintf(buffer, sizeof buffer, "%12.7f ", m(i, j));
            os << buffer;
        }
    }
    return os;
}

// Pseudo-inverse through the singular values, of size cols x rows. For a tall A, result * b is the
// least-squares solution of A * x = b, the shortest one if the columns are dependent. An A with
// fewer rows than columns returns false and leaves result untouched.
bool pseudoInverse(const Eigen::MatrixXf &A, Eigen::MatrixXf &result, double epsilon)
{
    if (A.rows() < A.cols())
        return false;
    // The thin factors have as many columns as there are singular values, which the product with
    // the diagonal below requires.
    Eigen::JacobiSVD<Eigen::MatrixXf> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXf &s = svd.singularValues();
    const double largest = s.size() > 0 ? double(s.cwiseAbs().maxCoeff()) : 0.0;
    // The cutoff grows with the larger dimension and the largest singular value. A 4 x 3 matrix
    // with largest value 10 and epsilon 1e-6 drops values up to 4e-5.
    const float tolerance = float(epsilon * double(std::max(A.rows(), A.cols())) * largest);
    Eigen::VectorXf inverse(s.size());
    // Dropped directions get 0 instead of a huge reciprocal that would amplify rounding noise. The
    // comparison is strict, so for an all-zero A the tolerance of 0 still drops every value and
    // the result is zero.
    for (Eigen::Index i = 0; i < s.size(); ++i)
        inverse(i) = std::fabs(s(i)) > tolerance ? 1.0f / s(i) : 0.0f;
    result = svd.matrixV() * inverse.asDiagonal() * svd.matrixU().transpose();
    return true;
}
