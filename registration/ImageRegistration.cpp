#include "registration/ImageRegistration.h"

#include "registration/Metric.h"
#include "registration/RegistrationListener.h"
#include "registration/RegistrationParameters.h"
#include "registration/Transform.h"
#include "utilities/lumoAtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

using cimg_library::CImg;

namespace {

const char kAxes[] = "xyz";

void loadImage(RegistrationImage &destination, std::uint16_t bits,
               const std::uint16_t *dimensions, const double *spacing, const void *samples)
{
    for (int a = 0; a < 3; ++a)
        destination.spacing[a] = spacing[a];
    if (dimensions[0] == 0 || dimensions[1] == 0 || dimensions[2] == 0) {
        destination.image.assign();
        return;
    }
    destination.image.assign(dimensions[0], dimensions[1], dimensions[2], 1, 0);
    if (!samples)
        return;
    const std::size_t count = destination.image.size();
    int *out = destination.image.data();
    if (bits == 8) {
        const unsigned char *in = static_cast<const unsigned char *>(samples);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
    } else if (bits == 16) {
        const std::uint16_t *in = static_cast<const std::uint16_t *>(samples);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = in[i];
    }
}

void multiply(const double *a, const double *b, double *out)
{
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = v;
        }
    std::memcpy(out, r, sizeof r);
}

void invert(const double *m, double *out)
{
    CImg<double> M(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            M(c, r) = m[4 * r + c];
    M.invert();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[4 * r + c] = M(c, r);
}

} // namespace

void matchFloatingAxes(const double *referenceCosines, const double *floatingCosines, int perm[3],
                       bool flip[3])
{
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                     {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    auto dot = [&](int i, int j) {
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            v += referenceCosines[3 * i + k] * floatingCosines[3 * j + k];
        return v;
    };
    int best = 0;
    double bestScore = -1.0;
    for (int o = 0; o < 6; ++o) {
        double score = 0.0;
        for (int i = 0; i < 3; ++i)
            score += std::fabs(dot(i, orders[o][i]));
        if (score > bestScore + 1e-12) {
            bestScore = score;
            best = o;
        }
    }
    for (int i = 0; i < 3; ++i) {
        perm[i] = orders[best][i];
        flip[i] = dot(i, perm[i]) < 0.0;
    }
}

void makeLevelImage(const RegistrationImage &source, RegistrationImage &destination, int factor)
{
    if (factor <= 1) {
        destination.image = source.image;
        for (int a = 0; a < 3; ++a)
            destination.spacing[a] = source.spacing[a];
        return;
    }
    const CImg<int> &src = source.image;
    const int w = src.width() / factor, h = src.height() / factor, d = src.depth();
    if (w <= 0 || h <= 0 || d <= 0) {
        destination.image.assign();
    } else {
        destination.image.assign(w, h, d, 1);
        cimg_forXYZ(destination.image, x, y, z) destination.image(x, y, z) =
            src(x * factor, y * factor, z);
    }
    // New voxel i is old voxel i f: the spacing grows by f.
    destination.spacing[0] = source.spacing[0] * factor;
    destination.spacing[1] = source.spacing[1] * factor;
    destination.spacing[2] = source.spacing[2];
}

ImageRegistration::ImageRegistration(const RegistrationParameters &parameters)
{
    setParameters(parameters);
}

ImageRegistration::ImageRegistration() { setParameters(RegistrationParameters()); }

ImageRegistration::~ImageRegistration()
{
    delete m_metric;
    delete m_optimizer;
    m_transform = nullptr;
    for (auto it = m_transforms.rbegin(); it != m_transforms.rend(); ++it)
        delete *it;
}

void ImageRegistration::setParameters(const RegistrationParameters &parameters)
{
    m_centroidPreAlignment = parameters.getCentroidPreAlignment();
    m_verbose = parameters.getVerbose() ? 1 : 0;
    m_logFileName = parameters.getLogFileName();
    m_outputFileName = parameters.getOutputFileName();
    m_saveHistories = parameters.getSaveHistories();
    m_writeLogFile = parameters.getWriteLogFile();
    m_writeOutputFile = parameters.getWriteOutputFile();
    m_metricStatistics = parameters.getMetricStatistics();

    m_floatingLevelFactors.clear();
    m_referenceLevelFactors.clear();
    stringToVector(parameters.getFloatingLevelFactors(), m_floatingLevelFactors);
    stringToVector(parameters.getReferenceLevelFactors(), m_referenceLevelFactors);

    for (auto it = m_transforms.rbegin(); it != m_transforms.rend(); ++it)
        delete *it;
    m_transforms.clear();
    stringToObjects(parameters.getTransformNames(), m_transforms, createTransform);
    if (m_transforms.empty())
        m_transforms.push_back(createTransform("Rigid"));

    delete m_metric;
    m_metric = createMetric(parameters.getMetricName());
    delete m_optimizer;
    m_optimizer = createOptimizer(parameters.getOptimizerName(),
                                  m_transforms.front()->getNumberOfParameters());
    m_transform = m_transforms.front();

    m_optimizer->setParameters(parameters);
    m_metric->setParameters(parameters);
    m_transforms.front()->setInitialParameters(parameters);
    m_listener = nullptr;
}

void ImageRegistration::orientFloatingImage(const double *referenceCosines,
                                            const double *floatingCosines)
{
    int perm[3];
    bool flip[3];
    matchFloatingAxes(referenceCosines, floatingCosines, perm, flip);
    floatingPermuteAxes.clear();
    floatingFlipAxes.clear();
    for (int i = 0; i < 3; ++i) {
        floatingPermuteAxes += kAxes[perm[i]];
        if (flip[i])
            floatingFlipAxes += kAxes[i];
    }
    CImg<int> &img = m_floatingImage.image;
    for (int a = 0; a < 3; ++a)
        m_floatingDimensions[a] = a == 0 ? img.width() : (a == 1 ? img.height() : img.depth());

    if (floatingPermuteAxes != "xyz") {
        if (m_verbose)
            std::cout << "floatingPermuteAxes = " << floatingPermuteAxes << std::endl;
        const int old[3] = {img.width(), img.height(), img.depth()};
        CImg<int> out(old[perm[0]], old[perm[1]], old[perm[2]], 1, 0);
        // New axis k runs along old axis perm[k].
        cimg_forXYZ(out, x, y, z)
        {
            int o[3];
            o[perm[0]] = x;
            o[perm[1]] = y;
            o[perm[2]] = z;
            out(x, y, z) = img(o[0], o[1], o[2]);
        }
        img.swap(out);
        double spacing[3] = {m_floatingImage.spacing[0], m_floatingImage.spacing[1],
                             m_floatingImage.spacing[2]};
        for (int k = 0; k < 3; ++k) {
            m_floatingImage.spacing[k] = spacing[perm[k]];
            m_floatingSpacing[k] = spacing[perm[k]];
        }
        m_floatingDimensions[0] = img.width();
        m_floatingDimensions[1] = img.height();
        m_floatingDimensions[2] = img.depth();
    }
    if (!floatingFlipAxes.empty()) {
        if (m_verbose)
            std::cout << "floatingFlipAxes = " << floatingFlipAxes << std::endl;
        for (char axis : floatingFlipAxes)
            img.mirror(axis);
    }
}

void ImageRegistration::checkLevels() const
{
    if (m_floatingLevelFactors.empty())
        throw std::runtime_error("Registration: the settings name no pyramid level.");
    const std::size_t levels = m_floatingLevelFactors.size();
    for (std::size_t l = 0; l < levels; ++l) {
        const int ff = m_floatingLevelFactors[l];
        const int rf = m_referenceLevelFactors.empty()
                           ? 1
                           : (l < m_referenceLevelFactors.size() ? m_referenceLevelFactors[l]
                                                                 : m_referenceLevelFactors.back());
        if (ff < 1 || rf < 1)
            throw std::runtime_error("Registration: pyramid level factors must be at least 1.");
        const CImg<int> &r = m_referenceImage.image;
        const CImg<int> &f = m_floatingImage.image;
        if (r.width() / rf < 2 || r.height() / rf < 2 || f.width() / ff < 2 ||
            f.height() / ff < 2 || r.depth() < 1 || f.depth() < 1)
            throw std::runtime_error(
                "Registration: the volumes are too small for the image pyramid (each level "
                "needs at least 2 x 2 voxels in a slice).");
    }
}

void ImageRegistration::setImages(std::uint16_t referenceBits,
                                  const std::uint16_t *referenceDimensions,
                                  const double *referenceSpacing, const double *referenceCosines,
                                  double centerX, double centerY, double centerZ,
                                  const void *referenceVoxels, std::uint16_t floatingBits,
                                  const std::uint16_t *floatingDimensions,
                                  const double *floatingSpacing, const double *floatingCosines,
                                  const void *floatingVoxels)
{
    loadImage(m_referenceImage, referenceBits, referenceDimensions, referenceSpacing,
              referenceVoxels);
    loadImage(m_floatingImage, floatingBits, floatingDimensions, floatingSpacing, floatingVoxels);
    if (m_verbose)
        std::cout << "preprocessando..." << std::endl;
    for (int a = 0; a < 3; ++a) {
        if (!(referenceSpacing[a] > 0.0) || !(floatingSpacing[a] > 0.0))
            throw std::runtime_error("Registration: voxel spacings must be positive.");
        m_floatingSpacing[a] = floatingSpacing[a];
    }
    if (m_referenceImage.image.is_empty() || m_floatingImage.image.is_empty())
        throw std::runtime_error("Registration: a volume has no voxels.");
    if (m_referenceImage.image.min() == m_referenceImage.image.max())
        throw std::runtime_error(
            "Registration: the reference volume holds a single intensity; nothing to register.");
    if (m_floatingImage.image.min() == m_floatingImage.image.max())
        throw std::runtime_error(
            "Registration: the floating volume holds a single intensity; nothing to register.");

    orientFloatingImage(referenceCosines, floatingCosines);

    m_center[0] = centerX * referenceSpacing[0];
    m_center[1] = centerY * referenceSpacing[1];
    m_center[2] = centerZ * referenceSpacing[2];
    for (Transform *t : m_transforms)
        t->setCenter(m_center[0], m_center[1], m_center[2]);

    // The foregrounds, for the overlap after the run.
    auto mask = [](const RegistrationImage &from, int threshold, std::vector<std::uint8_t> &out, int *dims) {
        const CImg<int> &img = from.image;
        dims[0] = img.width();
        dims[1] = img.height();
        dims[2] = img.depth();
        out.resize(img.size());
        const int *v = img.data();
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = v[i] > threshold ? 1 : 0;
    };
    mask(m_referenceImage, m_referenceForegroundThreshold, m_referenceForeground, m_referenceMaskDimensions);
    mask(m_floatingImage, m_floatingForegroundThreshold, m_floatingForeground, m_floatingMaskDimensions);
    for (int a = 0; a < 3; ++a)
        m_referenceMaskSpacing[a] = m_referenceImage.spacing[a];

    m_metric->preprocessImages(m_referenceImage, m_floatingImage);
    if (m_floatingImage.image.is_empty())
        throw std::runtime_error(
            "Registration: the floating volume is too small for its resampling factor.");
    checkLevels();
    setLevelImages(0);
}

void ImageRegistration::setLevelImages(unsigned level)
{
    auto factor = [level](const std::vector<std::int32_t> &list) {
        if (list.empty())
            return 1;
        return static_cast<int>(level < list.size() ? list[level] : list.back());
    };
    makeLevelImage(m_referenceImage, m_levelReferenceImage, factor(m_referenceLevelFactors));
    makeLevelImage(m_floatingImage, m_levelFloatingImage, factor(m_floatingLevelFactors));
}

void ImageRegistration::run(const std::vector<double> &preAlignment)
{
    m_cancelled = false;
    m_levelEvaluations.clear();
    m_levelSeconds.clear();
    const std::size_t levels = m_floatingLevelFactors.size();
    m_levels.assign(levels, RegistrationLevel());
    // NEWUOA makes at least one evaluation.
    for (std::size_t l = 0; l < levels; ++l)
        m_levels[l].budget =
            std::max<int>(static_cast<int>(m_optimizer->getMaxCallsOfLevel(static_cast<unsigned>(l))), 1);
    m_quality = RegistrationQuality();
    std::size_t current = 0;
    std::vector<double> levelStart;
    // The motion the run starts from, kept for the comparison at the end.
    RigidTransform start;
    start.setCenter(m_center[0], m_center[1], m_center[2]);
    start.setPreAlignParameters(preAlignment);
    try {
        for (std::size_t l = 0; l < levels; ++l) {
            current = l;
            if (m_verbose)
                std::cout << ">>>>> iniciando nivel " << l + 1 << " <<<<<" << std::endl;
            if (l < m_transforms.size()) {
                m_transform = m_transforms[l];
                if (l > 0)
                    m_transform->copyParameters(m_transforms[l - 1]);
            } else {
                m_transform = m_transforms.back();
            }
            m_transform->setPreAlignParameters(preAlignment);
            setLevelImages(static_cast<unsigned>(l));
            m_optimizer->setLevel(static_cast<unsigned>(l));
            std::vector<double> p = m_transform->getParameters();
            levelStart = p;
            m_transform->setParameters(p); // the pre-alignment holds from here on
            if (l == 0)
                start.copyParameters(m_transform);
            const auto begin = std::chrono::steady_clock::now();
            m_levelEvaluations.push_back(0);
            m_levelSeconds.push_back(0.0);
            try {
                m_optimizer->optimize(this, p);
            } catch (...) {
                m_levelEvaluations.back() = m_optimizer->getEvaluations();
                m_levels[l].evaluations = m_optimizer->getEvaluations();
                m_levelSeconds.back() = std::chrono::duration<double>(
                                            std::chrono::steady_clock::now() - begin)
                                            .count();
                throw;
            }
            m_levelEvaluations.back() = m_optimizer->getEvaluations();
            m_levelSeconds.back() =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            m_levels[l].evaluations = m_optimizer->getEvaluations();
            m_levels[l].ending = m_optimizer->getLastEnding();
            m_transform->setParameters(p);
            if (m_verbose)
                m_optimizer->printStatistics(std::cout);
        }
        if (m_listener) {
            m_listener->m_progress = 100;
            m_listener->update();
        }
    } catch (const RegistrationAbortException &) {
        m_cancelled = true;
        // A cancel after the last level (at the final report) leaves every
        // level as it ended.
        if (current < m_levels.size() && m_levels[current].ending == LevelEnding::NotRun)
            m_levels[current].ending = LevelEnding::Cancelled;
        // The best point recorded on the interrupted level; its start (the
        // previous level's result) when nothing was recorded.
        std::vector<double> best;
        double metric = 0.0;
        if (m_optimizer->getBestRecorded(best, metric))
            m_transform->setParameters(best);
        else if (!levelStart.empty())
            m_transform->setParameters(levelStart);
    }
    if (m_verbose)
        m_transform->print(std::cout);
    if (m_saveHistories)
        m_optimizer->saveHistory();
    if (m_metricStatistics)
        m_metric->computeStatistics();
    if (!m_cancelled)
        measureQuality(start);
    if (m_writeLogFile)
        writeLogFile();
    if (m_writeOutputFile)
        writeOutputFile();
}

double ImageRegistration::costFunction(int n, double *p)
{
    std::vector<double> v(p, p + (n > 0 ? n : 0));
    m_transform->setParameters(v);
    double value = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_transform);
    if (!std::isfinite(value))
        value = 0.0;
    m_optimizer->recordEvaluation(v, value);
    if (m_listener) {
        getForwardMatrix(m_listener->m_forwardMatrix);
        getInverseMatrix(m_listener->m_inverseMatrix);
        m_listener->m_progress = m_optimizer->getProgress();
        m_listener->update();
    }
    return -value;
}

void ImageRegistration::getForwardMatrix(double *matrix) const
{
    double P[16] = {0}, Fl[16] = {0}, Sf[16] = {0}, Sr[16] = {0};
    for (int r = 0; r < 3; ++r) {
        const char *axis = std::strchr(kAxes, floatingPermuteAxes.size() > std::size_t(r)
                                                  ? floatingPermuteAxes[r]
                                                  : kAxes[r]);
        P[4 * r + (axis && *axis ? axis - kAxes : r)] = 1.0;
        Fl[5 * r] = 1.0;
        Sf[5 * r] = m_floatingSpacing[r];
        Sr[5 * r] = 1.0 / m_referenceImage.spacing[r];
    }
    P[15] = Fl[15] = Sf[15] = Sr[15] = 1.0;
    for (char c : floatingFlipAxes) {
        const char *axis = std::strchr(kAxes, c);
        if (!axis || !*axis)
            continue;
        const int r = static_cast<int>(axis - kAxes);
        Fl[5 * r] = -1.0;
        Fl[4 * r + 3] = m_floatingDimensions[r] - 1.0;
    }
    std::vector<double> T;
    m_transform->getMatrix(T);
    if (T.size() < 16)
        T.assign({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    double M[16];
    multiply(Sr, T.data(), M);
    multiply(M, Sf, M);
    multiply(M, Fl, M);
    multiply(M, P, M);
    std::memcpy(matrix, M, sizeof M);
}

void ImageRegistration::getInverseMatrix(double *matrix) const
{
    double M[16];
    getForwardMatrix(M);
    invert(M, matrix);
}

void ImageRegistration::writeRecord(std::ostream &os, bool withMatrix)
{
    os.imbue(std::locale::classic());
    m_transform->print(os);
    os << "floatingPermuteAxes = '" << floatingPermuteAxes << "'; floatingFlipAxes = '"
       << floatingFlipAxes << "';\n";
    if (withMatrix) {
        double M[16];
        getForwardMatrix(M);
        os << "M_fwd = [";
        for (int i = 0; i < 16; ++i) {
            os << M[i];
            if (i == 15)
                os << "];\n";
            else
                os << (i % 4 == 3 ? "; " : ", ");
        }
    }
    m_optimizer->printStatistics(os);
    os << "status = '" << (m_cancelled ? "cancelled" : "completed") << "';\n";
    // How each level ended: on convergence or on its evaluation budget.
    for (std::size_t l = 0; l < m_levels.size(); ++l) {
        const RegistrationLevel &level = m_levels[l];
        os << "level" << l + 1 << " = '" << levelEndingName(level.ending) << "'; evaluations" << l + 1
           << " = " << level.evaluations << "; budget" << l + 1 << " = " << level.budget << ";\n";
    }
    if (withMatrix && m_quality.measured) {
        const RegistrationQuality &q = m_quality;
        os << "overlap = " << q.overlapFraction << "; overlapVolume = " << q.overlap
           << "; referenceForeground = " << q.referenceForeground
           << "; floatingForeground = " << q.floatingForeground << ";\n";
        os << "metricStart = " << q.startMetric << "; metricEnd = " << q.finalMetric << "; result = '"
           << (isDoubtful(q) ? "doubtful" : "sound") << "';\n";
    }
    if (withMatrix)
        m_metric->writeStatistics(os);
}

double ImageRegistration::foregroundOverlap() const
{
    const int *nf = m_floatingMaskDimensions;
    const int *nr = m_referenceMaskDimensions;
    if (m_floatingForeground.empty() || m_referenceForeground.empty())
        return 0.0;
    std::vector<double> T;
    m_transform->getMatrix(T);
    if (T.size() < 12)
        return 0.0;
    // Every voxel up to a few million samples, else a regular subset.
    const double total = static_cast<double>(m_floatingForeground.size());
    const int stride = std::max(1, static_cast<int>(std::ceil(std::cbrt(total / 4.0e6))));
    std::size_t inside = 0, hits = 0;
    for (int k = 0; k < nf[2]; k += stride)
        for (int j = 0; j < nf[1]; j += stride)
            for (int i = 0; i < nf[0]; i += stride) {
                if (!m_floatingForeground[(static_cast<std::size_t>(k) * nf[1] + j) * nf[0] + i])
                    continue;
                ++inside;
                const double px = i * m_floatingSpacing[0], py = j * m_floatingSpacing[1],
                             pz = k * m_floatingSpacing[2];
                const double q[3] = {T[0] * px + T[1] * py + T[2] * pz + T[3],
                                     T[4] * px + T[5] * py + T[6] * pz + T[7],
                                     T[8] * px + T[9] * py + T[10] * pz + T[11]};
                long r[3];
                bool in = true;
                for (int a = 0; a < 3 && in; ++a) {
                    const double x = std::floor(q[a] / m_referenceMaskSpacing[a] + 0.5);
                    in = x >= 0.0 && x <= nr[a] - 1;
                    r[a] = in ? static_cast<long>(x) : 0;
                }
                if (in && m_referenceForeground[(static_cast<std::size_t>(r[2]) * nr[1] + r[1]) * nr[0] + r[0]])
                    ++hits;
            }
    return inside > 0 ? static_cast<double>(hits) / inside : 0.0;
}

void ImageRegistration::measureQuality(const Transform &start)
{
    RegistrationQuality q;
    std::size_t reference = 0, floating = 0;
    for (std::uint8_t v : m_referenceForeground)
        reference += v;
    for (std::uint8_t v : m_floatingForeground)
        floating += v;
    q.referenceForeground = static_cast<double>(reference) * m_referenceMaskSpacing[0] * m_referenceMaskSpacing[1] *
                            m_referenceMaskSpacing[2];
    q.floatingForeground =
        static_cast<double>(floating) * m_floatingSpacing[0] * m_floatingSpacing[1] * m_floatingSpacing[2];
    q.overlap = foregroundOverlap() * q.floatingForeground;
    const double smaller = std::min(q.referenceForeground, q.floatingForeground);
    q.overlapFraction = smaller > 0.0 ? std::min(1.0, q.overlap / smaller) : 0.0;
    // Both values on the images of the level the run ended on.
    q.startMetric = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, start);
    q.finalMetric = m_metric->getValue(m_levelReferenceImage, m_levelFloatingImage, *m_transform);
    if (!std::isfinite(q.startMetric))
        q.startMetric = 0.0;
    if (!std::isfinite(q.finalMetric))
        q.finalMetric = 0.0;
    q.measured = true;
    m_quality = q;
}

void ImageRegistration::writeOutputFile()
{
    std::ostringstream out;
    writeRecord(out, true);
    // Replaced only once complete; a link of that name is not written through.
    std::string error;
    if (!lumoWriteFileAtomically(m_outputFileName, out.str(), &error, lumoLinkPolicy::Refuse))
        std::cerr << "nao foi possivel escrever " << m_outputFileName << "\n"
                  << "ImageRegistration::writeOutputFile -> " << error << std::endl;
}

void ImageRegistration::writeLogFile()
{
    std::ofstream out(m_logFileName, std::ios::out | std::ios::app);
    if (!out) {
        std::cerr << "nao foi possivel escrever " << m_logFileName << std::endl;
        return;
    }
    writeRecord(out, false);
}
