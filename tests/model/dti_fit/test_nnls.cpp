/*
 * Checks the solver that minimises |Ax - b|^2 under x >= 0. Random problems are compared with an
 * exhaustive search over active sets and tested against the optimality conditions; fixed ones
 * cover a zero right-hand side, an inactive constraint, reuse, degenerate columns and the
 * iteration cap. A solver is built from a matrix, a cap and a tolerance, and its solution and
 * counters are read after solve(). The last tests use the QR helpers directly, including their
 * precondition checks.
 */
#include "model/dti_fit/DTIEstimator.h"
#include "model/dti_fit/nnls/nnls.h"

#include <gtest/gtest.h>

#include <Eigen/QR>

#include <cmath>
#include <random>

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Solver = NonNegativeLeastSquares<Matrix>;

double objective(const Matrix &A, const Vector &x, const Vector &b) { return (A * x - b).squaredNorm(); }

// Smallest objective over every active set whose columns are independent
// and whose least-squares solution is non-negative.
double bruteForce(const Matrix &A, const Vector &b)
{
    // Tries 2^n - 1 subsets, so n has to stay small: 9 columns already mean 511 factorisations.
    const int n = static_cast<int>(A.cols());
    // The empty set, x = 0, whose objective is |b|^2; the loop therefore starts at mask 1.
    double best = b.squaredNorm();
    for (int mask = 1; mask < (1 << n); ++mask) {
        std::vector<int> columns;
        for (int j = 0; j < n; ++j)
            if (mask & (1 << j))
                columns.push_back(j);
        Matrix sub(A.rows(), static_cast<Eigen::Index>(columns.size()));
        for (size_t c = 0; c < columns.size(); ++c)
            sub.col(static_cast<Eigen::Index>(c)) = A.col(columns[c]);
        Eigen::ColPivHouseholderQR<Matrix> qr(sub);
        // Skipping dependent columns loses nothing: any non-negative combination of them can be
        // written with an independent subset, which has its own mask.
        if (qr.rank() < static_cast<Eigen::Index>(columns.size()))
            continue;
        const Vector xs = qr.solve(b);
        if (xs.minCoeff() < 0.0)
            continue;
        best = std::min(best, (sub * xs - b).squaredNorm());
    }
    return best;
}

// Optimality of x: feasible, gradient non-positive on zero entries and
// (near) zero on positive ones.
void expectKKT(const Matrix &A, const Vector &x, const Vector &b, double tolerance)
{
    // An ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_TRUE(x.allFinite());
    EXPECT_GE(x.minCoeff(), 0.0);
    // w is minus half the gradient. A positive w(j) on a zero entry would mean that raising x(j)
    // still lowers the objective.
    const Vector w = A.transpose() * (b - A * x);
    // Makes the tolerance relative to the size of the problem; the floor of 1 avoids dividing by a
    // tiny number.
    const double scale = std::max(1.0, (A.transpose() * b).cwiseAbs().maxCoeff());
    for (Eigen::Index j = 0; j < x.size(); ++j) {
        if (x(j) > 0.0)
            EXPECT_NEAR(w(j) / scale, 0.0, tolerance) << "column " << j;
        else
            EXPECT_LE(w(j) / scale, tolerance) << "column " << j;
    }
}

struct RandomCase
{
    int rows;
    int cols;
    int rank; // 0: full
    unsigned seed;
};

class NnlsRandom : public ::testing::TestWithParam<RandomCase>
{
};

TEST_P(NnlsRandom, MatchesBruteForceActiveSets)
{
    const RandomCase c = GetParam();
    std::mt19937 rng(c.seed);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 20; ++trial) {
        Matrix A(c.rows, c.cols);
        if (c.rank > 0) {
            // The product of a rows x rank and a rank x cols matrix cannot exceed that rank: {8,
            // 6, 3, 5} gives an 8 x 6 matrix of rank 3.
            Matrix left(c.rows, c.rank), right(c.rank, c.cols);
            for (Eigen::Index i = 0; i < left.size(); ++i)
                left.data()[i] = normal(rng);
            for (Eigen::Index i = 0; i < right.size(); ++i)
                right.data()[i] = normal(rng);
            A = left * right;
        } else {
            for (Eigen::Index i = 0; i < A.size(); ++i)
                A.data()[i] = normal(rng);
        }
        Vector b(c.rows);
        for (Eigen::Index i = 0; i < b.size(); ++i)
            b(i) = normal(rng);

        // A cap of 0 does not mean no iterations, as the solve is expected to finish.
        Solver solver(A, 0, 1e-10);
        ASSERT_TRUE(solver.solve(b));
        const Vector x = solver.solution();
        const double reference = bruteForce(A, b);
        const double found = objective(A, x, b);
        // Objectives are compared, not solutions: with more columns than rows, or dependent ones,
        // several x can reach the same minimum.
        EXPECT_LE(std::fabs(found - reference), 1e-10 * std::max(1.0, reference)) << "trial " << trial;
        expectKKT(A, x, b, 1e-9);
        // Passive columns must be independent, so there can be no more of them than rows.
        EXPECT_LE(solver.passiveCount(), c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Problems, NnlsRandom,
                         ::testing::Values(RandomCase{6, 4, 0, 1}, RandomCase{4, 4, 0, 2},
                                           RandomCase{4, 9, 0, 3},  // n > m
                                           RandomCase{3, 7, 0, 4},  // n > m
                                           RandomCase{8, 6, 3, 5},  // rank-deficient
                                           RandomCase{5, 8, 2, 6})); // both

// x = 0 is already optimal for b = 0, so the result is exactly zero and no iteration is spent.
TEST(Nnls, ZeroRightHandSideReturnsAtOnce)
{
    Matrix A = Matrix::Random(5, 3);
    Solver solver(A, 0, 1e-10);
    EXPECT_TRUE(solver.solve(Vector::Zero(5)));
    EXPECT_EQ(solver.solution(), Vector::Zero(3));
    EXPECT_EQ(solver.iterations(), 0);
}

TEST(Nnls, PositiveUnconstrainedSolutionIsReturned)
{
    Matrix A(4, 3);
    // b becomes (0.5, 1, 1.5, 1.5). The plain least-squares solution is positive, so the
    // constraint must not change it.
    A << 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 1, 1;
    const Vector truth = Vector::Constant(3, 0.5);
    const Vector b = A * truth;
    Solver solver(A, 0, 1e-10);
    ASSERT_TRUE(solver.solve(b));
    EXPECT_LT((solver.solution() - truth).norm(), 1e-12);
}

TEST(Nnls, SolverIsReusableForSeveralRightHandSides)
{
    std::mt19937 rng(9);
    std::normal_distribution<double> normal;
    Matrix A(6, 5);
    for (Eigen::Index i = 0; i < A.size(); ++i)
        A.data()[i] = normal(rng);
    // Used for all five right-hand sides and compared exactly with a fresh solver, so nothing from
    // an earlier solve may influence a later one.
    Solver shared(A, 0, 1e-10);
    for (int trial = 0; trial < 5; ++trial) {
        Vector b(6);
        for (Eigen::Index i = 0; i < 6; ++i)
            b(i) = normal(rng);
        Solver fresh(A, 0, 1e-10);
        ASSERT_TRUE(shared.solve(b));
        ASSERT_TRUE(fresh.solve(b));
        EXPECT_EQ(shared.solution(), fresh.solution());
    }
}

TEST(Nnls, DegenerateSystemsEndFeasible)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> normal;
    Matrix base(6, 3);
    for (Eigen::Index i = 0; i < base.size(); ++i)
        base.data()[i] = normal(rng);
    // Repeated columns and a zero column.
    Matrix repeated(6, 7);
    // Columns 0 and 2, 1 and 5, and 4 and 6 are equal, so at most one of each pair can be passive
    // at a time.
    repeated << base.col(0), base.col(1), base.col(0), Vector::Zero(6), base.col(2), base.col(1), base.col(2);

    // The estimator's system: rank 6, 32 x 81, all entries <= 0.
    Matrix estimator(32, 81);
    {
        const std::vector<float> &table = DTIEstimator::directionTable();
        for (int i = 0; i < 32; ++i) {
            // Spreads 32 unit vectors over a half sphere: z falls from 63/64 to 1/64 while phi
            // turns by about 137.5 degrees a step.
            const double t = (i + 0.5) / 32.0;
            const double z = 1.0 - t;
            const double r = std::sqrt(1.0 - z * z);
            const double phi = 2.399963 * i;
            const double g[3] = {r * std::cos(phi), r * std::sin(phi), z};
            for (int p = 0; p < 81; ++p) {
                const double dot = g[0] * table[3 * p] + g[1] * table[3 * p + 1] + g[2] * table[3 * p + 2];
                // The squared dot product is a combination of six monomials of g, which is why 81
                // columns have rank 6.
                estimator(i, p) = -1000.0 * dot * dot;
            }
        }
        EXPECT_EQ(Eigen::ColPivHouseholderQR<Matrix>(estimator).rank(), 6);
    }

    for (const Matrix *A : {&repeated, &estimator}) {
        for (int trial = 0; trial < 30; ++trial) {
            Vector b(A->rows());
            // The entries of this matrix are not positive, so a positive b would be best fitted by
            // x = 0 and test nothing.
            for (Eigen::Index i = 0; i < b.size(); ++i)
                b(i) = A == &estimator ? -std::fabs(normal(rng)) : normal(rng);
            const int cap = 3 * static_cast<int>(A->cols());
            Solver solver(*A, cap, 1e-10);
            // The return value is not looked at; the result is judged by its feasibility and
            // optimality.
            solver.solve(b);
            EXPECT_LE(solver.iterations(), cap);
            EXPECT_LE(solver.passiveCount(), A->rows());
            expectKKT(*A, solver.solution(), b, 1e-8);
        }
    }
}

TEST(Nnls, IterationCapKeepsTheLastFeasibleIterate)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> normal;
    Matrix A(8, 6);
    for (Eigen::Index i = 0; i < A.size(); ++i)
        A.data()[i] = normal(rng);
    // The exact solution has all six entries at 1, so two iterations are expected to fall short.
    Vector b = A * Vector::Constant(6, 1.0);
    Solver capped(A, 2, 1e-10);
    EXPECT_FALSE(capped.solve(b));
    EXPECT_EQ(capped.iterations(), 2);
    EXPECT_TRUE(capped.solution().allFinite());
    EXPECT_GE(capped.solution().minCoeff(), 0.0);
    // Even a solve cut short must improve on the starting point x = 0, whose objective is |b|^2.
    EXPECT_LT(objective(A, capped.solution(), b), b.squaredNorm());
}

TEST(NnlsQr, SolvesOnTheLeadingColumns)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> normal;
    Matrix A(5, 4);
    for (Eigen::Index i = 0; i < A.size(); ++i)
        A.data()[i] = normal(rng);
    Vector b(5);
    for (int i = 0; i < 5; ++i)
        b(i) = normal(rng);
    Matrix mat = Matrix::Zero(5, 4);
    Vector h = Vector::Zero(4), work = Vector::Zero(4);
    // Fills the factorisation one column at a time from the left. The fourth column stays unused,
    // which the rank of 3 tells the solve below.
    for (int k = 0; k < 3; ++k)
        qrReplaceColumn(mat, h, A.col(k), k, work);
    // The solve overwrites its right-hand side, leaving the solution in the first three entries; b
    // itself is still needed for the reference.
    Vector c = b;
    qrSolveInPlace(mat, h, c, 3);
    const Vector reference = A.leftCols(3).colPivHouseholderQr().solve(b);
    EXPECT_LT((c.head(3) - reference).norm(), 1e-12);
}

// Each statement runs in a child process and breaks one precondition. The expected texts are
// regular expressions, hence the escaped parentheses.
TEST(NnlsQrDeath, PreconditionsStopTheProgram)
{
    Matrix mat = Matrix::Zero(3, 2);
    Vector h = Vector::Zero(2), work = Vector::Zero(2), column = Vector::Zero(3);
    // Column index 2 is one past the end of a matrix with two columns.
    EXPECT_DEATH(qrReplaceColumn(mat, h, column, 2, work), "k < mat.cols\\(\\)");
    Vector shortColumn = Vector::Zero(2);
    EXPECT_DEATH(qrReplaceColumn(mat, h, shortColumn, 0, work), "newColumn.size\\(\\) == rows");
    Vector c = Vector::Zero(2);
    EXPECT_DEATH(qrSolveInPlace(mat, h, c, 1), "mat.rows\\(\\) == c.size\\(\\)");
    Vector c3 = Vector::Zero(3);
    // A rank of 3 asks for more columns than the two that mat has.
    EXPECT_DEATH(qrSolveInPlace(mat, h, c3, 3), "mat.cols\\(\\) >= rank");
}

} // namespace
