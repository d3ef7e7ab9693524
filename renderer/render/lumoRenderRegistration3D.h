#ifndef LUMO_RENDER_REGISTRATION_3D_H
#define LUMO_RENDER_REGISTRATION_3D_H

#include "registration/Registration.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRaycastPass.h"
#include "renderer/render/lumoRegistrationResult.h"
#include "renderer/render/lumoRender3D.h"

#include <QString>

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QGLWidget;
class lumoFrameBufferObject;
class lumoShaderProgram;
class lumoTextRenderer;

// Fused ray caster of a registration (renderer kind 5): the reference
// volume is marched between the entry and exit points of its box, the
// floating volume sampled where the inverse registration matrix puts each
// sample, both coloured through their own transfer functions and blended by
// the reference weight. It also runs the registration itself: background
// masking by depth maps, the engine, the report and the shared matrices.
class lumoRenderRegistration3D : public lumoAbstractRender
{
public:
    // The engine call.
    using Driver = std::function<RegistrationResult(RegistrationVolume &, RegistrationVolume &, double *, double *,
                                                    RegistrationListener *, const RegistrationOptions *)>;

    lumoRenderRegistration3D();
    ~lumoRenderRegistration3D() override;

    // OpenGL objects of the view (its context current); once.
    void initialize() override;
    void render() override;
    void resize(int width, int height) override;
    void setAcquisition(lumoAcquisitionAbstract *) override {}
    lumoAcquisition *getAcquisition() override { return m_RefData; }
    void setTransferFunction(lumoTransferFunctionTable *) override {}

    void setAcquisitions(lumoAcquisition *reference, lumoAcquisition *floating);
    lumoAcquisition *getReferenceAcquisition() const { return m_RefData; }
    lumoAcquisition *getFloatingAcquisition() const { return m_FloatData; }
    void setRegistrationListener(RegistrationListener *listener) { m_listener = listener; }
    // Copies the record; null changes nothing.
    void setRegistrationOptions(const RegistrationOptions *options);
    const RegistrationOptions &getRegistrationOptions() const { return m_options; }

    // Runs the registration once, with some context of the shared group
    // current: masking, engine (or built-in matrices), report, shared
    // matrices. Later calls return the first outcome. Never throws.
    lumoRegistrationOutcome runRegistration();
    const lumoRegistrationOutcome &getOutcome() const { return m_outcome; }

    // Background masking of one volume's 16-bit copy (x fastest) by depth
    // maps of its 3D texture; needs a current context.
    void maskVolume(unsigned short *copy, const glm::ivec3 &dimensions, const glm::dvec3 &spacing, GLuint texture,
                    float noise);

    void setWidget(QGLWidget *widget) { m_widget = widget; }
    // Makes the view's context current (set by the view).
    void setMakeCurrent(std::function<void()> makeCurrent) { m_makeCurrent = std::move(makeCurrent); }
    QGLWidget *getWidget() const { return m_widget; }
    void setBlendingFactor(float factor) { m_blendingFactor = factor; }
    float getBlendingFactor() const { return m_blendingFactor; }
    // Clip box values in [-1, 1].
    void setClippingValues(float xLeft, float xRight, float yBottom, float yTop, float zBack, float zFront);
    lumoClipBox getClipBox() const { return m_clipBox; }
    // The reference volume's clip box when the run starts (whole by
    // default): the shared box every view follows after the run.
    void setReferenceClipBox(const lumoClipBox &box) { m_referenceClipBox = box; }
    const lumoClipBox &getReferenceClipBox() const { return m_referenceClipBox; }
    void setFBOSize(int index);
    float getFBOScale() const { return m_fboScale; }
    void setFixedLowSteps();
    void unsetFixedLowSteps();
    void setSteps(int steps) { m_steps = steps; }
    int getSteps() const { return m_steps; }
    int getStepsMode() const;
    bool saveImage(const QString &fileName);
    static glm::mat4 getInverseRegistrationMatrix();

    void setRotationMatrix(const glm::mat4 &m) { m_rotationMatrix = m; }
    void setZoomMatrix(const glm::mat4 &m) { m_zoomMatrix = m; }
    void setTranslationMatrix(const glm::mat4 &m) { m_translationMatrix = m; }
    void setModelMatrix(const glm::mat4 &m) { m_modelMatrix = m; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    glm::mat4 getZoomMatrix() const { return m_zoomMatrix; }
    glm::mat4 getTranslationMatrix() const { return m_translationMatrix; }
    glm::mat4 getModelMatrix() const { return m_modelMatrix; }
    glm::vec4 getClippingPlane() const { return m_clippingPlane; }
    glm::vec4 getReferenceScaleFactors() const { return m_refScaleFactors; }
    bool isInitialized() const { return m_initialized; }
    int getFBOWidth() const { return m_baseWidth; }
    int getFBOHeight() const { return m_baseHeight; }
    float getReferenceNoise() const { return m_refNoise; }

    // Model matrix of the plane mode for a plane normal (the zoom on the
    // right); a zero normal gives no matrix (false).
    static bool planeModelMatrix(const glm::vec3 &normal, const glm::mat4 &zoom, glm::mat4 &model);

    // The engine call of every run (the application installs the engine's
    // driver; without one a run fails).
    static void setDriver(Driver driver);
    static bool hasDriver();

private:
    void createFrameBuffers(int width, int height);
    void destroyFrameBuffers();
    void drawCube(const glm::mat4 &mvp);
    void renderFaces(const glm::mat4 &mvp);
    void renderRaycast();
    void renderResult(GLuint target);
    void runRegistrationSteps(lumoRegistrationOutcome &outcome);
    void publishRegistrationMatrices(const double forward[16], const double inverse[16]);
    void renderDepthMap(lumoShaderProgram *program, GLuint vertexArray, const glm::vec4 &scale,
                        const glm::vec4 &half, int firstAxis, int secondAxis, int viewAxis, int side, float noise,
                        int width, int height, std::vector<float> &depth);

    lumoAcquisition *m_RefData = nullptr;
    lumoAcquisition *m_FloatData = nullptr;
    glm::vec4 m_refScaleFactors{1.0f};
    glm::vec4 m_floatScaleFactors{1.0f};
    glm::vec4 m_refDimensions{1.0f};
    glm::vec4 m_floatDimensions{1.0f};

    lumoFrameBufferObject *m_fboFrontFaces = nullptr;
    lumoFrameBufferObject *m_fboBackFaces = nullptr;
    lumoFrameBufferObject *m_fboRaycast = nullptr;
    lumoShaderProgram *m_programFaces = nullptr;
    lumoShaderProgram *m_programRaycast = nullptr;
    lumoShaderProgram *m_programResult = nullptr;
    lumoShaderProgram *m_programCursorDepth = nullptr;
    lumoShaderProgram *m_programCursor = nullptr;

    int m_width = 0;
    int m_height = 0;
    int m_baseWidth = 400;
    int m_baseHeight = 400;
    int m_steps = 0;
    float m_fboScale = 1.0f;
    bool m_fixedLowStepsRequested = false;
    bool m_lowStepsEnabled = false;
    bool m_progressiveScaling = false;

    lumoClipBox m_clipBox;
    lumoClipBox m_referenceClipBox;
    float m_refNoise = 0.0f;
    float m_blendingFactor = 0.5f;

    glm::mat4 m_projectionMatrix{1.0f};
    glm::mat4 m_modelMatrix{1.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_zoomMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::vec4 m_clippingPlane{0.0f};

    lumoScreenQuad m_quad;
    lumoProxyBox m_cube;

    QGLWidget *m_widget = nullptr;
    std::function<void()> m_makeCurrent;
    RegistrationListener *m_listener = nullptr;
    RegistrationOptions m_options;
    bool m_initialized = false;
    bool m_registrationStarted = false;
    lumoRegistrationOutcome m_outcome;
    lumoTextRenderer *m_textRenderer = nullptr;
};

#endif // LUMO_RENDER_REGISTRATION_3D_H
