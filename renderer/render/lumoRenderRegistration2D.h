#ifndef LUMO_RENDER_REGISTRATION_2D_H
#define LUMO_RENDER_REGISTRATION_2D_H

#include "renderer/render/lumoRender2D.h"

#include <glm/glm.hpp>

// Fused slice of a registration (renderer kinds 6 to 8): the reference slice
// and the floating volume resampled where the inverse registration matrix
// puts each point, blended by the reference weight. Slice, cursor, plane
// lines and texts are those of the ordinary slice view; the slice follows
// the shared slice of its orientation.
class lumoRenderRegistration2D : public lumoRender2D
{
public:
    lumoRenderRegistration2D() = default;

    void initialize() override;
    void render() override;
    // The pair is set by setAcquisitions.
    void setAcquisition(lumoAcquisitionAbstract *) override {}

    void setAcquisitions(lumoAcquisition *reference, lumoAcquisition *floating);
    lumoAcquisition *getFloatingAcquisition() const { return m_floatData; }
    glm::vec4 getReferenceDimensions() const { return m_refDimensions; }
    glm::vec4 getFloatingDimensions() const { return m_floatDimensions; }
    glm::vec4 getFloatingScaleFactors() const { return m_floatScaleFactors; }

    void setBlendingFactor(float factor) { m_blendingFactor = factor; }
    float getBlendingFactor() const { return m_blendingFactor; }
    // Copies the shared inverse registration matrix.
    void loadRegistrationMatrix();
    const glm::mat4 &getInverseRegistrationMatrix() const { return m_inverseRegistrationMatrix; }
    // A left press with the cursor or a plane tool on (widget pixels).
    void setPressPosition(int x, int y) { setMousePress(x, y); }
    // A chosen slice (showSlice), kept inside the volume; true when the
    // followed cursor or plane point moved onto it.
    bool setSliceClamped(int index);

private:
    lumoAcquisition *m_floatData = nullptr;
    glm::vec4 m_refDimensions{1.0f};
    glm::vec4 m_floatDimensions{1.0f};
    glm::vec4 m_floatScaleFactors{1.0f};
    glm::mat4 m_inverseRegistrationMatrix{1.0f};
    float m_blendingFactor = 0.5f;
};

#endif // LUMO_RENDER_REGISTRATION_2D_H
