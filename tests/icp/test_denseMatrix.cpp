/*
 * Checks the dense matrix class by comparing its results with small matrices worked out by hand,
 * and its size errors with their exact messages. Most checks are rows of a table run by one loop,
 * with the row's name or message traced so that a failure can be found. The singular value
 * decomposition has no fixed answer for random input, so it is judged by its properties: the
 * factors must rebuild the matrix and be orthonormal. The pseudo-inverse, which works on Eigen
 * float matrices, is checked for refusal, for a full-rank input and for dropped singular values.
 */
#include <gtest/gtest.h>

#include "icp/lumoDenseMatrix.h"

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

// Builds a matrix from values listed row by row. The constructor receives only a pointer, so v
// must hold r * c values or it would read past the end. The vector is gone once the return
// statement ends, so the tests rely on the matrix having copied the values.
lumoDenseMatrix M(int r, int c, std::initializer_list<double> v)
{
    return lumoDenseMatrix(r, c, std::vector<double>(v).data());
}

void expectNear(const lumoDenseMatrix &a, const lumoDenseMatrix &b, double tol = 1e-12)
{
    // A fatal check leaves only this helper, before the loop could index b outside its size; the
    // calling test carries on.
    ASSERT_EQ(a.rows(), b.rows());
    ASSERT_EQ(a.cols(), b.cols());
    for (int i = 0; i < a.rows(); ++i)
        for (int j = 0; j < a.cols(); ++j)
            EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << ", " << j << ")";
}

std::string text(const lumoDenseMatrix &m)
{
    std::ostringstream s;
    s << m;
    return s.str();
}

TEST(DenseMatrix, Operations)
{
    const lumoDenseMatrix A = M(2, 3, { 1, 2, 3, 4, 5, 6 });
    const lumoDenseMatrix B = M(2, 3, { 6, 5, 4, 3, 2, 1 });
    const lumoDenseMatrix S = M(3, 3, { 2, 0, 1, 1, 3, 0, 0, 1, 4 });
    // Both sides of each row are computed while the table is built, so an operation that throws
    // ends the test before any row is compared. Some rows fix edge cases: a zero divisor in a
    // matrix gives 0 instead of infinity, -1 as the last row or column of a submatrix means up to
    // the end, and selecting column 7 of a three-column matrix gives a column of zeros.
    struct Case {
        const char *name;
        lumoDenseMatrix got, expected;
    } cases[] = {
        { "zero", lumoDenseMatrix(2, -2), M(2, 2, { 0, 0, 0, 0 }) },
        { "sum", A + B, M(2, 3, { 7, 7, 7, 7, 7, 7 }) },
        { "difference", A - B, M(2, 3, { -5, -3, -1, 1, 3, 5 }) },
        { "product", A * B.transposed(), M(2, 2, { 28, 10, 73, 28 }) },
        { "scalar", A * 2 / 4, M(2, 3, { 0.5, 1, 1.5, 2, 2.5, 3 }) },
        { "tiny divisor", A / 1e-19, A * 1e19 },
        { "negation", -A, A * -1 },
        { "element division", A / M(2, 3, { 1, 2, 0, 4, 5, 6 }), M(2, 3, { 1, 1, 0, 1, 1, 1 }) },
        { "division by column", A / M(2, 1, { 1, 2 }), M(2, 3, { 1, 2, 3, 2, 2.5, 3 }) },
        { "division by row", A / M(1, 3, { 1, 0, 3 }), M(2, 3, { 1, 0, 1, 4, 0, 2 }) },
        { "transposed", A.transposed(), M(3, 2, { 1, 4, 2, 5, 3, 6 }) },
        { "whole submatrix", lumoDenseMatrix::getSubmatrix(A, 0, 0, -1, -1), A },
        { "submatrix", lumoDenseMatrix::getSubmatrix(A, 0, 1, 1, 2), M(2, 2, { 2, 3, 5, 6 }) },
        { "reshape", lumoDenseMatrix::reshape(A, 3, 2), M(3, 2, { 1, 2, 3, 4, 5, 6 }) },
        { "identity", lumoDenseMatrix::identity(2), M(2, 2, { 1, 0, 0, 1 }) },
        { "ones", lumoDenseMatrix::ones(1, 2), M(1, 2, { 1, 1 }) },
        { "cross", lumoDenseMatrix::crossProduct(M(3, 1, { 1, 0, 0 }), M(3, 1, { 0, 1, 0 })), M(3, 1, { 0, 0, 1 }) },
        { "diagonal", lumoDenseMatrix::diagonalFromVector(M(1, 2, { 3, 4 })), M(2, 2, { 3, 0, 0, 4 }) },
        { "columns", lumoDenseMatrix::selectColumns(A, { 2, 7, 0 }), M(2, 3, { 3, 0, 1, 6, 0, 4 }) },
        { "inverse", lumoDenseMatrix::inverted(S) * S, lumoDenseMatrix::identity(3) },
        { "about x", lumoDenseMatrix::rotationAboutX(M_PI / 2), M(3, 3, { 1, 0, 0, 0, 0, -1, 0, 1, 0 }) },
        { "about y", lumoDenseMatrix::rotationAboutY(M_PI / 2), M(3, 3, { 0, 0, 1, 0, 1, 0, -1, 0, 0 }) },
        { "about z", lumoDenseMatrix::rotationAboutZ(M_PI / 2), M(3, 3, { 0, -1, 0, 1, 0, 0, 0, 0, 1 }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is absolute. In the tiny divisor row the values are near 1e19, where
        // neighbouring doubles lie 2048 apart, so that row passes only if both sides are exactly
        // equal.
        expectNear(c.got, c.expected, 1e-9);
    }

    lumoDenseMatrix T(3, 3);
    T.setSubmatrix(M(2, 2, { 1, 2, 3, 4 }), 1, 1);
    T.setDiagonal(9, 0, 0);
    expectNear(T, M(3, 3, { 9, 0, 0, 0, 1, 2, 0, 3, 4 }));
    // After the value come the first row and column, then the last row and column, both inclusive:
    // rows 0 to 1 and columns 1 to 2 become 5, and the bottom row keeps its 3 and 4.
    T.setVal(5, 0, 1, 1, 2);
    expectNear(T, M(3, 3, { 9, 5, 5, 0, 5, 5, 0, 3, 4 }));
    T.setToIdentity();
    expectNear(T, lumoDenseMatrix::identity(3));

    // Along the first row: 2 * (3 * 4 - 0 * 1) + 1 * (1 * 1 - 3 * 0) = 24 + 1 = 25.
    EXPECT_NEAR(S.determinant(), 25, 1e-12);
    EXPECT_EQ(M(2, 2, { 1, 2, 0, 0 }).determinant(), 0.0);
    EXPECT_NEAR(A.frobeniusNorm(), std::sqrt(91.0), 1e-12);
    EXPECT_DOUBLE_EQ(A.meanValue(), 3.5);
    EXPECT_EQ(text(lumoDenseMatrix()), "[empty matrix]");
    EXPECT_EQ(text(lumoDenseMatrix(0, 3)), "[empty matrix]");
    // Each number takes 12 characters with 7 decimals and is followed by a space; a newline stands
    // between rows but not after the last.
    EXPECT_EQ(text(M(2, 2, { 1, -0.5, 0, 12.25 })),
              "   1.0000000   -0.5000000 \n   0.0000000   12.2500000 ");
    // A matrix without elements still has a shape, and a copy must keep it.
    const lumoDenseMatrix empty(0, 3);
    const lumoDenseMatrix copy = empty;
    EXPECT_EQ(copy.rows(), 0);
    EXPECT_EQ(copy.cols(), 3);
    double out[4];
    A.copyToArray(out, 0, 1, 1, 2);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{ 2, 3, 5, 6 }));

    // eliminate works in place on both matrices: X goes in as the right-hand side and comes out as
    // the solution, while Ainv goes in as a copy of S and comes out as its inverse. S itself stays
    // unchanged for the two products that check this.
    lumoDenseMatrix Ainv = S, X = M(3, 1, { 3, 4, 9 });
    ASSERT_TRUE(X.eliminate(Ainv, 1e-20));
    expectNear(S * X, M(3, 1, { 3, 4, 9 }), 1e-12);
    expectNear(Ainv * S, lumoDenseMatrix::identity(3), 1e-12);
    // The second row is twice the first. eliminate reports this by returning false, whereas
    // inverted throws for a singular matrix.
    lumoDenseMatrix singular = M(2, 2, { 1, 2, 2, 4 }), rhs = lumoDenseMatrix::identity(2);
    EXPECT_FALSE(rhs.eliminate(singular, 1e-20));
}

TEST(DenseMatrix, SizeErrorsThrowTheirMessage)
{
    const lumoDenseMatrix A(2, 3), B(3, 2), S3(3, 3);
    struct Case {
        // Wrapped in a function so that the error is thrown inside the try block of the loop and
        // not while the table is built. The lambdas refer to A and B above, and copy them where
        // the operation needs a matrix it may change.
        std::function<void()> op;
        const char *message;
    } cases[] = {
        { [&] { lumoDenseMatrix m(3, 3); m.setSubmatrix(lumoDenseMatrix(2, 2), 2, 2); },
          "ERROR: Cannot set submatrix [2..3] x [2..3] of a (3x3) matrix." },
        { [&] { lumoDenseMatrix::getSubmatrix(A, 0, 0, 2, 1); }, "ERROR: Cannot get submatrix [0..2] x [0..1] of a (2x3) matrix." },
        { [&] { lumoDenseMatrix m(3, 3); m.setVal(1, 2, 0, 1, 0); }, "ERROR in setVal: Indices must be ordered (i1<=i2, j1<=j2)." },
        { [&] { lumoDenseMatrix x(2, 1); lumoDenseMatrix a = A; x.eliminate(a, 1e-20); },
          "ERROR: Trying to eliminate matrices of size (2x3) and (2x1)" },
        { [&] { lumoDenseMatrix a = A; int p[2]; double s; a.decomposeLU(p, s); }, "ERROR: Trying to LU decompose a matrix of size (2x3)" },
        { [&] { lumoDenseMatrix::reshape(A, 4, 2); }, "ERROR: Trying to reshape a matrix of size (2x3) to size (4x2)" },
        { [&] { (void)(A + B); }, "ERROR: Trying to add matrices of size (2x3) and (3x2)" },
        { [&] { (void)(A - B); }, "ERROR: Trying to subtract matrices of size (2x3) and (3x2)" },
        { [&] { (void)(A * A); }, "ERROR: Trying to multiply matrices of size (2x3) and (2x3)" },
        { [&] { (void)(A / 1e-21); }, "ERROR: Trying to divide by zero!" },
        { [&] { lumoDenseMatrix::crossProduct(lumoDenseMatrix(3, 1), lumoDenseMatrix(1, 3)); },
          "ERROR: Cross product vectors must be of size (3x1)" },
        { [&] { lumoDenseMatrix::diagonalFromVector(lumoDenseMatrix(1, 1)); },
          "ERROR: Trying to create diagonal matrix from vector of size (1x1)" },
        { [&] { lumoDenseMatrix::diagonalFromVector(lumoDenseMatrix(2, 2)); },
          "ERROR: Trying to create diagonal matrix from vector of size (2x2)" },
        { [&] { (void)(A / B); }, "ERROR: Trying to divide matrices of size (2x3) and (3x2)" },
        { [&] { lumoDenseMatrix::inverted(A); }, "ERROR: Trying to invert matrix of size (2x3)" },
        { [&] { lumoDenseMatrix a = B; a.invert(); }, "ERROR: Trying to invert matrix of size (3x2)" },
        { [&] { lumoDenseMatrix::inverted(lumoDenseMatrix(2, 2)); }, "ERROR: Trying to invert a singular matrix" },
        { [&] { A.determinant(); }, "ERROR: Trying to compute determinant of a matrix of size (2x3)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.op();
            // Reached only when the operation returned normally. An exception of another type is
            // not caught here and ends the whole test.
            ADD_FAILURE() << "no error";
        } catch (const lumoDenseMatrixError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    (void)S3;
}

// U diag(W) V^T rebuilds A; V and the first min(m, n) columns of U are
// orthonormal; W decreases and is not negative.
void checkDecomposition(const lumoDenseMatrix &A)
{
    lumoDenseMatrix U, W, V;
    A.singularValueDecomposition(U, W, V);
    const int m = A.rows(), n = A.cols(), p = std::min(m, n);
    // The sizes come first because the loops below index by them. U and V are full squares, while
    // W is a column of p values: a 6 x 3 input gives a 6 x 6 U, three values and a 3 x 3 V.
    ASSERT_EQ(U.rows(), m);
    ASSERT_EQ(U.cols(), m);
    ASSERT_EQ(W.rows(), p);
    ASSERT_EQ(W.cols(), 1);
    ASSERT_EQ(V.rows(), n);
    ASSERT_EQ(V.cols(), n);
    for (int i = 0; i < p; ++i) {
        EXPECT_GE(W(i, 0), 0.0);
        if (i > 0) {
            EXPECT_LE(W(i, 0), W(i - 1, 0));
        }
    }
    // Only the first p columns of U and V have a singular value, so only they enter the product.
    // For a 3 x 5 input that is all of U and three of the five columns of V.
    const lumoDenseMatrix Up = lumoDenseMatrix::getSubmatrix(U, 0, 0, m - 1, p - 1);
    const lumoDenseMatrix Vp = lumoDenseMatrix::getSubmatrix(V, 0, 0, n - 1, p - 1);
    lumoDenseMatrix D(p, p);
    for (int i = 0; i < p; ++i)
        D(i, i) = W(i, 0);
    expectNear(Up * D * Vp.transposed(), A, 1e-10);
    expectNear(Up.transposed() * Up, lumoDenseMatrix::identity(p), 1e-10);
    // V is checked in full, including the columns beyond p that the product above never uses.
    expectNear(V.transposed() * V, lumoDenseMatrix::identity(n), 1e-10);
}

TEST(DenseMatrix, SingularValueDecompositionRebuildsItsInput)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    auto random = [&](int r, int c) {
        lumoDenseMatrix m(r, c);
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j)
                m(i, j) = u(rng);
        return m;
    };
    const int shapes[][2] = { { 3, 3 }, { 6, 3 }, { 3, 5 }, { 1, 4 }, { 7, 7 } };
    for (const auto &s : shapes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        checkDecomposition(random(s[0], s[1]));
    }
    SCOPED_TRACE("rank deficient");
    // A product through an inner size of 2 has rank 2 at most, so at least two of its four
    // singular values are zero up to rounding. The vectors that belong to them must still be
    // orthonormal, as they must for the zero matrix below.
    const lumoDenseMatrix rank2 = random(5, 2) * random(2, 4);
    checkDecomposition(rank2);
    checkDecomposition(lumoDenseMatrix(3, 3));

    lumoDenseMatrix U, W, V;
    // Singular values are not negative and are sorted, so 1, -3, 2 must become 3, 2, 1, with the
    // minus sign moved into U or V.
    const lumoDenseMatrix diag = M(3, 3, { 1, 0, 0, 0, -3, 0, 0, 0, 2 });
    diag.singularValueDecomposition(U, W, V);
    expectNear(W, M(3, 1, { 3, 2, 1 }));
    // For a diagonal input the factors only reorder axes and flip signs, so their entries must be
    // exactly 0, 1 or -1, with no rounding left in them.
    for (const lumoDenseMatrix *F : { &U, &V })
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_TRUE((*F)(i, j) == 0 || std::fabs((*F)(i, j)) == 1) << (*F)(i, j);
    checkDecomposition(diag);
}

TEST(DenseMatrix, PseudoInverse)
{
    // The 7 is a marker: a matrix with fewer rows than columns is refused, and the refusal must
    // leave result as it was.
    Eigen::MatrixXf wide(2, 3), result = Eigen::MatrixXf::Constant(1, 1, 7);
    wide << 1, 2, 3, 4, 5, 6;
    EXPECT_FALSE(pseudoInverse(wide, result, 2.220446049250313e-16));
    EXPECT_EQ(result(0, 0), 7.0f);

    Eigen::MatrixXf tall(3, 2);
    tall << 1, 2, 3, 4, 5, 7;
    ASSERT_TRUE(pseudoInverse(tall, result, 2.220446049250313e-16));
    // With more rows than columns the pseudo-inverse is a left inverse, so the product is the 2 x
    // 2 identity only in this order.
    EXPECT_TRUE((result * tall).isApprox(Eigen::MatrixXf::Identity(2, 2), 1e-5f));

    // Its singular values are 1 and 1e-9. Inverting the small one would put 1e9 into the result,
    // where expected has a zero.
    Eigen::MatrixXf nearlySingular(3, 2);
    nearlySingular << 1, 0, 0, 1e-9f, 0, 0;
    Eigen::MatrixXf expected = Eigen::MatrixXf::Zero(2, 3);
    expected(0, 0) = 1;
    // 1e-9 lies below a tolerance of 1e-6 x 3 x 1, so its term is dropped.
    ASSERT_TRUE(pseudoInverse(nearlySingular, result, 1e-6));
    EXPECT_TRUE(result.isApprox(expected));
    // Now the second singular value is exactly zero and must be dropped even under the much
    // smaller tolerance, since its reciprocal would be infinite.
    nearlySingular(1, 1) = 0;
    ASSERT_TRUE(pseudoInverse(nearlySingular, result, 2.220446049250313e-16));
    EXPECT_TRUE(result.isApprox(expected));
}

} // namespace
