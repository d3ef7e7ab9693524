/*
 * Fits a second-order diffusion tensor to the voxels of an acquisition and serves its eigenvalues,
 * anisotropy and colour maps. init picks the usable volumes, builds the monomial, polynomial and
 * system matrices in that order, and then fits the slices, in parallel when several threads are
 * allowed. The log attenuation is modelled as a sum of squared projections on fixed directions
 * with non-negative weights, so the tensor has no negative eigenvalues beyond rounding. The
 * results lie in arrays indexed by x + dimX * (y + dimY * z), and m_voxelCount bounds the getters.
 */
#include "model/dti_fit/DTIEstimator.h"

#include "model/dti_fit/nnls/nnls.h"
#include "model/lumoDiffAcquisition.h"
#include "utilities/lumoAtomicFile.h"
#include "utilities/lumoParallelFor.h"

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <new>
#include <thread>
#include <exception>

namespace {

// Rows of the direction table: 6 + 15 + 60 + 240.
constexpr int kDirectionCount = 321;
// The first three levels of the table, 6 + 15 + 60, so the fit uses whole levels.
constexpr int kPolynomialCount = 81;
// Order 2 has six monomials, which is the fixed column count of the matrices and the size of the
// vector d in fitSlices.
constexpr int kTensorOrder = 2;
constexpr double kSolverTolerance = 1e-10;
// Gradients shorter than this count as "no direction".
constexpr double kNoDirection = 1e-6;
// Smallest singular value, relative to the largest, of the directions'
// monomial matrix for the tensor to be determined.
constexpr double kDeterminedTensor = 1e-6;

using Vec3 = std::array<double, 3>;

Vec3 normalized(const Vec3 &v)
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Unit directions of the icosahedron subdivided three times, one of each
// antipodal pair, level by level (6, 15, 60, 240).
std::vector<float> buildDirectionTable()
{
    const double a = 0.525731112119133606;
    const double b = 0.850650808352039932;
    // The first two levels in their fixed order.
    const std::vector<Vec3> first = {
        {0, a, b},           {0, -a, b},          {a, b, 0},          {-a, b, 0},           {b, 0, a},
        {b, 0, -a},          {0, 0, 1},           {0.5, -0.309017, 0.809017}, {0.5, 0.309017, 0.809017},
        {-0.5, -0.309017, 0.809017}, {-0.5, 0.309017, 0.809017}, {0.309017, 0.809017, 0.5}, {0, 1, 0},
        {-0.309017, 0.809017, 0.5}, {0.809017, 0.5, 0.309017}, {-0.809017, 0.5, 0.309017},
        {-0.309017, -0.809017, 0.5}, {0.309017, -0.809017, 0.5}, {-0.809017, -0.5, 0.309017},
        {0.809017, -0.5, 0.309017}, {1, 0, 0}};

    // Icosahedron: both vertices of every pair, faces from the edge length.
    std::vector<Vec3> vertices;
    // The first six rows hold one vertex of each antipodal pair; adding the negatives gives the 12
    // vertices.
    for (int i = 0; i < 6; ++i) {
        const Vec3 v = normalized(first[static_cast<size_t>(i)]);
        vertices.push_back(v);
        vertices.push_back({-v[0], -v[1], -v[2]});
    }
    auto distance = [](const Vec3 &p, const Vec3 &q) {
        return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
    };
    // For instance (0, a, b) and (0, -a, b) are neighbours at distance 2a = 1.0515; vertices that
    // are not neighbours lie farther apart.
    const double edge = 2.0 * a;
    auto isEdge = [&](size_t i, size_t j) { return std::fabs(distance(vertices[i], vertices[j]) - edge) < 1e-6; };
    std::vector<std::array<size_t, 3>> faces;
    for (size_t i = 0; i < vertices.size(); ++i)
        for (size_t j = i + 1; j < vertices.size(); ++j)
            for (size_t k = j + 1; k < vertices.size(); ++k)
                if (isEdge(i, j) && isEdge(j, k) && isEdge(i, k))
                    faces.push_back({i, j, k});

    // Coordinates rounded to a millionth, so that a point computed twice, or read from the
    // six-decimal rows, gets the same key despite rounding.
    auto key = [](const Vec3 &v) {
        return std::array<long long, 3>{std::llround(v[0] * 1e6), std::llround(v[1] * 1e6),
                                        std::llround(v[2] * 1e6)};
    };
    std::map<std::array<long long, 3>, size_t> index;
    for (size_t i = 0; i < vertices.size(); ++i)
        index[key(vertices[i])] = i;

    std::vector<Vec3> table;
    for (const Vec3 &v : first)
        table.push_back(normalized(v));
    std::map<std::array<long long, 3>, bool> taken;
    for (const Vec3 &v : table)
        taken[key(v)] = true;

    // The vertices grow from 12 to 42, 162 and 642, so the levels add 30, 120 and 480 points, and
    // one of each antipodal pair gives 15, 60 and 240 rows.
    for (int level = 1; level <= 3; ++level) {
        std::vector<std::array<size_t, 3>> next;
        std::vector<Vec3> added;
        auto midpoint = [&](size_t i, size_t j) {
            const Vec3 m = normalized({(vertices[i][0] + vertices[j][0]) / 2, (vertices[i][1] + vertices[j][1]) / 2,
                                       (vertices[i][2] + vertices[j][2]) / 2});
            // An edge belongs to two faces; the lookup gives both the same midpoint instead of a
            // duplicate vertex.
            auto found = index.find(key(m));
            if (found != index.end())
                return found->second;
            vertices.push_back(m);
            added.push_back(m);
            index[key(m)] = vertices.size() - 1;
            return vertices.size() - 1;
        };
        for (const auto &f : faces) {
            const size_t ab = midpoint(f[0], f[1]);
            const size_t bc = midpoint(f[1], f[2]);
            const size_t ca = midpoint(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        // The faces are swapped before the level test because level 2 has to start from the
        // subdivided ones.
        faces.swap(next);
        if (level == 1)
            continue; // the first level is in the fixed rows already
        for (const Vec3 &v : added) {
            // The point met first stands for its antipodal pair; a squared projection is the same
            // on both.
            const Vec3 opposite{-v[0], -v[1], -v[2]};
            if (taken.count(key(v)) || taken.count(key(opposite)))
                continue;
            taken[key(v)] = true;
            table.push_back(v);
        }
    }

    std::vector<float> out;
    for (const Vec3 &v : table)
        for (double c : v)
            out.push_back(static_cast<float>(c));
    return out;
}

} // namespace

const std::vector<float> &DTIEstimator::directionTable()
{
    static const std::vector<float> table = buildDirectionTable();
    return table;
}

DTIEstimator::DTIEstimator()
{
    loadDirectionTable();
}

DTIEstimator::~DTIEstimator() = default;

void DTIEstimator::loadDirectionTable()
{
    const std::vector<float> &table = directionTable();
    const int rows = static_cast<int>(table.size() / 3);
    m_directions.resize(rows, 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
            m_directions(r, c) = static_cast<double>(table[static_cast<size_t>(3 * r + c)]);
}

void DTIEstimator::setNumberOfPolynomials(int k)
{
    // A larger count would read past the rows of m_directions. init sets its own count,
    // kPolynomialCount, before the fit.
    m_numberOfPolynomials = std::min(k, kDirectionCount);
}

// ---------------------------------------------------------------------------
// Set-up

void DTIEstimator::allocMatrixOfMonomials()
{
    if (m_numberOfGradients == 0) {
        std::cerr << "DTIEstimator::allocMatrixOfMonomials -> Number Of Gradients is not set!" << std::endl;
        return;
    }
    m_monomials = Eigen::MatrixXd::Zero(m_numberOfGradients, 6);
}

void DTIEstimator::allocMatrixOfGradients(const std::vector<float> &gradients)
{
    if (m_numberOfGradients == 0) {
        std::cerr << "DTIEstimator::allocMatrixOfGradients -> Number Of Gradients is not set!" << std::endl;
        return;
    }
    // Row i takes gradients[3i] to gradients[3i + 2], scaled to unit length so that the b-value
    // alone carries the weighting. A zero gradient would divide by zero; selectVolumes leaves
    // those out.
    m_gradients.resize(m_numberOfGradients, 3);
    for (int i = 0; i < m_numberOfGradients; ++i) {
        const double x = gradients[static_cast<size_t>(3 * i)];
        const double y = gradients[static_cast<size_t>(3 * i + 1)];
        const double z = gradients[static_cast<size_t>(3 * i + 2)];
        const double n = std::sqrt(x * x + y * y + z * z);
        m_gradients(i, 0) = x / n;
        m_gradients(i, 1) = y / n;
        m_gradients(i, 2) = z / n;
    }
}

void DTIEstimator::allocMatrixOfPolynomials()
{
    if (m_numberOfPolynomials == 0) {
        std::cerr << "DTIEstimator::allocMatrixOfPolynomials -> Number Of Polynomials is not set!" << std::endl;
        return;
    }
    m_polynomials = Eigen::MatrixXd::Zero(m_numberOfPolynomials, 6);
}

void DTIEstimator::computeMatrixOfMonomials()
{
    for (int i = 0; i < m_numberOfGradients; ++i) {
        int column = 0;
        // For order 2 the columns come out as zz, yz, yy, xz, xy, xx. computeMatrixOfPolynomials
        // uses the same loops, and the tensor layout in fitSlices depends on this order.
        for (int j = 0; j <= m_order; ++j)
            for (int k = 0; k <= m_order - j; ++k, ++column)
                m_monomials(i, column) = std::pow(m_gradients(i, 0), j) * std::pow(m_gradients(i, 1), k) *
                                         std::pow(m_gradients(i, 2), m_order - j - k);
    }
}

void DTIEstimator::countAxisOccurrences(int tuple, int order, int &x, int &y, int &z)
{
    x = y = z = 0;
    for (int d = 0; d < order; ++d) {
        // The tuple is read as base-3 digits, one axis per digit: 5 with order 2 gives 2 and then
        // 1, so z = 1 and y = 1.
        const int axis = tuple % 3;
        tuple /= 3;
        (axis == 0 ? x : axis == 1 ? y : z) += 1;
    }
}

// Counts the ordered axis tuples that have the given powers, out of 3^order. For order 2, xy is
// met as tuples 1 and 3 and counts 2, while xx is met once.
int DTIEstimator::computeMultiplicity(int order, int powerX, int powerY, int powerZ)
{
    int tuples = 1;
    for (int d = 0; d < order; ++d)
        tuples *= 3;
    int count = 0;
    for (int t = 0; t < tuples; ++t) {
        int x, y, z;
        countAxisOccurrences(t, order, x, y, z);
        if (x == powerX && y == powerY && z == powerZ)
            ++count;
    }
    return count;
}

void DTIEstimator::computeMatrixOfPolynomials()
{
    for (int p = 0; p < m_numberOfPolynomials; ++p) {
        int column = 0;
        for (int j = 0; j <= m_order; ++j)
            for (int k = 0; k <= m_order - j; ++k, ++column) {
                // Row p holds the coefficients of (g . v)^2 for direction v, with the multiplicity
                // supplying the 2 of the mixed terms. The monomial row of a gradient g times this
                // row is therefore its squared projection on v.
                const int l = m_order - j - k;
                const double value = computeMultiplicity(m_order, j, k, l) * std::pow(m_directions(p, 0), j) *
                                     std::pow(m_directions(p, 1), k) * std::pow(m_directions(p, 2), l);
                m_polynomials(p, column) = static_cast<double>(static_cast<float>(value));
            }
    }
}

void DTIEstimator::computeSystemMatrix(const std::vector<float> &bValues)
{
    Eigen::VectorXd b(m_numberOfGradients);
    for (int i = 0; i < m_numberOfGradients; ++i)
        b(i) = bValues[static_cast<size_t>(i)];
    m_polynomialsTransposed = m_polynomials.transpose();
    // The model is log(S / S0) = -b * g^T D g. Entry (i, p) is minus the b-value times the squared
    // projection of gradient i on direction p: b = 1000 and a parallel pair give -1000.
    m_systemMatrix = -(b.asDiagonal() * (m_monomials * m_polynomialsTransposed));
    m_coefficientMap = m_polynomialsTransposed;
}

void DTIEstimator::sortEigenvalues(const double l[3], unsigned short order[3])
{
    auto set = [&](unsigned short a, unsigned short b, unsigned short c) {
        order[0] = a;
        order[1] = b;
        order[2] = c;
    };
    // order[0] becomes the index of the largest value. The values 1, 3, 2 fail the first test,
    // then 3 > 2 holds but 1 > 2 does not, giving 1, 2, 0. Ties fall into the else branches, so an
    // order is set for them too.
    if (l[0] > l[1]) {
        if (l[0] > l[2]) {
            if (l[1] > l[2])
                set(0, 1, 2);
            else
                set(0, 2, 1);
        } else {
            set(2, 0, 1);
        }
    } else {
        if (l[1] > l[2]) {
            if (l[0] > l[2])
                set(1, 0, 2);
            else
                set(1, 2, 0);
        } else {
            set(2, 1, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Estimation

bool DTIEstimator::selectVolumes(lumoDiffAcquisition *record)
{
    // Cleared first, so that a second try after a refusal does not append to the old lists.
    m_referenceVolumes.clear();
    m_weightedVolumes.clear();
    auto refuse = [&](const std::string &why) {
        m_errorMessage = why;
        std::cerr << "DTIEstimator::init -> " << why << std::endl;
        return false;
    };
    if (record == nullptr)
        return refuse("No diffusion data.");
    const unsigned short volumes = record->getDimensions(3);
    const size_t voxels = size_t(record->getDimensions(0)) * record->getDimensions(1) * record->getDimensions(2);
    if (volumes == 0 || voxels == 0)
        return refuse("The diffusion data hold no volume.");

    std::vector<float> gradients;
    for (unsigned short v = 0; v < volumes; ++v) {
        const float b = record->getBValue(v);
        float x, y, z;
        record->getGradientOrientation(v, x, y, z);
        const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        // A volume with b > 0 but no usable direction enters neither list. gradients grows
        // together with m_weightedVolumes, so row i of the matrices belongs to entry i of that
        // list.
        if (b <= 0.0f) {
            m_referenceVolumes.push_back(v);
        } else if (length > kNoDirection && std::isfinite(length)) {
            m_weightedVolumes.push_back(v);
            gradients.insert(gradients.end(), {x, y, z});
        }
    }
    // The buffers are tested here because fitSlices reads them without a test.
    for (int v : m_referenceVolumes)
        if (record->getImageBuffer(static_cast<unsigned short>(v)) == nullptr)
            return refuse("A volume with b = 0 has no samples.");
    for (int v : m_weightedVolumes)
        if (record->getImageBuffer(static_cast<unsigned short>(v)) == nullptr)
            return refuse("A diffusion-weighted volume has no samples.");
    if (m_referenceVolumes.empty())
        return refuse("The diffusion data have no volume with b = 0.");
    if (m_weightedVolumes.size() < 6)
        return refuse("The diffusion data have " + std::to_string(m_weightedVolumes.size()) +
                      " diffusion-weighted directions; a tensor needs at least 6.");

    // The allocators test this count, and the monomials are computed from the normalised
    // gradients, so the order of these steps matters.
    m_numberOfGradients = static_cast<int>(m_weightedVolumes.size());
    m_bValues.clear();
    for (int v : m_weightedVolumes)
        m_bValues.push_back(record->getBValue(static_cast<unsigned short>(v)));
    allocMatrixOfMonomials();
    allocMatrixOfGradients(gradients);
    computeMatrixOfMonomials();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(m_monomials);
    const Eigen::VectorXd s = svd.singularValues();
    // Eigen sorts singular values in descending order, so this compares the smallest with the
    // largest. The negated form also refuses NaN. Directions in the plane z = 0, for example, make
    // the zz, yz and xz columns zero and the smallest value 0.
    if (!(s(s.size() - 1) > kDeterminedTensor * s(0)))
        return refuse("The gradient directions do not determine a tensor (they lie in one plane or on one cone).");
    return true;
}

// Fits the slices from firstSlice up to but not including lastSlice. Several threads may run it at
// once: they write to different voxels and to their own capped counter, and take printLock for
// output.
void DTIEstimator::fitSlices(lumoDiffAcquisition *record, int firstSlice, int lastSlice, unsigned int &capped)
{
    static std::mutex printLock;
    const int n = m_numberOfGradients;
    const int k = m_numberOfPolynomials;
    // One solver per call, since it holds the solution of the current voxel and threads must not
    // share that.
    NonNegativeLeastSquares<Eigen::MatrixXd> solver(m_systemMatrix, 3 * k, kSolverTolerance);

    std::vector<const unsigned short *> references;
    for (int v : m_referenceVolumes)
        references.push_back(record->getImageBuffer(static_cast<unsigned short>(v)));
    std::vector<const unsigned short *> weighted;
    for (int v : m_weightedVolumes)
        weighted.push_back(record->getImageBuffer(static_cast<unsigned short>(v)));
    const double referenceCount = static_cast<double>(references.size());

    Eigen::VectorXd y(n);
    Eigen::Matrix<double, 6, 1> d;
    const size_t slice = size_t(m_dimX) * m_dimY;
    for (int z = firstSlice; z < lastSlice; ++z) {
        {
            std::lock_guard<std::mutex> guard(printLock);
            std::cout << "DTIEstimator::init --> Calculating slice " << z << "..." << std::endl;
        }
        for (size_t i = slice * size_t(z); i < slice * size_t(z + 1); ++i) {
            double s0 = 0.0;
            for (const unsigned short *r : references)
                s0 += r[i];
            s0 /= referenceCount;
            // A voxel without reference signal keeps a zero tensor, and so gets an anisotropy of
            // 0.
            d.setZero();
            if (s0 > 0.0) {
                for (int g = 0; g < n; ++g) {
                    // A zero sample is full attenuation, not none.
                    const double s = std::max<double>(weighted[size_t(g)][i], 1.0);
                    // With s0 = 1000 and s = 500 the value is -0.693; at b = 1000 that is a
                    // diffusivity of 0.000693 along the gradient.
                    const double value = std::log(s / s0);
                    y(g) = std::isfinite(value) ? value : 0.0;
                }
                // A voxel whose solve returns false is counted, and solution() is used for it all
                // the same.
                if (!solver.solve(y))
                    ++capped;
                d.noalias() = m_coefficientMap * solver.solution();
            }

            Eigen::Matrix3d tensor;
            // d holds zz, yz, yy, xz, xy, xx. A mixed coefficient stands for two equal entries of
            // the symmetric tensor, so it is halved here.
            tensor << d(5), d(4) / 2, d(3) / 2, d(4) / 2, d(2), d(1) / 2, d(3) / 2, d(1) / 2, d(0);
            Eigen::EigenSolver<Eigen::Matrix3d> eigen(tensor, true);
            const auto values = eigen.eigenvalues();
            const auto vectors = eigen.eigenvectors();
            // A real symmetric matrix has real eigenvalues, so this branch reports a numerical
            // failure; the real parts are stored in either case.
            if (eigen.info() != Eigen::Success || values.imag().cwiseAbs().maxCoeff() != 0.0 ||
                vectors.imag().cwiseAbs().maxCoeff() != 0.0) {
                std::lock_guard<std::mutex> guard(printLock);
                const unsigned x = unsigned(i % m_dimX);
                const unsigned yy = unsigned((i / m_dimX) % m_dimY);
                if (eigen.info() != Eigen::Success)
                    std::cerr << "solver.info() -> not success!" << std::endl;
                for (int e = 0; e < 3; ++e)
                    if (values(e).imag() != 0.0)
                        std::cerr << "eigen_values has imaginary -> " << e << " (" << x << "," << yy << ") "
                                  << values(e) << std::endl;
                for (int r = 0; r < 3; ++r)
                    for (int e = 0; e < 3; ++e)
                        if (vectors(r, e).imag() != 0.0)
                            std::cerr << "eigenvector has imaginary -> " << e << " (" << x << "," << yy << ") "
                                      << vectors(r, e) << std::endl;
            }
            // EigenSolver returns the values in no particular order, hence the sort; column c of
            // vectors belongs to value c.
            const double real[3] = {values(0).real(), values(1).real(), values(2).real()};
            unsigned short order[3];
            sortEigenvalues(real, order);
            lumoEigenPair *targets[3] = {&m_largest[i], &m_middle[i], &m_smallest[i]};
            for (int e = 0; e < 3; ++e) {
                const int c = order[e];
                targets[e]->value = static_cast<float>(real[c]);
                targets[e]->x = static_cast<float>(vectors(0, c).real());
                targets[e]->y = static_cast<float>(vectors(1, c).real());
                targets[e]->z = static_cast<float>(vectors(2, c).real());
            }
            float *coefficients = &m_coefficients[6 * i];
            // Reversed to xx, xy, xz, yy, yz, zz; the mixed ones are stored unhalved, unlike in
            // tensor.
            for (int c = 0; c < 6; ++c)
                coefficients[c] = static_cast<float>(d(5 - c));
        }
    }
}

void DTIEstimator::fitAllSlices(lumoDiffAcquisition *record)
{
    // hardware_concurrency may return 0, which the lower bound of 1 covers; threads beyond the
    // slice count would have nothing to do.
    int threads = m_threadCount > 0 ? m_threadCount : static_cast<int>(std::thread::hardware_concurrency());
    threads = std::max(1, std::min(threads, static_cast<int>(m_dimZ)));
    if (threads == 1) {
        fitSlices(record, 0, m_dimZ, m_cappedVoxels);
        return;
    }
    // Whole slices per thread: every voxel is fitted as on one thread. A
    // worker's exception (no memory) is passed on once all have ended.
    std::vector<unsigned int> capped(static_cast<size_t>(threads), 0);
    lumoParallelFor(threads, threads, [&](int t) {
        // Neighbouring ranges meet without gap or overlap: 10 slices on 4 threads give 0-2, 2-5,
        // 5-7 and 7-10, the end excluded.
        const int first = m_dimZ * t / threads;
        const int last = m_dimZ * (t + 1) / threads;
        fitSlices(record, first, last, capped[static_cast<size_t>(t)]);
    });
    for (unsigned int c : capped)
        m_cappedVoxels += c;
}

bool DTIEstimator::init(lumoDiffAcquisition *record)
{
    // A finished fit is kept: a later call returns at once, even with another record.
    if (m_initialized)
        return true;
    m_errorMessage.clear();
    m_order = kTensorOrder;
    m_numberOfPolynomials = kPolynomialCount;
    if (!selectVolumes(record))
        return false;
    // These steps follow selectVolumes, because the system matrix multiplies the monomials and
    // b-values prepared there.
    allocMatrixOfPolynomials();
    computeMatrixOfPolynomials();
    computeSystemMatrix(m_bValues);

    m_dimX = record->getDimensions(0);
    m_dimY = record->getDimensions(1);
    m_dimZ = record->getDimensions(2);
    m_voxelCount = unsigned(m_dimX) * m_dimY * m_dimZ;
    const auto start = std::chrono::steady_clock::now();
    try {
        // Sized before the threads start, so that they write to existing elements and nothing is
        // resized under them.
        m_coefficients.assign(size_t(m_voxelCount) * 6, 0.0f);
        m_largest.assign(m_voxelCount, lumoEigenPair());
        m_middle.assign(m_voxelCount, lumoEigenPair());
        m_smallest.assign(m_voxelCount, lumoEigenPair());
        m_cappedVoxels = 0;
        fitAllSlices(record);
    } catch (const std::bad_alloc &) {
        // A fit that cannot get its memory keeps nothing of its arrays.
        std::vector<float>().swap(m_coefficients);
        std::vector<lumoEigenPair>().swap(m_largest);
        std::vector<lumoEigenPair>().swap(m_middle);
        std::vector<lumoEigenPair>().swap(m_smallest);
        // The arrays are empty now, so the getters must find a count of 0; m_initialized stays
        // false and init can be tried again.
        m_voxelCount = 0;
        m_errorMessage = kNoMemoryMessage;
        std::cerr << "DTIEstimator::init -> " << m_errorMessage << std::endl;
        return false;
    }
    m_initialized = true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "DTIEstimator::init --> Time elapsed: " << seconds << " sec" << std::endl;
    std::cout << "DTIEstimator::init --> " << m_numberOfGradients << " gradients, "
              << m_referenceVolumes.size() << " reference volumes, " << m_cappedVoxels
              << " voxels stopped at the iteration cap" << std::endl;
    return true;
}

// ---------------------------------------------------------------------------
// Results

const float *DTIEstimator::getTensorCoefficients(unsigned int index) const
{
    // Points at six values inside m_coefficients, in the order xx, xy, xz, yy, yz, zz; null past
    // the last voxel.
    return index < m_voxelCount ? &m_coefficients[6 * size_t(index)] : nullptr;
}

lumoEigenPair DTIEstimator::getLargest(unsigned int index) const
{
    return index < m_voxelCount ? m_largest[index] : lumoEigenPair();
}

lumoEigenPair DTIEstimator::getMiddle(unsigned int index) const
{
    return index < m_voxelCount ? m_middle[index] : lumoEigenPair();
}

lumoEigenPair DTIEstimator::getSmallest(unsigned int index) const
{
    return index < m_voxelCount ? m_smallest[index] : lumoEigenPair();
}

float DTIEstimator::FractionalAnisotropy(unsigned int index) const
{
    if (index >= m_voxelCount) {
        std::cerr << "DTIEstimator::FractionalAnisotropy --> Index out of range!  Value = " << index << std::endl;
        return 0.0f;
    }
    const float l1 = m_largest[index].value;
    const float l2 = m_middle[index].value;
    const float l3 = m_smallest[index].value;
    const float s = l1 * l1 + l2 * l2 + l3 * l3;
    // Zero eigenvalues would give 0 / 0; the negated test catches NaN as well.
    if (!(s > 0.0f))
        return 0.0f;
    const float m = (l1 + l2 + l3) / 3.0f;
    // The spread about the mean, scaled to run from 0 to 1 for non-negative eigenvalues: 3, 0, 0
    // gives sqrt(3 * 6 / 18) = 1, and three equal values give 0.
    return std::sqrt(3.0f * ((l1 - m) * (l1 - m) + (l2 - m) * (l2 - m) + (l3 - m) * (l3 - m)) / (2.0f * s));
}

float DTIEstimator::FractionalAnisotropy(unsigned short x, unsigned short y, unsigned short z) const
{
    // The same index as in fitSlices. Only the combined index is checked, so x and y must lie
    // within their dimensions to reach the intended voxel.
    return FractionalAnisotropy(unsigned(x) + unsigned(m_dimX) * (unsigned(y) + unsigned(m_dimY) * z));
}

void DTIEstimator::ColorCodedFractionalAnisotropy(unsigned int index, float &red, float &green, float &blue) const
{
    // Out of range, the three outputs are left unchanged.
    if (index >= m_voxelCount) {
        std::cerr << "DTIEstimator::ColorCodedFractionalAnisotropy --> Index out of range!  Value = " << index
                  << std::endl;
        return;
    }
    const float fa = FractionalAnisotropy(index);
    // The sign of an eigenvector is arbitrary, so absolute values keep the colour independent of
    // it.
    red = std::fabs(m_largest[index].x * fa);
    green = std::fabs(m_largest[index].y * fa);
    blue = std::fabs(m_largest[index].z * fa);
}

void DTIEstimator::ColorCodedFractionalAnisotropy(unsigned short x, unsigned short y, unsigned short z, float &red,
                                                  float &green, float &blue) const
{
    ColorCodedFractionalAnisotropy(unsigned(x) + unsigned(m_dimX) * (unsigned(y) + unsigned(m_dimY) * z), red, green,
                                   blue);
}

float *DTIEstimator::getFractionalAnisotropyVolume() const
{
    // The caller owns the array and frees it with delete[]. Without voxels it still holds one
    // zero, so the result is not null.
    float *out = new float[m_voxelCount > 0 ? m_voxelCount : 1]();
    for (unsigned int i = 0; i < m_voxelCount; ++i)
        out[i] = FractionalAnisotropy(i);
    return out;
}

float *DTIEstimator::getColorCodedFractionalAnisotropyVolume() const
{
    // Red, green and blue lie side by side for a voxel, three floats each time; the caller frees
    // this array with delete[] too.
    float *out = new float[m_voxelCount > 0 ? 3 * size_t(m_voxelCount) : 1]();
    for (unsigned int i = 0; i < m_voxelCount; ++i)
        ColorCodedFractionalAnisotropy(i, out[3 * size_t(i)], out[3 * size_t(i) + 1], out[3 * size_t(i) + 2]);
    return out;
}

void DTIEstimator::saveTensorCoefficients(const std::string &path) const
{
    std::cout << "DTIEstimator::saveTensorCoefficients --> Saving tensors coefficients..." << std::endl;
    std::ostringstream text;
    // The first line holds the dimensions, followed by one line of six coefficients per voxel,
    // with x running fastest.
    text << m_dimX << " " << m_dimY << " " << m_dimZ << "\n";
    text << std::fixed << std::setprecision(10);
    for (unsigned int i = 0; i < m_voxelCount; ++i) {
        for (int c = 0; c < 6; ++c)
            text << (c ? " " : "") << m_coefficients[6 * size_t(i) + c];
        text << "\n";
    }
    std::string error;
    // The text is complete before the file is written; a failure is printed and does not reach the
    // caller.
    if (!lumoWriteFileAtomically(path, text.str(), &error))
        std::cerr << "\tDTIEstimator::saveTensorCoefficients --> It was not possible to write the file: " << error
                  << std::endl;
}
