#ifndef LUMO_REGISTRATION_METRIC_H
#define LUMO_REGISTRATION_METRIC_H

#include "registration/GradientAlignmentTerm.h"
#include "registration/RegistrationImage.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class RegistrationParameters;
class Transform;

// Similarity of the floating image moved by a transform with the reference
// image; larger is better.
class Metric
{
public:
    virtual ~Metric() {}
    virtual double getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                            const Transform &transform) = 0;
    virtual void preprocessImages(RegistrationImage &reference, RegistrationImage &floating) = 0;
    virtual void setParameters(const RegistrationParameters &parameters) = 0;
    virtual void writeStatistics(std::ostream &os) const {}
    virtual void computeStatistics() {}
    virtual const cimg_library::CImg<double> &getJointHistogram() const { return m_emptyHistogram; }
    // Only floating voxels whose entry is non-zero are sampled (one per
    // voxel of the floating image evaluated, x fastest; not owned). Null,
    // or a list of another size: every voxel.
    void setFloatingMask(const std::vector<std::uint8_t> *mask) { m_floatingMask = mask; }

protected:
    // The mask for an image of `voxels` voxels, or null.
    const std::uint8_t *floatingMaskFor(std::size_t voxels) const
    {
        return m_floatingMask && m_floatingMask->size() == voxels ? m_floatingMask->data() : nullptr;
    }

    cimg_library::CImg<double> m_emptyHistogram;
    const std::vector<std::uint8_t> *m_floatingMask = nullptr;
};

// "MI", "NMI", "ECC", "NCC"; any other name gives MIMetric. Owned by the caller.
Metric *createMetric(const std::string &name);

// Rescales every value v of image to (v - min) / (max - min) * (bins - 1),
// single precision, truncated; a constant image or one bin gives zeros.
void rescaleToBins(RegistrationImage &image, int bins);

// Resamples image by factor (trilinear) to floor(factor * n) voxels per axis;
// the first and last voxel of each axis keep their positions and the spacing
// follows: s (n - 1) / (n' - 1) (s for n' = 1). An axis keeps at least one
// voxel; a factor that is not positive empties the image.
void resampleImage(RegistrationImage &image, double factor);

class MIMetric : public Metric
{
public:
    enum HistogramKind { PVI = 0, HPV = 1, TRI = 2 };

    MIMetric();
    double getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                    const Transform &transform) override;
    void preprocessImages(RegistrationImage &reference, RegistrationImage &floating) override;
    void setParameters(const RegistrationParameters &parameters) override;
    void writeStatistics(std::ostream &os) const override;
    void computeStatistics() override;
    const cimg_library::CImg<double> &getJointHistogram() const override
    {
        return m_jointHistogram;
    }

    int getHistogramKind() const { return m_histogramInterpolation; }
    int getNumberOfThreads() const { return m_numberOfThreads; }
    const GradientAlignmentTerm &getGradientTerm() const { return m_gradient; }

protected:
    // Fills m_jointHistogram (and the gradient mean) for one evaluation and
    // the normalised histogram and marginals from it.
    void accumulate(const RegistrationImage &reference, const RegistrationImage &floating,
                    const Transform &transform);
    void sampleSlices(const RegistrationImage &reference, const RegistrationImage &floating,
                      const Transform &transform, int first, int last, double *histogram,
                      double &gradientSum) const;
    double mutualInformation() const;
    static double entropy(const double *p, std::size_t n);

    std::int32_t m_referenceBins = 256;
    std::int32_t m_floatingBins = 256;
    cimg_library::CImg<double> m_jointHistogram;      // W x H
    cimg_library::CImg<double> m_normalizedHistogram; // W x H
    std::vector<double> m_floatingMarginal, m_referenceMarginal;
    std::vector<double> I1fR, I1rF, I2fR, I2rF, I3fR, I3rF;
    bool m_useGradient = true;
    std::int32_t m_numberOfThreads = 8;
    std::int32_t m_histogramInterpolation = PVI;
    GradientAlignmentTerm m_gradient;
    double m_floatingSampling = 1.0;
    double m_gradientMean = 0.0;
    std::vector<double> m_workerHistograms;
};

class NMIMetric : public MIMetric
{
public:
    double getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                    const Transform &transform) override;

protected:
    // Fills the three entropies from the last histogram; false when the
    // denominator entropy is 0.
    void computeEntropies();

    double m_floatingEntropy = 0.0;
    double m_referenceEntropy = 0.0;
    double m_jointEntropy = 0.0;
};

class ECCMetric : public NMIMetric
{
public:
    double getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                    const Transform &transform) override;
};

// Uncentred normalised cross-correlation Sfr / sqrt(Srr Sff), 0 when
// Srr Sff is 0.
class NCCMetric : public Metric
{
public:
    double getValue(const RegistrationImage &reference, const RegistrationImage &floating,
                    const Transform &transform) override;
    void preprocessImages(RegistrationImage &reference, RegistrationImage &floating) override;
    void setParameters(const RegistrationParameters &parameters) override;

private:
    std::int32_t m_referenceBins = 256;
    std::int32_t m_floatingBins = 256;
    std::int32_t m_numberOfThreads = 8;
};

#endif // LUMO_REGISTRATION_METRIC_H
