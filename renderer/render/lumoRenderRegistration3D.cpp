/*
 * Ray casts a reference and a floating volume into one fused 3D view, and runs the registration
 * that aligns them. A frame takes three passes: the faces of the clip box go into two frame
 * buffers, the ray cast reads those and fills a third, and the result is drawn to the caller's
 * target. runRegistration masks the background out of 16-bit copies of both volumes, gets the
 * matrices from a built-in entry or the installed driver, and publishes them through lumoControl,
 * where render picks up the inverse. Both paths issue OpenGL calls and need a current context.
 */
#include "renderer/render/lumoRenderRegistration3D.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/lumoGLSetup.h"
#include "renderer/render/lumoRegistrationResult.h"
#include "renderer/render/lumoRender2D.h"
#include "renderer/render/lumoRender2DMath.h"
#include "renderer/lumoImageFile.h"

#include <QGLWidget>
#include <QImage>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace {

lumoRenderRegistration3D::Driver &driverSlot()
{
    // One driver serves all instances. It is built on the first call, so it exists however early
    // setDriver is used.
    static lumoRenderRegistration3D::Driver driver;
    return driver;
}

using lumoUniform::set1f;
using lumoUniform::set1i;
using lumoUniform::set4f;
using lumoUniform::setMatrix;

void bindTexture(GLenum unit, GLenum target, GLuint texture)
{
    glActiveTexture(unit);
    glBindTexture(target, texture);
}

glm::ivec3 dimensionsOf(const lumoAcquisition *a)
{
    return glm::ivec3(a->getDimensions(0), a->getDimensions(1), a->getDimensions(2));
}

glm::dvec3 spacingOf(const lumoAcquisition *a)
{
    return glm::dvec3(a->getPixelSpacing(0), a->getPixelSpacing(1), a->getPixelSpacing(2));
}

// The engine's record of a volume (without its voxel copy).
RegistrationVolume volumeRecord(const lumoAcquisition *a)
{
    // The record's m_voxelCopy is left alone here; runRegistrationSteps fills it with sampleCopy
    // and also frees it.
    RegistrationVolume v;
    for (unsigned short i = 0; i < 3; ++i) {
        v.m_dimensions[i] = a->getDimensions(i);
        v.m_spacing[i] = a->getPixelSpacing(i);
        v.m_origin[i] = a->getOrigin(i);
        // The cosines are stored row after row: element (2, 1) goes to index 3 * 2 + 1 = 7.
        for (unsigned short c = 0; c < 3; ++c)
            v.m_dirCos[3 * i + c] = a->getDirCos(i, c);
    }
    v.m_samplesPerPixel = a->getSamplesPerPixel();
    v.m_bitsAllocated = a->getBitsAllocated();
    v.m_bitsStored = a->getBitsStored();
    v.m_highBit = a->getHighBit();
    v.m_rescaleSlope = a->getRescaleSlope();
    v.m_rescaleIntercept = a->getRescaleIntercept();
    v.m_imageBufferSize = a->getImageBufferSize();
    v.m_imageBuffer = a->getImageBuffer();
    v.m_umin = a->getUmin();
    v.m_umax = a->getUmax();
    // The lower threshold is the background the masking removes.
    v.m_foregroundThreshold = std::max(a->getThreshold(), 0);
    return v;
}

// The volume's samples as 16-bit values (8-bit samples widened); zeros where
// the buffer is shorter than the dimensions.
std::uint16_t *sampleCopy(const lumoAcquisition *a)
{
    const glm::ivec3 n = dimensionsOf(a);
    // The first factor is widened before multiplying, so 2048 x 2048 x 1024 gives 4294967296
    // instead of overflowing an int.
    const std::size_t count = static_cast<std::size_t>(n.x) * n.y * n.z;
    // The trailing parentheses zero the array, which supplies the zeros for missing samples. The
    // length is at least 1 even for an empty volume. The caller owns the array and must release it
    // with delete[].
    auto *copy = new std::uint16_t[std::max<std::size_t>(count, 1)]();
    const std::size_t bytes = static_cast<std::size_t>(std::max(a->getImageBufferSize(), 0));
    // Copies no more than both sides hold. For 1000 samples and a buffer of 1500 bytes at 2 bytes
    // each, 750 are copied and the last 250 stay 0. A negative buffer size counts as 0.
    const std::size_t available = std::min(count, bytes / a->getBytesPerSample());
    if (a->getImageBuffer() == nullptr)
        return copy;
    if (a->getBytesPerSample() == 1) {
        // Read as unsigned, so a sample of 200 widens to 200 and not to a value with the sign bit
        // spread.
        const auto *source = reinterpret_cast<const unsigned char *>(a->getImageBuffer());
        std::copy(source, source + available, copy);
    } else {
        std::copy(a->getImageBuffer(), a->getImageBuffer() + available, copy);
    }
    return copy;
}

// Map axes and viewing direction of the three masking passes.
struct MaskPass
{
    // The axes are indices into (x, y, z): the first gives the map's width, the second its height,
    // and the view axis is the one depth is measured along. side picks one of the two opposite
    // directions in kDepthViews.
    int firstAxis;
    int secondAxis;
    int viewAxis;
    int side;
};
// The first pass looks along z onto an x-y map; the other two look along y onto an x-z map, from
// opposite sides. maskVolume hands the row's position plus one to clearColumns, so the order of
// the rows is part of that call's meaning.
const MaskPass kMaskPasses[3] = {{0, 1, 2, 1}, {0, 2, 1, 0}, {0, 2, 1, 1}};

// Euler angles (degrees) of the depth camera by view axis and side.
const glm::vec3 kDepthViews[3][2] = {
    {{0.0f, 90.0f, 0.0f}, {180.0f, 90.0f, 0.0f}},
    {{270.0f, 180.0f, 0.0f}, {90.0f, 0.0f, 0.0f}},
    {{0.0f, 0.0f, 0.0f}, {0.0f, 180.0f, 0.0f}},
};

// Depth box [0, s]^3: four vertices per face, corners in {0, 1}^3.
const unsigned char kBoxCorners[24][3] = {
    {0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, // z = 0
    {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, // z = s_z
    {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, // y = s_y
    {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, // y = 0
    {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, // x = 0
    {1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, // x = s_x
};

const char *const kThisFile = "renderer/render/lumoRenderRegistration3D.cpp";

} // namespace

// ---------------------------------------------------------------------------
// Construction

lumoRenderRegistration3D::lumoRenderRegistration3D()
{
    m_textRenderer = new lumoTextRenderer();
}

lumoRenderRegistration3D::~lumoRenderRegistration3D()
{
    delete m_textRenderer;
    // The frame buffers, programs and meshes below are set up by initialize, so an object that
    // never got that far has none to release. Otherwise the context that holds them must be
    // current here.
    if (!m_initialized)
        return;
    destroyFrameBuffers();
    for (lumoShaderProgram **p : {&m_programFaces, &m_programRaycast, &m_programResult, &m_programCursorDepth,
                                  &m_programCursor})
        deleteProgram(*p);
    m_quad.release();
    m_cube.release();
}

// Replaces the driver for every instance at once. Passing an empty one makes hasDriver false
// again, and a run that finds no built-in entry then fails.
void lumoRenderRegistration3D::setDriver(Driver driver) { driverSlot() = std::move(driver); }

bool lumoRenderRegistration3D::hasDriver() { return static_cast<bool>(driverSlot()); }

void lumoRenderRegistration3D::setAcquisitions(lumoAcquisition *reference, lumoAcquisition *floating)
{
    // The pointers are borrowed: this class never deletes the volumes, so they have to outlive
    // their use here. A null one is stored too, while the scale factors and dimensions of the
    // former volume stay.
    m_RefData = reference;
    m_FloatData = floating;
    if (reference != nullptr) {
        m_refScaleFactors = lumoRender3D::computeScaleFactors(reference);
        m_refDimensions = glm::vec4(glm::vec3(dimensionsOf(reference)), 1.0f);
    }
    if (floating != nullptr) {
        m_floatScaleFactors = lumoRender3D::computeScaleFactors(floating);
        m_floatDimensions = glm::vec4(glm::vec3(dimensionsOf(floating)), 1.0f);
    }
}

// The options are copied, so the caller's object may go away afterwards. Null keeps the present
// ones.
void lumoRenderRegistration3D::setRegistrationOptions(const RegistrationOptions *options)
{
    if (options != nullptr)
        m_options = *options;
}

glm::mat4 lumoRenderRegistration3D::getInverseRegistrationMatrix()
{
    return lumoControl::m_inverseRegistrationMatrix;
}

// ---------------------------------------------------------------------------
// OpenGL set-up

void lumoRenderRegistration3D::createFrameBuffers(int width, int height)
{
    // A window collapsed to zero pixels still gets a 1 x 1 buffer, since an attachment without
    // size would leave the frame buffer incomplete.
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    // The three pointers are overwritten without a look at what they held, so destroyFrameBuffers
    // has to come first whenever buffers already exist.
    for (lumoFrameBufferObject **fbo : {&m_fboFrontFaces, &m_fboBackFaces, &m_fboRaycast}) {
        *fbo = new lumoFrameBufferObject();
        (*fbo)->create(w, h, GL_TEXTURE_2D, 0);
    }
}

void lumoRenderRegistration3D::destroyFrameBuffers()
{
    deleteFrameBuffer(m_fboFrontFaces);
    deleteFrameBuffer(m_fboBackFaces);
    deleteFrameBuffer(m_fboRaycast);
}

void lumoRenderRegistration3D::initialize()
{
    if (m_initialized)
        return;
    // A provisional size until resize brings the real one. The base size is set to match, because
    // the passes work out their viewports from it and not from the buffers.
    createFrameBuffers(400, 400);
    m_baseWidth = 400;
    m_baseHeight = 400;
    m_steps = 0;
    m_fboScale = 1.0f;

    // These programs belong to this object and are deleted in the destructor, unlike the slice
    // view's fused program, which comes from the share group.
    m_programFaces = lumoShaderProgram::fromResources(":/position_is_color_vert", ":/position_is_color_frag");
    m_programRaycast = lumoShaderProgram::fromResources(":/raytrace_vert", ":/castregister_with_planar_clipping_frag");
    m_programResult = lumoShaderProgram::fromResources(":/drawresult_vert", ":/drawresult_frag");
    m_programCursorDepth = lumoShaderProgram::fromResources(":/position_is_color_vert", ":/cursor3D_depth_frag");
    m_programCursor = lumoShaderProgram::fromResources(":/cursor3D_vert", ":/cursor3D_frag");

    m_quad.create();
    m_cube.create();
    // The quad is uploaded once, here. The cube is only marked as changed, because its corners
    // depend on the clip box and its attribute location on the faces program, and drawCube
    // supplies both.
    m_quad.upload();

    lumoRaycastPass::setUpTitle(m_textRenderer);
    m_cube.markChanged();
    m_initialized = true;
    checkGLError(kThisFile, __LINE__);
}

void lumoRenderRegistration3D::resize(int width, int height)
{
    // The view volume is a fixed square whatever the window's shape; only the buffers and the text
    // viewport follow the new size.
    m_projectionMatrix = glm::ortho(-1.3f, 1.3f, -1.3f, 1.3f, -100.0f, 100.0f);
    m_width = width;
    m_height = height;
    if (!m_initialized)
        initialize();
    destroyFrameBuffers();
    createFrameBuffers(lumoRaycastPass::scaledSize(width, m_fboScale), lumoRaycastPass::scaledSize(height, m_fboScale));
    // The viewport takes 16-bit values. Without the clamp a width of 70000 would wrap to 4464;
    // with it, 65535 is passed.
    m_textRenderer->setViewport(static_cast<unsigned short>(std::clamp(width, 0, 0xFFFF)),
                                static_cast<unsigned short>(std::clamp(height, 0, 0xFFFF)));
    // Stored after the possible call to initialize above, which would set both back to 400. They
    // hold the unscaled size, and each pass applies m_fboScale to them again.
    m_baseWidth = width;
    m_baseHeight = height;
}

void lumoRenderRegistration3D::setFBOSize(int index)
{
    m_fboScale = lumoRaycastPass::frameBufferScale(index);
    if (!m_initialized)
        return;
    destroyFrameBuffers();
    // Worked out from the unscaled size, not from the present buffers, so repeated changes of
    // scale do not add up rounding errors.
    createFrameBuffers(lumoRaycastPass::scaledSize(m_baseWidth, m_fboScale),
                       lumoRaycastPass::scaledSize(m_baseHeight, m_fboScale));
}

void lumoRenderRegistration3D::setFixedLowSteps()
{
    // Has to be paired with unsetFixedLowSteps, with m_progressiveScaling unchanged in between: a
    // scale of 1 goes to 0.25 and back to exactly 1, while two calls in a row would leave 0.0625.
    m_fixedLowStepsRequested = true;
    if (m_progressiveScaling) {
        m_fboScale *= 0.25f;
        resize(m_baseWidth, m_baseHeight);
    }
}

void lumoRenderRegistration3D::unsetFixedLowSteps()
{
    m_fixedLowStepsRequested = false;
    if (m_progressiveScaling) {
        m_fboScale *= 4.0f;
        resize(m_baseWidth, m_baseHeight);
    }
}

int lumoRenderRegistration3D::getStepsMode() const
{
    return lumoRaycastPass::stepsMode(m_fixedLowStepsRequested, m_lowStepsEnabled, m_steps);
}

void lumoRenderRegistration3D::setClippingValues(float xLeft, float xRight, float yBottom, float yTop, float zBack,
                                                 float zFront)
{
    // The same box is kept in two forms: as texture coordinates in lumoControl for all views, and
    // as given in m_clipBox for this view's cube.
    lumoControl::m_clipMin = lumoControl::ndcToTexCoord(glm::vec3(xLeft, yBottom, zBack));
    lumoControl::m_clipMax = lumoControl::ndcToTexCoord(glm::vec3(xRight, yTop, zFront));
    m_clipBox = lumoClipBox{xLeft, xRight, yBottom, yTop, zBack, zFront};
    // Runs after the shared corners have been taken, so whatever it adjusts affects this view's
    // box only.
    lumoRaycastPass::keepBoxOpen(m_clipBox);
    m_cube.markChanged();
}

// ---------------------------------------------------------------------------
// Frame

bool lumoRenderRegistration3D::planeModelMatrix(const glm::vec3 &normal, const glm::mat4 &zoom, glm::mat4 &model)
{
    const float length = glm::length(normal);
    // Written as a negation so that a NaN length is refused along with zero. model is then left
    // untouched, and render keeps its ordinary pose.
    if (!(length > 0.0f))
        return false;
    const glm::vec3 n = normal / length;
    const float a = n.x, b = n.y, c = n.z;
    glm::mat3 r1(1.0f); // rows written through [column][row]
    glm::mat3 r2(1.0f);
    auto setRow = [](glm::mat3 &m, int row, const glm::vec3 &v) {
        m[0][row] = v.x;
        m[1][row] = v.y;
        m[2][row] = v.z;
    };
    // u, v and n are perpendicular unit vectors, and as the rows of r1 they turn n into (0, 0, 1).
    // For n = (1, 0, 0) the projected x axis vanishes, so u falls back to (0, 1, 0) and v becomes
    // (0, 0, 1).
    if (a != 0.0f) {
        glm::vec3 u(1.0f - a * a, -a * b, -a * c);
        // n along x: the y axis lies in the plane.
        u = glm::length(u) > 1e-6f ? glm::normalize(u) : glm::vec3(0.0f, 1.0f, 0.0f);
        const glm::vec3 v = glm::normalize(glm::cross(n, u));
        setRow(r1, 0, u);
        setRow(r1, 1, v);
        setRow(r1, 2, n);
        // u.z and c are both 0 when the normal has no z part. r2 then keeps its identity row
        // instead of being divided by zero.
        const float nn = std::sqrt(u.z * u.z + c * c);
        if (nn > 1e-6f)
            setRow(r2, 2, glm::vec3(u.z / nn, 0.0f, c / nn));
    } else if (b != 0.0f) {
        const glm::vec3 u(1.0f, 0.0f, 0.0f);
        const glm::vec3 v = glm::normalize(glm::cross(n, u));
        setRow(r1, 0, u);
        setRow(r1, 1, v);
        setRow(r1, 2, n);
        const float m = std::sqrt(v.y * v.y + b * b);
        const float nn = std::sqrt(v.z * v.z + c * c);
        if (m > 1e-6f)
            setRow(r2, 1, glm::vec3(0.0f, v.y / m, b / m));
        if (nn > 1e-6f)
            setRow(r2, 2, glm::vec3(0.0f, v.z / nn, c / nn));
    } else {
        setRow(r1, 2, n);
    }
    // The zoom is applied first and the two matrices after it. The view's own rotation and
    // translation do not enter, so both are without effect while a plane sets the pose.
    model = glm::mat4(r2) * glm::mat4(r1) * zoom;
    return true;
}

void lumoRenderRegistration3D::drawCube(const glm::mat4 &mvp)
{
    const GLint position = glGetAttribLocation(m_programFaces->getProgramId(), "position");
    // glGetAttribLocation gives -1 for an attribute the program lacks, which would turn into a
    // huge index as a GLuint; location 0 is used instead.
    m_cube.update(m_clipBox, position >= 0 ? static_cast<GLuint>(position) : 0u);
    m_cube.draw(m_programFaces, mvp, m_refScaleFactors);
}

void lumoRenderRegistration3D::renderFaces(const glm::mat4 &mvp)
{
    // The ray cast reads these colours back as data through backface_fbo and frontface_fbo, so
    // they must be written as they are, without blending.
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    lumoRaycastPass::renderBoxFaces(m_fboBackFaces, m_fboFrontFaces,
                                    lumoRaycastPass::scaledSize(m_baseWidth, m_fboScale),
                                    lumoRaycastPass::scaledSize(m_baseHeight, m_fboScale),
                                    glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), [this, &mvp] { drawCube(mvp); });
}

void lumoRenderRegistration3D::renderRaycast()
{
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const short refId = m_RefData != nullptr ? static_cast<short>(m_RefData->getId()) : static_cast<short>(-1);
    const short fltId = m_FloatData != nullptr ? static_cast<short>(m_FloatData->getId()) : static_cast<short>(-1);
    // A volume that is not set has the id -1. Texture 0 is then used without asking the registry,
    // so the unit is simply left unbound.
    const GLuint refTF = refId >= 0 ? registry->getTexture1D(refId, 1) : 0;
    const GLuint refVolume = refId >= 0 ? registry->getTexture3D(refId, 0) : 0;
    const GLuint fltTF = fltId >= 0 ? registry->getTexture1D(fltId, 1) : 0;
    const GLuint fltVolume = fltId >= 0 ? registry->getTexture3D(fltId, 0) : 0;

    // Handed to renderQuadPass together with the program it fills. Each sampler's number must
    // equal the unit its texture is bound to; units 2 and 5 are not used.
    auto setUniforms = [&](GLuint id) {
        set1i(id, "width", static_cast<int>(m_refDimensions.x));
        set1i(id, "height", static_cast<int>(m_refDimensions.y));
        set1i(id, "depth", static_cast<int>(m_refDimensions.z));
        set1i(id, "steps_mode", getStepsMode());
        bindTexture(GL_TEXTURE0, GL_TEXTURE_1D, refTF);
        set1i(id, "ref_transferfunction", 0);
        lumoRaycastPass::bindVolumeTexture(GL_TEXTURE1, refVolume);
        set1i(id, "ref_volumetexture", 1);
        bindTexture(GL_TEXTURE3, GL_TEXTURE_1D, fltTF);
        set1i(id, "float_transferfunction", 3);
        lumoRaycastPass::bindVolumeTexture(GL_TEXTURE4, fltVolume);
        set1i(id, "float_volumetexture", 4);
        bindTexture(GL_TEXTURE6, GL_TEXTURE_2D, m_fboBackFaces->getColorTexture());
        set1i(id, "backface_fbo", 6);
        bindTexture(GL_TEXTURE7, GL_TEXTURE_2D, m_fboFrontFaces->getColorTexture());
        set1i(id, "frontface_fbo", 7);
        // Taken from lumoControl in every frame, so a newly published registration shows at the
        // next render without a load call, unlike in the fused slice view.
        setMatrix(id, "inv_registration_matrix", lumoControl::m_inverseRegistrationMatrix);
        set4f(id, "ref_phyDimensions", m_refDimensions);
        set4f(id, "float_phyDimensions", m_floatDimensions);
        set1f(id, "noise_threshold", m_refNoise);
        set1f(id, "blending_factor", m_blendingFactor);
        set4f(id, "clipping_plane", m_clippingPlane);
    };
    const bool drawn = lumoRaycastPass::renderQuadPass(
        m_fboRaycast, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), lumoRaycastPass::scaledSize(m_baseWidth, m_fboScale),
        lumoRaycastPass::scaledSize(m_baseHeight, m_fboScale), m_programRaycast, m_quad, setUniforms);
    if (drawn) {
        // Each unit is cleared on the same target it was bound with. The order ends at unit 0,
        // which therefore stays the active one.
        for (GLenum unit : {GL_TEXTURE7, GL_TEXTURE6})
            bindTexture(unit, GL_TEXTURE_2D, 0);
        for (GLenum unit : {GL_TEXTURE4, GL_TEXTURE1})
            bindTexture(unit, GL_TEXTURE_3D, 0);
        for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE0})
            bindTexture(unit, GL_TEXTURE_1D, 0);
    }
}

void lumoRenderRegistration3D::renderResult(GLuint target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    lumoRaycastPass::clearToSquare(m_width, m_height);
    if (lumoRaycastPass::drawTexture(m_programResult, m_fboRaycast->getColorTexture(), m_quad))
        bindTexture(GL_TEXTURE0, GL_TEXTURE_2D, 0);
}

void lumoRenderRegistration3D::render()
{
    GLint bound = 0;
    // Asked before the passes bind frame buffers of their own. renderResult goes back to this one,
    // so the view can also be drawn into a frame buffer other than the window's.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    if (!m_initialized)
        return;

    // After a registration the 3D views of all tabs share one pose.
    if (lumoControl::m_registrationDone && lumoRender3D::activeRenderer3DId() != static_cast<short>(getId())) {
        // The view whose id is the active one skips this and keeps its own matrices; the others
        // give theirs up for the shared ones.
        m_translationMatrix = lumoRender3D::sharedTranslationMatrix();
        m_zoomMatrix = lumoRender3D::sharedScaleMatrix();
        m_rotationMatrix = lumoRender3D::sharedRotationMatrix();
    }
    glm::mat4 model = m_translationMatrix * m_rotationMatrix * m_zoomMatrix;
    // planeModelMatrix writes model only when it succeeds, so with plane mode off or a zero normal
    // the pose from the line above stands.
    const bool plane = lumoControl::m_planeMode && planeModelMatrix(lumoControl::m_planeNormal, m_zoomMatrix, model);
    m_modelMatrix = model;
    const glm::mat4 mvp = m_projectionMatrix * m_modelMatrix;

    m_refNoise = lumoRegistrationResult::noiseThreshold(m_RefData);
    // Reset in every frame, so a plane from an earlier frame does not go on cutting once plane
    // mode is off.
    m_clippingPlane = glm::vec4(0.0f);
    if (plane) {
        const glm::vec3 n = lumoControl::m_planeNormal;
        const glm::vec3 p = lumoControl::m_planePoint;
        float d = 0.0f;
        // Moves the plane point from view coordinates, running from -s to s on an axis of scale s,
        // into texture coordinates from 0 to 1. With s = 1, n = (0, 0, 1) and p.z = 0.5 this gives
        // d = 0.5 / 2 + 0.5 = 0.75, so the plane sent is (0, 0, 1, -0.75).
        for (int k = 0; k < 3; ++k)
            d += n[k] * (p[k] / (2.0f * m_refScaleFactors[k]) + 0.5f);
        m_clippingPlane = glm::vec4(n, -d);
    }

    renderFaces(mvp);
    renderRaycast();
    renderResult(static_cast<GLuint>(bound));

    lumoRaycastPass::drawTitle(m_textRenderer, m_width, m_height);
}

bool lumoRenderRegistration3D::saveImage(const QString &fileName)
{
    if (m_widget == nullptr || !m_makeCurrent)
        return false;
    m_makeCurrent();
    // Drawn anew just before the grab, so the picture shows the present state and not the last
    // frame that happened to be painted. The argument false leaves the alpha channel out.
    render();
    return lumoSaveImageFile(m_widget->grabFrameBuffer(false), fileName);
}

// ---------------------------------------------------------------------------
// Background masking

void lumoRenderRegistration3D::renderDepthMap(lumoShaderProgram *program, GLuint vertexArray, const glm::vec4 &s,
                                              const glm::vec4 &h, int first, int second, int view, int side,
                                              float noise, int width, int height, std::vector<float> &depth)
{
    // Draws the box from one side into a float texture and reads the result back as one depth per
    // map pixel. It relies on what maskVolume has set up: the frame buffer bound, culling on and
    // the volume on unit 0. The texture is made anew in each call because the map's size changes
    // with the axes.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB32F, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    // OpenGL does not require three-channel float textures to be usable as render targets, but it
    // does require the four-channel kind, hence the second attempt with GL_RGBA32F.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    // White is depth 1, so a pixel nothing is drawn to reads as the far end. The read-back buffer
    // below starts with the same value.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    // glm::ortho takes near and far as distances along -z, so this shows z from -0.0001 s to
    // 1.0001 s. The small margin keeps the faces at 0 and s from being clipped away by rounding.
    const glm::mat4 projection = glm::ortho(0.0f, s[first], 0.0f, s[second], -1.0001f * s[view], 0.0001f * s[view]);
    const glm::mat4 identity(1.0f);
    // Read from the right: the box centre goes to the origin, the box is turned there, and the
    // centre is then put back with its coordinates in the order of the map axes. The turned box
    // thus fills the projection's rectangle exactly.
    const glm::mat4 viewMatrix = glm::translate(identity, glm::vec3(h[first], h[second], h[view])) *
                                 eulerRotationMatrix(kDepthViews[view][side]) *
                                 glm::translate(identity, -glm::vec3(h));
    if (program->bind()) {
        const GLuint id = program->getProgramId();
        setMatrix(id, "viewMatrix", viewMatrix);
        setMatrix(id, "projMatrix", projection);
        setMatrix(id, "viewMatrixInv", glm::inverse(viewMatrix));
        glUniform2f(glGetUniformLocation(id, "fparam"), 0.005f, noise);
        set4f(id, "scaleFactors", s);
        set1i(id, "VOLUME", 0);
        glBindVertexArray(vertexArray);
        // The last argument is a byte offset into the index buffer. Indices are one byte and each
        // face has four, so face 2 starts at byte 8 and uses vertices 8 to 11.
        for (int face = 0; face < 6; ++face)
            glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE,
                           reinterpret_cast<const void *>(static_cast<uintptr_t>(face * 4)));
        glBindVertexArray(0);
        program->release();
    }
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3, 1.0f);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_FLOAT, pixels.data());
    // Only the red channel carries the depth, so one float in three is kept; pixel (x, y) ends up
    // at y * width + x.
    depth.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < depth.size(); ++i)
        depth[i] = pixels[3 * i];
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, 0, 0);
    glDeleteTextures(1, &texture);
}

// Clears the background from copy in three passes, each using a depth map drawn from one
// direction. The maps are rendered from texture and not from copy, so what one pass clears does
// not change the map of the next. The volume's own buffer is not touched.
void lumoRenderRegistration3D::maskVolume(unsigned short *copy, const glm::ivec3 &n, const glm::dvec3 &spacing,
                                          GLuint texture, float noise)
{
    if (copy == nullptr || n.x <= 0 || n.y <= 0 || n.z <= 0)
        return;
    const glm::vec4 s = lumoSlice2D::scaleFactors(n, spacing);
    const glm::vec4 h(glm::vec3(s) * 0.5f, 1.0f);

    // The depth box and its buffers.
    float positions[24][3];
    // The same box twice: positions are stretched by the scale factors to place the box, while
    // corners stay at 0 or 1 and are sent as texCoord0.
    float corners[24][3];
    unsigned char indices[24];
    for (int i = 0; i < 24; ++i) {
        for (int k = 0; k < 3; ++k) {
            corners[i][k] = kBoxCorners[i][k];
            positions[i][k] = kBoxCorners[i][k] * s[k];
        }
        indices[i] = static_cast<unsigned char>(i);
    }
    // The deleter calls destroy before it deletes the object, and it also runs when an exception
    // leaves this function. It needs the context to be current at that point.
    std::unique_ptr<lumoShaderProgram, void (*)(lumoShaderProgram *)> program(
        lumoShaderProgram::fromResources(":/register_depth_vert", ":/register_depth_frag"), [](lumoShaderProgram *p) {
            p->destroy();
            delete p;
        });
    GLuint vertexArray = 0;
    GLuint buffers[3] = {0, 0, 0};
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(3, buffers);
    glBindVertexArray(vertexArray);
    const GLuint id = program->getProgramId();
    const GLint attributes[2] = {glGetAttribLocation(id, "position"), glGetAttribLocation(id, "texCoord0")};
    const float *data[2] = {&positions[0][0], &corners[0][0]};
    for (int a = 0; a < 2; ++a) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[a]);
        // One size serves both arrays, since each holds 24 x 3 floats, 288 bytes.
        glBufferData(GL_ARRAY_BUFFER, sizeof positions, data[a], GL_STATIC_DRAW);
        // Attributes the program does not report go to slots 0 and 1, so the two buffers still get
        // separate locations.
        const GLuint location = attributes[a] >= 0 ? static_cast<GLuint>(attributes[a]) : static_cast<GLuint>(a);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    // The index buffer binding is recorded in the vertex array, so it is made while that array is
    // bound, and it must not be undone before the array is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // Both are put back at the end, since the passes below draw into another frame buffer and set
    // a viewport of each map's size.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLint previousViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, previousViewport);

    // With back faces culled, a convex box covers each pixel at most once, so the depth test can
    // stay off.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Unit 0 matches the value renderDepthMap gives the VOLUME sampler.
    bindTexture(GL_TEXTURE0, GL_TEXTURE_3D, texture);

    std::vector<float> depth;
    std::vector<int> counts;
    for (int pass = 0; pass < 3; ++pass) {
        const MaskPass &p = kMaskPasses[pass];
        // For a volume of 512 x 512 x 200 the first map is 512 x 512 with 200 samples along the
        // view, the other two are 512 x 200 with 512 samples along it.
        const int width = n[p.firstAxis];
        const int height = n[p.secondAxis];
        renderDepthMap(program.get(), vertexArray, s, h, p.firstAxis, p.secondAxis, p.viewAxis, p.side, noise, width,
                       height, depth);
        // depth and counts are reused across the passes and take on the size of the present map,
        // so entry i of both belongs to the same column.
        counts.resize(depth.size());
        for (std::size_t i = 0; i < depth.size(); ++i)
            counts[i] = lumoRegistrationResult::depthCount(depth[i], n[p.viewAxis]);
        lumoRegistrationResult::clearColumns(copy, n, pass + 1, counts);
    }

    bindTexture(GL_TEXTURE0, GL_TEXTURE_3D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(3, buffers);
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    checkGLError(kThisFile, __LINE__);
}

// ---------------------------------------------------------------------------
// Registration run

lumoRegistrationOutcome lumoRenderRegistration3D::runRegistration()
{
    // A registration runs at most once per object, and later calls return the stored outcome even
    // if it failed or was cancelled. The flag goes up before the work starts, so a call made from
    // inside the run does not start a second one.
    if (m_registrationStarted)
        return m_outcome;
    m_registrationStarted = true;
    lumoRegistrationOutcome outcome;
    if (m_RefData == nullptr || m_FloatData == nullptr) {
        outcome.kind = lumoRegistrationOutcome::Failed;
        outcome.error = "Two volumes are needed for a registration.";
    } else {
        // Publishing the matrices is the last step, so an exception from an earlier one leaves the
        // shared matrices as they were.
        try {
            runRegistrationSteps(outcome);
        } catch (const std::exception &e) {
            outcome.kind = lumoRegistrationOutcome::Failed;
            outcome.error = e.what();
        }
    }
    if (outcome.kind == lumoRegistrationOutcome::Failed)
        std::cerr << "lumoRenderRegistration3D::runRegistration -> " << outcome.error << std::endl;
    // The shared progress says how far the run got: all the way, as far as
    // a cancelled run reached (what the listener published last), or nothing
    // for a run without a result. The text is the register tab's, from the
    // outcome.
    if (outcome.kind == lumoRegistrationOutcome::Failed)
        lumoControl::m_progressValue = 0.0f;
    else if (outcome.kind != lumoRegistrationOutcome::Cancelled)
        lumoControl::m_progressValue = 1.0f;
    m_outcome = outcome;
    return outcome;
}

void lumoRenderRegistration3D::runRegistrationSteps(lumoRegistrationOutcome &outcome)
{
    m_refNoise = lumoRegistrationResult::noiseThreshold(m_RefData);
    const float floatNoise = lumoRegistrationResult::noiseThreshold(m_FloatData);
    std::cout << "m_RefData->getThreshold() = " << m_RefData->getThreshold()
              << "; m_FloatData->getThreshold() = " << m_FloatData->getThreshold() << std::endl;
    std::cout << "m_refNoise = " << static_cast<double>(m_refNoise)
              << "; m_floatNoise = " << static_cast<double>(floatNoise) << std::endl;

    RegistrationVolume reference = volumeRecord(m_RefData);
    RegistrationVolume floating = volumeRecord(m_FloatData);
    // Releases both voxel copies on every way out, exceptions included. It is declared after the
    // two records and therefore destroyed before them, while they still exist.
    struct CopyGuard
    {
        RegistrationVolume *volumes[2];
        ~CopyGuard()
        {
            for (RegistrationVolume *v : volumes) {
                delete[] v->m_voxelCopy;
                v->m_voxelCopy = nullptr;
            }
        }
    } guard{{&reference, &floating}};

    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const lumoAcquisition *acquisitions[2] = {m_RefData, m_FloatData};
    RegistrationVolume *records[2] = {&reference, &floating};
    const float noises[2] = {m_refNoise, floatNoise};
    for (int i = 0; i < 2; ++i) {
        const GLuint texture = registry->getTexture3D(static_cast<short>(acquisitions[i]->getId()), 0);
        // Stored in the record before masking, so the guard already owns the copy if maskVolume
        // throws.
        records[i]->m_voxelCopy = sampleCopy(acquisitions[i]);
        maskVolume(records[i]->m_voxelCopy, dimensionsOf(acquisitions[i]), spacingOf(acquisitions[i]), texture,
                   noises[i]);
    }

    double forward[16];
    double inverse[16];
    const std::string refModality = m_RefData->getModality();
    const std::string fltModality = m_FloatData->getModality();
    const std::string patientId = m_RefData->getPatientID();
    if (const lumoRegistrationResult::BuiltIn *entry =
            lumoRegistrationResult::findBuiltIn(refModality, fltModality, patientId)) {
        // A built-in entry, looked up by both modalities and the reference's patient id, takes the
        // place of the driver. Such a run writes no report and leaves levels, search and quality
        // at their defaults.
        std::copy(entry->forward, entry->forward + 16, forward);
        std::copy(entry->inverse, entry->inverse + 16, inverse);
        outcome.kind = lumoRegistrationOutcome::BuiltIn;
    } else {
        const Driver &driver = driverSlot();
        // Tested only on this branch, so a pair with a built-in entry needs no driver. The
        // exception is turned into a Failed outcome by runRegistration.
        if (!driver)
            throw std::runtime_error("No registration engine is available.");
        const RegistrationResult result = driver(reference, floating, forward, inverse, m_listener, &m_options);
        // Every status other than Cancelled counts as Completed. A cancelled run goes on like a
        // finished one: its matrices, as the driver left them, are reported and published too.
        outcome.kind = result.status == RegistrationStatus::Cancelled ? lumoRegistrationOutcome::Cancelled
                                                                      : lumoRegistrationOutcome::Completed;
        outcome.levels = result.levels;
        outcome.search = result.search;
        outcome.quality = result.quality;
        const std::string name = lumoRegistrationResult::reportFileName(patientId, refModality, fltModality);
        const std::string text = lumoRegistrationResult::reportText(
            patientId, refModality, fltModality, m_RefData->getThreshold(), m_FloatData->getThreshold(), forward,
            inverse, outcome.kind == lumoRegistrationOutcome::Cancelled, outcome.levels, outcome.quality,
            outcome.search);
        std::string reason;
        // A report that cannot be written does not fail the run. The outcome keeps its kind, error
        // holds the reason, and the matrices are still published.
        if (lumoRegistrationResult::writeReportFile(name, text, reason))
            outcome.reportPath = name;
        else
            outcome.error = "File cannot be opened: " + name + " (" + reason + ")";
    }

    publishRegistrationMatrices(forward, inverse);
}

void lumoRenderRegistration3D::publishRegistrationMatrices(const double forward[16], const double inverse[16])
{
    // Both volumes must be set, since their dimensions and ids are read without a check;
    // runRegistration has made sure of that before it gets here.
    const lumoRegistrationResult::Published p = lumoRegistrationResult::publish(
        forward, inverse, dimensionsOf(m_RefData), spacingOf(m_RefData), dimensionsOf(m_FloatData));
    lumoControl::m_registrationMatrix = p.forward;
    lumoControl::m_inverseRegistrationMatrix = p.inverse;
    // render tests this flag to decide whether a view follows the shared pose, so it is raised
    // only once both matrices are in place.
    lumoControl::m_registrationDone = true;
    lumoControl::m_registrationReferenceVolumeId = static_cast<short>(m_RefData->getId());
    lumoControl::m_registrationFloatingVolumeId = static_cast<short>(m_FloatData->getId());
    lumoControl::m_floatingScale = p.referenceScale;
    lumoControl::m_sliceRegistrationMatrix = p.textureMap;
    lumoControl::m_volumeRegistrationMatrix = p.cubeMap;
    lumoControl::m_clipRegistrationMatrix = p.inverseCubeMap;

    // From now on every 3D view follows the shared clip corners: they start
    // at the reference's box, so the source tabs look as before the run.
    const lumoClipBox &b = m_referenceClipBox;
    // Goes through setClippingValues and not straight to m_clipBox because that call also writes
    // the shared corners, which clipBoxFromSharedCorners works from below.
    setClippingValues(b.xLeft, b.xRight, b.yBottom, b.yTop, b.zBack, b.zFront);
    lumoClipBox floating;
    lumoRender3D::clipBoxFromSharedCorners(floating);
}
