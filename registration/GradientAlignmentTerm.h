#ifndef LUMO_REGISTRATION_GRADIENT_ALIGNMENT_TERM_H
#define LUMO_REGISTRATION_GRADIENT_ALIGNMENT_TERM_H

#include "registration/RegistrationImage.h"

#include <cstdint>

class RegistrationParameters;

// Gradient alignment of the two images at corresponding points: the squared
// cosine of the angle between the gradients times the smaller length.
class GradientAlignmentTerm
{
public:
    enum Operator { CentralDifferences = 0, Deriche = 1, Gaussian = 2 };

    GradientAlignmentTerm();

    void setParameters(const RegistrationParameters &parameters);
    void enable() { m_enabled = true; }
    void disable() { m_enabled = false; }
    bool isEnabled() const { return m_enabled; }
    int getOperator() const { return m_operator; }
    double getScale() const { return m_scale; }

    // Gradient images of both (full-resolution, rescaled) images.
    void prepare(const RegistrationImage &reference, const RegistrationImage &floating);
    // x, y and z derivative images of image by the given operator kind.
    cimg_library::CImgList<double> computeGradient(const RegistrationImage &image,
                                                   int kind) const;
    // Per-sample value for floating point P and its transform Q (mm).
    double evaluate(double px, double py, double pz, double qx, double qy, double qz) const;

private:
    cimg_library::CImgList<float> m_referenceGradient;
    cimg_library::CImgList<float> m_floatingGradient;
    double m_referenceSpacing[3] = {1.0, 1.0, 1.0};
    double m_floatingSpacing[3] = {1.0, 1.0, 1.0};
    bool m_enabled = true;
    double m_scale = 3.0;
    std::int32_t m_operator = Gaussian;
};

#endif // LUMO_REGISTRATION_GRADIENT_ALIGNMENT_TERM_H
