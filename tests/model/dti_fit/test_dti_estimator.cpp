/*
 * Checks the diffusion tensor fit against tensors known by construction, against a separate
 * least-squares fit, and on hand-made special voxels. The phantom helpers supply encodings and
 * tensors. Their samples reach a record either through a DICOM file or directly in memory, init()
 * fits the voxels, and only then are the queries read. Results are compared as a full matrix, as
 * fractional anisotropy (FA) and as the principal axis. The remaining tests cover refused records,
 * thread counts, a second init, the eigenvalue order and the direction table.
 */
#include "model/dti_fit/DTIEstimator.h"
#include "model/lumoDicomReader.h"
#include "tests/model/dti_fit/dtiPhantom.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace dtiphantom;

// The tensor of the stored coefficients x^2, xy, xz, y^2, yz, z^2.
Eigen::Matrix3d fittedTensor(const DTIEstimator& e, unsigned int i)
{
    const float* c = e.getTensorCoefficients(i);
    Eigen::Matrix3d d;
    // The mixed monomials occur twice in g^T D g, so their coefficients hold twice the matrix
    // entry. With c[1] = 0.0004, both D(0,1) and D(1,0) become 0.0002.
    d << c[0], c[1] / 2, c[2] / 2, c[1] / 2, c[3], c[4] / 2, c[2] / 2, c[4] / 2, c[5];
    return d;
}

Vec3 fittedPrincipal(const DTIEstimator& e, unsigned int i)
{
    // The sign of an eigenvector is arbitrary, so the tests compare this axis through axisAngle
    // and not component by component.
    const lumoEigenPair p = e.getLargest(i);
    return Vec3(p.x, p.y, p.z);
}

std::unique_ptr<lumoDiffAcquisition> importPhantom(const std::string& path)
{
    // Owns the import until its type is known, so a record that is not a diffusion record is freed
    // on the early return.
    std::unique_ptr<lumoAcquisitionAbstract> record(importAcquisition(path));
    auto* diffusion = dynamic_cast<lumoDiffAcquisition*>(record.get());
    if (!diffusion)
        return nullptr;
    // Given up only after the cast has succeeded; without this, two unique_ptrs would delete the
    // same record.
    record.release();
    return std::unique_ptr<lumoDiffAcquisition>(diffusion);
}

// The name becomes both the scratch directory and the test name, so it must be unique and hold
// only characters gtest accepts there.
struct PhantomCase
{
    const char* name;
    Layout layout;
};

class DtiPhantom : public ::testing::TestWithParam<PhantomCase>
{
};

// Takes the whole path: write a DICOM file, import it, fit it, then compare each voxel with the
// tensor it was made from.
TEST_P(DtiPhantom, RecoversTheBlockTensors)
{
    const PhantomCase c = GetParam();
    const std::string dir = fixtures::scratchDir(std::string("dti_phantom_") + c.name);
    writePhantom(dir + "/dwi.dcm", c.layout);
    std::unique_ptr<lumoDiffAcquisition> record = importPhantom(dir + "/dwi.dcm");
    ASSERT_TRUE(record);

    DTIEstimator estimator;
    ASSERT_TRUE(estimator.init(record.get())) << estimator.getErrorMessage();
    // The reference volume is not counted as a gradient, so a layout of 32 directions gives 32
    // here and one reference volume.
    EXPECT_EQ(estimator.getNumberOfGradients(), c.layout.directions);
    EXPECT_EQ(estimator.getReferenceVolumes().size(), 1u);
    EXPECT_EQ(estimator.getCappedVoxelCount(), 0u);

    int cols = 0, rows = 0;
    const std::vector<Eigen::Matrix3d> truth = layoutTensors(c.layout, cols, rows);
    // Must stop the test on a mismatch, because the loop below indexes the fitted voxels by the
    // size of truth.
    ASSERT_EQ(estimator.getVoxelCount(), truth.size());
    // The caller owns the returned array, which is released here with delete[].
    std::unique_ptr<float[]> map(estimator.getFractionalAnisotropyVolume());
    for (unsigned int i = 0; i < truth.size(); ++i) {
        const double expected = fa(truth[i]);
        EXPECT_NEAR(map[i], expected, 1e-4) << "voxel " << i;
        // Compared exactly: the volume query and the single-voxel query must give the same float.
        EXPECT_EQ(map[i], estimator.FractionalAnisotropy(i));
        // Limits the largest error of the nine entries. For a diffusivity of 1e-3, 2e-6 is 0.2
        // percent.
        EXPECT_LT((fittedTensor(estimator, i) - truth[i]).cwiseAbs().maxCoeff(), 2e-6) << "voxel " << i;
        // As the eigenvalues approach each other the principal axis loses its meaning, so it is
        // checked only where the tensor is clearly elongated.
        if (expected >= 0.3) {
            EXPECT_LT(axisAngle(fittedPrincipal(estimator, i), principal(truth[i])), 0.1) << "voxel " << i;
        }
    }
}

// The generator at the end turns the case name into the test name, as in
// Schemes/DtiPhantom.RecoversTheBlockTensors/d32.
INSTANTIATE_TEST_SUITE_P(Schemes, DtiPhantom,
                         ::testing::Values(PhantomCase{"d32", Layout{32, false, false}},
                                           PhantomCase{"d6", Layout{6, false, false}},
                                           PhantomCase{"d64", Layout{64, false, false}},
                                           PhantomCase{"b0last", Layout{32, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Weighted log-linear least squares, written here on its own: weights S^2
// on ln S = ln S0 - b g^T D g, seven unknowns.
Eigen::Matrix3d weightedLogLinear(const std::vector<Encoding>& enc, const std::vector<double>& s)
{
    // One row per volume. The unknowns are ln S0, then D's xx, yy, zz, xy, xz and yz entries, an
    // order the last matrix fill relies on.
    Eigen::MatrixXd X(enc.size(), 7);
    Eigen::VectorXd y(enc.size()), w(enc.size());
    for (size_t k = 0; k < enc.size(); ++k) {
        // A zero vector has no direction and stays zero, which leaves ln S0 as the only unknown in
        // its row.
        const Vec3 g = enc[k].g.squaredNorm() > 0 ? enc[k].g.normalized() : Vec3::Zero();
        const double b = enc[k].b;
        // Mixed terms carry a factor of 2 because D is symmetric. For b = 1000 and g = (0.6, 0.8,
        // 0) the row is 1, -360, -640, 0, -960, 0, 0.
        X.row(k) << 1, -b * g.x() * g.x(), -b * g.y() * g.y(), -b * g.z() * g.z(), -2 * b * g.x() * g.y(),
            -2 * b * g.x() * g.z(), -2 * b * g.y() * g.z();
        // ln 0 is not finite, so samples below 1 count as 1, giving y = 0 with weight 1.
        const double v = std::max(s[k], 1.0);
        y(k) = std::log(v);
        w(k) = v;
    }
    // Both sides are multiplied by S, not S^2: squaring the residual in the least-squares sum
    // turns this into the weight S^2.
    const Eigen::MatrixXd Xw = w.asDiagonal() * X;
    // QR works on the weighted matrix itself; forming the normal equations would square its
    // condition number.
    const Eigen::VectorXd p = Xw.colPivHouseholderQr().solve(w.asDiagonal() * y);
    Eigen::Matrix3d d;
    // p(0), the fitted ln S0, is not part of the tensor and is dropped.
    d << p(1), p(4), p(5), p(4), p(2), p(6), p(5), p(6), p(3);
    return d;
}

// Takes a copy, so sorting leaves the caller's order alone. v must not be empty, since size() - 1
// would wrap. For 10000 values, q = 0.5 reads index 5000, and q = 1 is held at 9999.
double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size())))];
}

// Both fits get the same rounded samples, so rounding to 16 bits does not count as a difference
// between them.
TEST(DtiEstimator, AgreesWithAWeightedLogLinearFit)
{
    Layout layout;
    const std::vector<Encoding> enc = encodings(layout);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    // Random tensors of FA 0.3 to 0.8 and random orientation.
    const int count = 10000;
    std::vector<Eigen::Matrix3d> tensors;
    // Draws until enough tensors fall in the wanted FA range; rejected draws are simply repeated.
    while (static_cast<int>(tensors.size()) < count) {
        const double md = 0.6e-3 + 0.4e-3 * uniform(rng);
        const double a = uniform(rng), b = uniform(rng);
        // The first eigenvalue is never the smaller of the first two, as 3a >= 1.5ab. The scaling
        // below sets the mean to md: a = 1, b = 0 and md = 0.8e-3 turn (4, 1, 1) into (1.6, 0.4,
        // 0.4) times 1e-3.
        Vec3 l(1.0 + 3.0 * a, 1.0 + b * 1.5 * a, 1.0);
        l *= 3.0 * md / l.sum();
        // The orientation comes from Eigen's own random source, so the seed of rng does not govern
        // it.
        const Eigen::Matrix3d q = Eigen::Quaterniond::UnitRandom().toRotationMatrix();
        // A rotation keeps the eigenvalues, so FA and mean diffusivity depend on l alone.
        Eigen::Matrix3d d = q * l.asDiagonal() * q.transpose();
        const double f = fa(d);
        if (f >= 0.3 && f <= 0.8)
            tensors.push_back(d);
    }

    for (bool noisy : {false, true}) {
        // The same samples are kept in two orders: by volume and then voxel for the record, by
        // voxel and then volume for the reference fit.
        std::vector<std::vector<uint16_t>> data(enc.size(), std::vector<uint16_t>(tensors.size()));
        std::vector<std::vector<double>> perVoxel(tensors.size(), std::vector<double>(enc.size()));
        std::mt19937 noise(5);
        std::normal_distribution<double> gauss(0.0, 0.01 * layout.s0);
        for (size_t i = 0; i < tensors.size(); ++i)
            for (size_t v = 0; v < enc.size(); ++v) {
                double s = signal(layout.s0, enc[v], tensors[i]);
                if (noisy) {
                    // Noise goes on the real and imaginary parts and the magnitude is taken, which
                    // gives Rician noise and never a negative sample.
                    const double re = s + gauss(noise), im = gauss(noise);
                    s = std::sqrt(re * re + im * im);
                }
                // Clamped before the conversion, because a larger value would wrap: 70000 would be
                // stored as 4464.
                const uint16_t stored = static_cast<uint16_t>(std::lround(std::min(65535.0, s)));
                data[v][i] = stored;
                perVoxel[i][v] = stored;
            }
        // 10000 voxels make 10 slices of 100 x 10. The count has to stay a multiple of 1000, or
        // the division drops the remainder.
        const int cols = 100, rows = 10, slices = static_cast<int>(tensors.size()) / (cols * rows);
        std::unique_ptr<lumoDiffAcquisition> record = makeRecord(enc, data, cols, rows, slices);
        DTIEstimator estimator;
        estimator.setThreadCount(0);
        ASSERT_TRUE(estimator.init(record.get()));

        std::vector<double> dfa, angle;
        for (size_t i = 0; i < tensors.size(); ++i) {
            const Eigen::Matrix3d reference = weightedLogLinear(enc, perVoxel[i]);
            dfa.push_back(std::fabs(estimator.FractionalAnisotropy(static_cast<unsigned int>(i)) - fa(reference)));
            angle.push_back(axisAngle(fittedPrincipal(estimator, static_cast<unsigned int>(i)), principal(reference)));
        }
        // Without noise even the worst voxel must agree closely. With noise the two methods may
        // part on single voxels, so percentiles are limited instead.
        if (!noisy) {
            EXPECT_LE(*std::max_element(dfa.begin(), dfa.end()), 1e-4);
            EXPECT_LE(*std::max_element(angle.begin(), angle.end()), 0.1);
        } else {
            EXPECT_LE(percentile(dfa, 0.5), 5e-3);
            EXPECT_LE(percentile(dfa, 0.95), 1.5e-2);
            EXPECT_LE(percentile(angle, 0.95), 1.5);
        }
    }
}

// Records of one voxel per entry: 33 volumes (b = 0 first), samples given.
std::unique_ptr<lumoDiffAcquisition> oneVoxelRecords(const std::vector<std::vector<uint16_t>>& voxels,
                                                     std::vector<Encoding>& enc)
{
    Layout layout;
    // Handed back to the caller, who can then look up the gradient of a volume by its index.
    enc = encodings(layout);
    std::vector<std::vector<uint16_t>> data(enc.size(), std::vector<uint16_t>(voxels.size()));
    for (size_t i = 0; i < voxels.size(); ++i)
        for (size_t v = 0; v < enc.size(); ++v)
            data[v][i] = voxels[i][v];
    // A single row of voxels, so the voxel index equals the position of the entry in voxels.
    return makeRecord(enc, data, static_cast<int>(voxels.size()), 1, 1);
}

// Covers a voxel with no reference signal, one without attenuation, and one with a single vanished
// sample.
TEST(DtiEstimator, SpecialVoxels)
{
    std::vector<Encoding> enc;
    std::vector<uint16_t> zeroReference(33, 500);
    zeroReference[0] = 0;
    // Equal samples in all volumes mean exp(-b g^T D g) = 1, which the zero tensor satisfies.
    std::vector<uint16_t> flat(33, 1000);
    std::vector<uint16_t> oneZero(33, 1000);
    oneZero[5] = 0;
    std::unique_ptr<lumoDiffAcquisition> record = oneVoxelRecords({zeroReference, flat, oneZero}, enc);
    DTIEstimator estimator;
    ASSERT_TRUE(estimator.init(record.get()));

    // Zero is expected exactly here, with no tolerance.
    for (unsigned int i : {0u, 1u}) {
        EXPECT_EQ(estimator.FractionalAnisotropy(i), 0.0f) << i;
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(estimator.getTensorCoefficients(i)[c], 0.0f) << i;
        EXPECT_EQ(estimator.getLargest(i).value, 0.0f);
    }
    // A zero sample means the signal vanished along that gradient.
    const Vec3 g = enc[5].g.normalized();
    const Eigen::Matrix3d d = fittedTensor(estimator, 2);
    // g^T D g is the diffusivity along g. It must come out large but finite, although the
    // logarithm of a zero sample is not.
    EXPECT_GT(g.dot(d * g), 1e-3);
    EXPECT_TRUE(d.allFinite());
}

TEST(DtiEstimator, RefusesRecordsThatDoNotDetermineATensor)
{
    struct Case
    {
        const char* name;
        std::vector<Encoding> enc;
    };
    // A symmetric tensor has six unknown entries, and five directions give only five equations.
    std::vector<Encoding> five{{0, Vec3::Zero()}};
    for (int i = 0; i < 5; ++i)
        five.push_back({1000, gradientSet(32)[size_t(i)]});
    // All directions have z = 0, so the xz, yz and zz entries never influence the signal, however
    // many directions there are.
    std::vector<Encoding> plane{{0, Vec3::Zero()}};
    for (int i = 0; i < 12; ++i)
        plane.push_back({1000, Vec3(std::cos(0.5 * i), std::sin(0.5 * i), 0)});
    std::vector<Encoding> noReference;
    for (const Vec3& g : gradientSet(32))
        noReference.push_back({1000, g});
    // The b-values are there but the vectors are zero, so the volumes say nothing about direction.
    std::vector<Encoding> noDirections{{0, Vec3::Zero()}};
    for (int i = 0; i < 8; ++i)
        noDirections.push_back({1000, Vec3::Zero()});

    for (const Case& c : {Case{"five", five}, Case{"plane", plane}, Case{"no b0", noReference},
                          Case{"no directions", noDirections}}) {
        // The samples are ordinary in each case, so a refusal can only come from the encodings.
        std::vector<std::vector<uint16_t>> data(c.enc.size(), std::vector<uint16_t>(4, 1000));
        std::unique_ptr<lumoDiffAcquisition> record = makeRecord(c.enc, data, 2, 2, 1);
        DTIEstimator estimator;
        EXPECT_FALSE(estimator.init(record.get())) << c.name;
        EXPECT_FALSE(estimator.isInitialized()) << c.name;
        EXPECT_FALSE(estimator.getErrorMessage().empty()) << c.name;
    }
    DTIEstimator estimator;
    EXPECT_FALSE(estimator.init(nullptr));
}

// Compared with ASSERT_EQ on floats: how voxels are shared among threads must not change a single
// bit.
TEST(DtiEstimator, ThreadsGiveTheResultOfOneThread)
{
    Layout layout;
    layout.block = 2;
    layout.slices = 3;
    int cols = 0, rows = 0;
    const std::vector<Eigen::Matrix3d> voxels = layoutTensors(layout, cols, rows);
    const std::vector<Encoding> enc = encodings(layout);
    std::unique_ptr<lumoDiffAcquisition> record =
        makeRecord(enc, samples(enc, voxels, 1000.0), cols, rows, layout.slices);
    DTIEstimator one, three;
    three.setThreadCount(3);
    ASSERT_TRUE(one.init(record.get()));
    ASSERT_TRUE(three.init(record.get()));
    for (unsigned int i = 0; i < one.getVoxelCount(); ++i)
        for (int c = 0; c < 6; ++c)
            ASSERT_EQ(one.getTensorCoefficients(i)[c], three.getTensorCoefficients(i)[c]);
}

TEST(DtiEstimator, QueriesAndSecondInit)
{
    Layout layout;
    int cols = 0, rows = 0;
    const std::vector<Eigen::Matrix3d> voxels = layoutTensors(layout, cols, rows);
    const std::vector<Encoding> enc = encodings(layout);
    std::unique_ptr<lumoDiffAcquisition> record = makeRecord(enc, samples(enc, voxels, 30000.0), cols, rows, 1);
    DTIEstimator estimator;
    ASSERT_TRUE(estimator.init(record.get()));
    const float last = estimator.FractionalAnisotropy(static_cast<unsigned int>(cols - 1));
    // The overload with column, row and slice must reach the same voxel as the flat index; in row
    // 0 of slice 0 that index is the column.
    EXPECT_EQ(estimator.FractionalAnisotropy(static_cast<unsigned short>(cols - 1), 0, 0), last);

    testing::internal::CaptureStderr();
    EXPECT_EQ(estimator.FractionalAnisotropy(estimator.getVoxelCount()), 0.0f);
    // Values no colour can have, so that an untouched output can be told from one set to 0.
    float r = -1, g = -1, b = -1;
    estimator.ColorCodedFractionalAnisotropy(estimator.getVoxelCount(), r, g, b);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DTIEstimator::FractionalAnisotropy --> Index out of range!  Value = " +
                       std::to_string(estimator.getVoxelCount())),
              std::string::npos);
    EXPECT_EQ(r, -1.0f);

    // Colour: |e * FA| of the principal axis; x block is red.
    estimator.ColorCodedFractionalAnisotropy(1u, r, g, b);
    EXPECT_NEAR(r, estimator.FractionalAnisotropy(1u), 1e-4);
    EXPECT_NEAR(g, 0.0f, 1e-3);

    // A second init keeps the first result, even for another record.
    std::vector<std::vector<uint16_t>> other(enc.size(), std::vector<uint16_t>(4, 7));
    // Four voxels of another shape: a refit would change the voxel count to 4.
    std::unique_ptr<lumoDiffAcquisition> second = makeRecord(enc, other, 2, 2, 1);
    EXPECT_TRUE(estimator.init(second.get()));
    EXPECT_EQ(estimator.FractionalAnisotropy(static_cast<unsigned int>(cols - 1)), last);
    EXPECT_EQ(estimator.getVoxelCount(), static_cast<unsigned int>(cols));
}

// order[k] is the index of the k-th largest value: {3, 1, 2} gives {0, 2, 1}. On a tie the higher
// index comes first, so {2, 2, 1} gives {1, 0, 2}.
TEST(DtiEstimator, SortsEigenvaluesLargestFirstHigherIndexOnTies)
{
    struct Case
    {
        double l[3];
        unsigned short order[3];
    };
    for (const Case& c : {Case{{3, 2, 1}, {0, 1, 2}}, Case{{1, 2, 3}, {2, 1, 0}}, Case{{1, 1, 1}, {2, 1, 0}},
                          Case{{2, 2, 1}, {1, 0, 2}}, Case{{3, 1, 2}, {0, 2, 1}}, Case{{2, 1, 3}, {2, 0, 1}},
                          Case{{1, 3, 2}, {1, 2, 0}}}) {
        unsigned short order[3];
        DTIEstimator::sortEigenvalues(c.l, order);
        EXPECT_EQ(order[0], c.order[0]);
        EXPECT_EQ(order[1], c.order[1]);
        EXPECT_EQ(order[2], c.order[2]);
    }
}

TEST(DtiEstimator, DirectionTableAndSetUp)
{
    const std::vector<float>& table = DTIEstimator::directionTable();
    // Three floats a direction. A thrice-subdivided icosahedron has 642 vertices, and one of each
    // opposite pair makes 321; the twice-subdivided one has 162, hence the 81 below.
    ASSERT_EQ(table.size(), 321u * 3);
    auto row = [&](int r) { return Vec3(table[3 * r], table[3 * r + 1], table[3 * r + 2]); };
    EXPECT_LT((row(6) - Vec3(0, 0, 1)).norm(), 1e-6);
    EXPECT_LT((row(20) - Vec3(1, 0, 0)).norm(), 1e-6);
    EXPECT_LT((row(2) - Vec3(0.525731, 0.850651, 0)).norm(), 1e-6);
    double smallest81 = 180;
    for (int i = 0; i < 321; ++i) {
        EXPECT_NEAR(row(i).norm(), 1.0, 1e-6);
        for (int j = 0; j < i; ++j) {
            const double angle = axisAngle(row(i), row(j));
            EXPECT_GT(angle, 1.0) << i << " " << j; // no pair twice
            if (i < 81)
                smallest81 = std::min(smallest81, angle);
        }
    }
    // The twice-subdivided icosahedron: neighbours about 15 degrees apart.
    EXPECT_GT(smallest81, 14.0);

    DTIEstimator estimator;
    // More than the table holds, so the setter must limit the number to 321.
    estimator.setNumberOfPolynomials(500);
    EXPECT_EQ(estimator.getNumberOfPolynomials(), 321);
    // The multinomial factor of a monomial: 2!/(1! 1! 0!) = 2 for xy and 2!/(0! 0! 2!) = 1 for
    // z^2.
    EXPECT_EQ(DTIEstimator::computeMultiplicity(2, 1, 1, 0), 2);
    EXPECT_EQ(DTIEstimator::computeMultiplicity(2, 0, 0, 2), 1);
    testing::internal::CaptureStderr();
    DTIEstimator blank;
    // The counts have to be set before the matrices are allocated; on a fresh estimator each call
    // must report this and return.
    blank.allocMatrixOfMonomials();
    blank.allocMatrixOfPolynomials();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DTIEstimator::allocMatrixOfMonomials -> Number Of Gradients is not set!"),
              std::string::npos);
    EXPECT_NE(err.find("DTIEstimator::allocMatrixOfPolynomials -> Number Of Polynomials is not set!"),
              std::string::npos);
}

} // namespace
