#ifndef LUMO_NNLS_H
#define LUMO_NNLS_H

// Non-negative least squares, min |A x - b|^2 subject to x >= 0, by the
// active-set method of Lawson and Hanson. The least-squares step on the free
// (passive) variables uses a Householder QR of their columns that is updated
// column by column as variables are freed or bound again.

#include "utilities/lumoAssert.h"

#include <Eigen/Core>
#include <Eigen/Householder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Column k of the factorisation `mat` := newColumn, brought through the
// reflections 0 to k - 1 and then reduced by a new reflection k.
template <typename MatrixType, typename VectorType, typename ColumnType>
void qrReplaceColumn(MatrixType &mat, VectorType &hCoeffs, const ColumnType &newColumn, Eigen::Index k,
                     VectorType &workspace)
{
    using Scalar = typename MatrixType::Scalar;
    const Eigen::Index rows = mat.rows();
    LUMO_ASSERT(k < mat.cols());
    LUMO_ASSERT(k < rows);
    LUMO_ASSERT(hCoeffs.size() == mat.cols());
    LUMO_ASSERT(newColumn.size() == rows);

    mat.col(k) = newColumn;
    for (Eigen::Index j = 0; j < k; ++j) {
        auto target = mat.block(j, k, rows - j, 1);
        target.applyHouseholderOnTheLeft(mat.col(j).tail(rows - j - 1), hCoeffs(j), workspace.data());
    }
    Scalar beta;
    auto tail = mat.col(k).tail(rows - k);
    tail.makeHouseholderInPlace(hCoeffs(k), beta);
    mat(k, k) = beta;
}

// Overwrites c(0 to rank - 1) with the least-squares solution on the first
// `rank` columns of the factorisation.
template <typename MatrixType, typename VectorType, typename RhsType>
void qrSolveInPlace(const MatrixType &mat, const VectorType &hCoeffs, RhsType &c, Eigen::Index rank)
{
    LUMO_ASSERT(mat.rows() == c.size());
    LUMO_ASSERT(mat.cols() == hCoeffs.size());
    LUMO_ASSERT(mat.cols() >= rank);
    const Eigen::Index rows = mat.rows();
    typename MatrixType::Scalar workspace[1];
    const Eigen::Index reflections = std::min(rank, rows);
    for (Eigen::Index j = 0; j < reflections; ++j) {
        auto target = c.tail(rows - j);
        target.applyHouseholderOnTheLeft(mat.col(j).tail(rows - j - 1), hCoeffs(j), workspace);
    }
    if (rank > 0)
        mat.topLeftCorner(rank, rank).template triangularView<Eigen::Upper>().solveInPlace(c.head(rank));
}

template <typename MatrixType>
class NonNegativeLeastSquares
{
public:
    using Scalar = typename MatrixType::Scalar;
    using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;
    using Index = Eigen::Index;

    // maxIterations <= 0: no cap on least-squares solves.
    NonNegativeLeastSquares(const MatrixType &A, int maxIterations, Scalar tolerance)
        : m_maxIterations(maxIterations), m_iterations(0), _Np(0), m_tolerance(tolerance), m_A(A),
          m_AtA(A.transpose() * A), m_x(Vector::Zero(A.cols())), m_w(Vector::Zero(A.cols())),
          m_y(Vector::Zero(A.cols())), m_Atb(Vector::Zero(A.cols())), m_permutation(static_cast<size_t>(A.cols())),
          mat(A.rows(), A.cols()), hCoeffs(A.cols()), m_workspace(A.cols()), m_columnNorms(A.cols()),
          m_excluded(static_cast<size_t>(A.cols()), 0), m_probe(A.rows())
    {
        mat.setZero();
        hCoeffs.setZero();
        m_workspace.setZero();
        for (Index j = 0; j < A.cols(); ++j)
            m_columnNorms(j) = A.col(j).norm();
    }

    // True when the solution meets the termination test; false when the
    // iteration cap stopped the solve. x holds the last feasible iterate.
    bool solve(const Vector &b)
    {
        const Index n = m_A.cols();
        m_iterations = 0;
        m_x.setZero();
        m_y.setZero();
        for (Index p = 0; p < n; ++p)
            m_permutation[static_cast<size_t>(p)] = p;
        _Np = 0;
        m_Atb.noalias() = m_A.transpose() * b;

        for (;;) {
            // w = A^T b - A^T A x; x is zero outside the passive set.
            m_w = m_Atb;
            for (Index l = 0; l < _Np; ++l) {
                const Index j = m_permutation[static_cast<size_t>(l)];
                if (m_x(j) != Scalar(0))
                    m_w.noalias() -= m_AtA.col(j) * m_x(j);
            }
            if (_Np == n)
                return true;

            std::fill(m_excluded.begin(), m_excluded.end(), 0);
            bool freed = false;
            while (!freed) {
                // The bound variable with the largest w, first in permutation
                // order among equals, skipping those found unusable.
                Index best = -1;
                Scalar largest = -std::numeric_limits<Scalar>::max();
                for (Index p = _Np; p < n; ++p) {
                    const Index j = m_permutation[static_cast<size_t>(p)];
                    if (m_excluded[static_cast<size_t>(j)])
                        continue;
                    if (best < 0 || m_w(j) > largest) {
                        largest = m_w(j);
                        best = p;
                    }
                }
                if (best < 0 || largest - m_tolerance < Scalar(0))
                    return true;
                // The factorisation has no row for another reflection.
                if (_Np >= m_A.rows())
                    return true;
                const Index j = m_permutation[static_cast<size_t>(best)];
                if (dependsOnPassive(j)) {
                    m_excluded[static_cast<size_t>(j)] = 1;
                    continue;
                }
                if (capReached())
                    return false;
                moveToPassiveSet(best);
                solveOnPassiveSet(b);
                // Rounding can leave the freed variable without a positive
                // part: bind it again and try the next one.
                if (!(m_y(j) > Scalar(0))) {
                    moveToActiveSet(_Np - 1);
                    m_excluded[static_cast<size_t>(j)] = 1;
                    continue;
                }
                freed = true;
            }

            // Inner loop: step towards y until every passive y is positive.
            for (;;) {
                Index position = -1;
                Scalar ratio = std::numeric_limits<Scalar>::max();
                for (Index l = 0; l < _Np; ++l) {
                    const Index j = m_permutation[static_cast<size_t>(l)];
                    if (m_y(j) > Scalar(0))
                        continue;
                    const Scalar denominator = m_x(j) - m_y(j);
                    const Scalar r = denominator > Scalar(0) ? m_x(j) / denominator : Scalar(0);
                    if (position < 0 || r < ratio) {
                        ratio = r;
                        position = l;
                    }
                }
                if (position < 0)
                    break;
                for (Index l = 0; l < _Np; ++l) {
                    const Index j = m_permutation[static_cast<size_t>(l)];
                    m_x(j) = std::max(Scalar(0), m_x(j) + ratio * (m_y(j) - m_x(j)));
                }
                m_x(m_permutation[static_cast<size_t>(position)]) = Scalar(0);
                moveToActiveSet(position);
                if (capReached())
                    return false;
                solveOnPassiveSet(b);
                if (_Np == 0)
                    break;
            }
            m_x = m_y;
        }
    }

    const Vector &solution() const { return m_x; }
    int iterations() const { return m_iterations; }
    Index passiveCount() const { return _Np; }
    const std::vector<Index> &permutation() const { return m_permutation; }

    // Least-squares solution on the passive variables into y.
    void solveOnPassiveSet(const Vector &b)
    {
        m_probe = b;
        qrSolveInPlace(mat, hCoeffs, m_probe, _Np);
        m_y.setZero();
        for (Index l = 0; l < _Np; ++l)
            m_y(m_permutation[static_cast<size_t>(l)]) = m_probe(l);
        ++m_iterations;
    }

    void moveToPassiveSet(Index position)
    {
        std::swap(m_permutation[static_cast<size_t>(position)], m_permutation[static_cast<size_t>(_Np)]);
        ++_Np;
        qrReplaceColumn(mat, hCoeffs, m_A.col(m_permutation[static_cast<size_t>(_Np - 1)]), _Np - 1, m_workspace);
    }

    void moveToActiveSet(Index position)
    {
        std::swap(m_permutation[static_cast<size_t>(position)], m_permutation[static_cast<size_t>(_Np - 1)]);
        --_Np;
        for (Index k = position; k < _Np; ++k)
            qrReplaceColumn(mat, hCoeffs, m_A.col(m_permutation[static_cast<size_t>(k)]), k, m_workspace);
    }

private:
    bool capReached() const { return m_maxIterations > 0 && m_iterations >= m_maxIterations; }

    // True when column j lies (numerically) in the span of the passive
    // columns: its part orthogonal to them is lost in rounding.
    bool dependsOnPassive(Index j)
    {
        const Index rows = m_A.rows();
        m_probe = m_A.col(j);
        Scalar workspace[1];
        for (Index k = 0; k < _Np; ++k) {
            auto target = m_probe.tail(rows - k);
            target.applyHouseholderOnTheLeft(mat.col(k).tail(rows - k - 1), hCoeffs(k), workspace);
        }
        const Scalar rest = m_probe.tail(rows - _Np).norm();
        const Scalar eps = std::numeric_limits<Scalar>::epsilon();
        return !(rest > Scalar(1e3) * eps * std::max(Scalar(1), Scalar(rows)) * m_columnNorms(j));
    }

    int m_maxIterations;
    int m_iterations;
    Index _Np;
    Scalar m_tolerance;
    MatrixType m_A;
    MatrixType m_AtA;
    Vector m_x;
    Vector m_w;
    Vector m_y;
    Vector m_Atb;
    std::vector<Index> m_permutation;
    MatrixType mat;
    Vector hCoeffs;
    Vector m_workspace;
    Vector m_columnNorms;
    std::vector<char> m_excluded;
    Vector m_probe;
};

#endif // LUMO_NNLS_H
