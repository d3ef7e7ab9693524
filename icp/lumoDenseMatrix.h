#ifndef LUMO_ICP_DENSE_MATRIX_H
#define LUMO_ICP_DENSE_MATRIX_H

// Small dense matrix of doubles, row-major, used by the calibration code for
// point sets (one point per row), rotations, translations and the singular
// value decomposition that yields a rigid motion. Size errors throw
// lumoDenseMatrixError carrying a message that begins with "ERROR".

#include <Eigen/Dense>

#include <iosfwd>
#include <stdexcept>
#include <vector>

class lumoDenseMatrixError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class lumoDenseMatrix {
public:
    lumoDenseMatrix() = default;
    // Zero matrix; negative counts are taken by their absolute value.
    lumoDenseMatrix(int rows, int cols);
    // Filled row by row from rows x cols values.
    lumoDenseMatrix(int rows, int cols, const double *values);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    bool isEmpty() const { return m_values.empty(); }

    double &operator()(int i, int j) { return m_values[size_t(i) * size_t(m_cols) + size_t(j)]; }
    double operator()(int i, int j) const { return m_values[size_t(i) * size_t(m_cols) + size_t(j)]; }

    // Element ranges: a last row or column of -1 means the matrix's last one.
    void copyToArray(double *out, int i1 = 0, int j1 = 0, int i2 = -1, int j2 = -1) const;
    void setSubmatrix(const lumoDenseMatrix &M, int i1, int j1);
    static lumoDenseMatrix getSubmatrix(const lumoDenseMatrix &M, int i1, int j1, int i2, int j2);
    void setVal(double s, int i1, int j1, int i2, int j2);
    void setDiagonal(double s, int i1 = 0, int i2 = -1);
    void setAllZero();
    void setToIdentity();

    static lumoDenseMatrix identity(int n);
    static lumoDenseMatrix ones(int rows, int cols);
    static lumoDenseMatrix reshape(const lumoDenseMatrix &M, int rows, int cols);
    static lumoDenseMatrix rotationAboutX(double angle);
    static lumoDenseMatrix rotationAboutY(double angle);
    static lumoDenseMatrix rotationAboutZ(double angle);
    static lumoDenseMatrix crossProduct(const lumoDenseMatrix &a, const lumoDenseMatrix &b);
    static lumoDenseMatrix diagonalFromVector(const lumoDenseMatrix &v);
    static lumoDenseMatrix selectColumns(const lumoDenseMatrix &M, const std::vector<int> &columns);
    // Inverse of a square matrix; a singular one throws lumoDenseMatrixError.
    static lumoDenseMatrix inverted(const lumoDenseMatrix &M);

    lumoDenseMatrix operator+(const lumoDenseMatrix &B) const;
    lumoDenseMatrix operator-(const lumoDenseMatrix &B) const;
    lumoDenseMatrix operator*(const lumoDenseMatrix &B) const;
    lumoDenseMatrix operator*(double s) const;
    lumoDenseMatrix operator/(double s) const;
    lumoDenseMatrix operator-() const;
    // Element by element: B of the same size, a column of rows() rows (row i
    // divided by B(i, 0)) or a row of cols() columns; a divisor 0 gives 0.
    lumoDenseMatrix operator/(const lumoDenseMatrix &B) const;

    lumoDenseMatrix transposed() const;
    double frobeniusNorm() const;
    double meanValue() const;

    // Gauss-Jordan elimination with full pivoting, called on B: A becomes its
    // inverse and B the solution of A X = B. False when a pivot is below eps.
    bool eliminate(lumoDenseMatrix &A, double eps);
    // In-place Crout LU decomposition with implicit partial pivoting;
    // permutation receives rows() entries. False when a row is all zero.
    bool decomposeLU(int *permutation, double &sign);
    double determinant() const;
    void invert();

    // A = U diag(W) V^T: U m x m, W a min(m, n) x 1 column in decreasing
    // order, V n x n.
    void singularValueDecomposition(lumoDenseMatrix &U, lumoDenseMatrix &W, lumoDenseMatrix &V) const;

private:
    void allocate(int rows, int cols);

    int m_rows = 0;
    int m_cols = 0;
    std::vector<double> m_values;
};

lumoDenseMatrix operator*(double s, const lumoDenseMatrix &A);

// Rows of "%12.7f " elements separated by line ends, or "[empty matrix]".
std::ostream &operator<<(std::ostream &os, const lumoDenseMatrix &m);

// Moore-Penrose pseudo-inverse through a thin singular value decomposition;
// false (result untouched) when A has fewer rows than columns.
bool pseudoInverse(const Eigen::MatrixXf &A, Eigen::MatrixXf &result, double epsilon);

#endif // LUMO_ICP_DENSE_MATRIX_H
