/*
 * Draws one slice of a reference volume fused with a floating volume on a single quad.
 * setAcquisitions stores the pair with its dimensions, initialize swaps the fused shader into the
 * inherited slice view, and render settles the slice, binds the four textures and draws the quad,
 * then the inherited cursor, plane lines and texts. Apart from clearing the window, render does
 * nothing until initialize has run.
 */
#include "renderer/render/lumoRenderRegistration2D.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextureRegistry.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace {

glm::vec4 dimensionsOf(const lumoAcquisition *a)
{
    return glm::vec4(a->getDimensions(0), a->getDimensions(1), a->getDimensions(2), 1.0f);
}

} // namespace

void lumoRenderRegistration2D::setAcquisitions(lumoAcquisition *reference, lumoAcquisition *floating)
{
    // The base version is named explicitly because this class overrides setAcquisition with an
    // empty body. A null volume is stored, but its dimensions and scale factors keep their earlier
    // values.
    lumoRender2D::setAcquisition(reference);
    m_floatData = floating;
    if (reference != nullptr)
        m_refDimensions = dimensionsOf(reference);
    if (floating != nullptr) {
        m_floatDimensions = dimensionsOf(floating);
        const glm::dvec3 spacing(floating->getPixelSpacing(0), floating->getPixelSpacing(1),
                                 floating->getPixelSpacing(2));
        m_floatScaleFactors = lumoSlice2D::scaleFactors(glm::ivec3(m_floatDimensions), spacing);
    }
}

void lumoRenderRegistration2D::initialize()
{
    if (isInitialized())
        return;
    // The base set-up has to run first: it sets the plain slice program, which the assignment
    // below replaces.
    lumoRender2D::initialize();
    // The fused slice program takes the place of the plain one, which stays
    // the share group's.
    m_sliceProgram = lumoShareGroup::program(":/simple_vert", ":/castregister2d_frag");
    m_firstUpload = true;
}

void lumoRenderRegistration2D::loadRegistrationMatrix()
{
    // render sends this member, not the shared matrix, so a later registration shows here only
    // after another call.
    m_inverseRegistrationMatrix = lumoControl::m_inverseRegistrationMatrix;
}

bool lumoRenderRegistration2D::setSliceClamped(int index)
{
    const int count = static_cast<int>(m_sliceCount);
    // The inner max keeps the upper bound at 0 when there are no slices, because std::clamp needs
    // its low bound not to exceed the high one. With 200 slices, 250 becomes 199 and -3 becomes 0.
    return showSlice(static_cast<unsigned int>(std::clamp(index, 0, std::max(count - 1, 0))));
}

void lumoRenderRegistration2D::render()
{
    // Clearing comes before the check, so a view that is not set up yet shows black instead of
    // leftover pixels.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!isInitialized())
        return;
    m_viewport = lumoSlice2D::squareViewport(m_windowWidth, m_windowHeight);
    glViewport(m_viewport.x, m_viewport.y, m_viewport.z, m_viewport.w);
    m_modelViewMatrix = m_translationMatrix * m_rotationMatrix * m_scaleMatrix;
    m_mvpMatrix = m_projectionMatrix * m_modelViewMatrix;
    // The slice, and its texts, before anything is drawn.
    settleSlice();

    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const short refId = m_acquisition != nullptr ? static_cast<short>(m_acquisition->getId()) : static_cast<short>(-1);
    const short fltId = m_floatData != nullptr ? static_cast<short>(m_floatData->getId()) : static_cast<short>(-1);
    const GLuint textures[4] = {registry->getTexture1D(refId, 1), registry->getTexture3D(refId, 0),
                                registry->getTexture1D(fltId, 1), registry->getTexture3D(fltId, 0)};
    const GLenum units[4] = {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE3, GL_TEXTURE4};
    const GLenum targets[4] = {GL_TEXTURE_1D, GL_TEXTURE_3D, GL_TEXTURE_1D, GL_TEXTURE_3D};
    const char *const names[4] = {"ref_transferfunction", "ref_volumetexture", "float_transferfunction",
                                  "float_volumetexture"};
    // Sampler uniforms take the plain unit index, so GL_TEXTURE3 is passed as 3. Entry i of all
    // five arrays describes the same texture, so they must be changed together.
    const int unitIndex[4] = {0, 1, 3, 4};

    // glUniform calls act on the program in use, hence the bind first. If it fails, only the slice
    // is left out; the overlays below are still drawn.
    if (m_sliceProgram->bind()) {
        const GLuint id = m_sliceProgram->getProgramId();
        for (int i = 0; i < 4; ++i) {
            glActiveTexture(units[i]);
            glBindTexture(targets[i], textures[i]);
            glUniform1i(glGetUniformLocation(id, names[i]), unitIndex[i]);
        }
        glUniform4fv(glGetUniformLocation(id, "ref_phyDimensions"), 1, glm::value_ptr(m_refDimensions));
        glUniform4fv(glGetUniformLocation(id, "float_phyDimensions"), 1, glm::value_ptr(m_floatDimensions));
        glUniform1f(glGetUniformLocation(id, "blending_factor"), m_blendingFactor);
        glUniformMatrix4fv(glGetUniformLocation(id, "inv_registration_matrix"), 1, GL_FALSE,
                           glm::value_ptr(m_inverseRegistrationMatrix));

        updateSliceQuad();

        glUniformMatrix4fv(glGetUniformLocation(id, "mvp_matrix"), 1, GL_FALSE, glm::value_ptr(m_mvpMatrix));
        glUniform4fv(glGetUniformLocation(id, "scaleFactors"), 1, glm::value_ptr(m_scaleFactors));
        glBindVertexArray(m_quadVertexArray);
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
        glBindVertexArray(0);
        m_sliceProgram->release();
        // Counting down ends on unit 0, which leaves GL_TEXTURE0 active for the drawing that
        // follows.
        for (int i = 3; i >= 0; --i) {
            glActiveTexture(units[i]);
            glBindTexture(targets[i], 0);
        }
    }

    if (m_cursorEnabled)
        renderCursor();
    if (lumoControl::m_planeMode)
        renderPlaneTool();
    renderTexts();
}
