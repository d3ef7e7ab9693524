/*
 * Draws one view of a volume by ray casting on the GPU. A frame renders the faces of the clipped
 * volume box into two float targets, casts rays between them into a third, copies that image to
 * the framebuffer that was bound on entry and then lays the tools over it. The setters mostly
 * store state, which the next frame turns into frame buffers, matrices or uniforms. After a
 * registration, views also exchange matrices and clip corners through static members of
 * lumoControl, which are read again during the frame. initialize() must have run before anything
 * is drawn, and render() keeps a strict order because its passes share targets.
 */
#include "renderer/render/lumoRender3D.h"

#include "QMarker/ui/lumoMarkerProjection.h"
#include "QMarker/ui/lumoMarkerSet3D.h"
#include "model/lumoAcquisition.h"
#include "primitives/lumoCursor3D.h"
#include "primitives/lumoPrimitiveMesh.h"
#include "primitives/lumoPrimitiveQuad.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShader.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/tools/CTHounsfieldUnits.h"
#include "renderer/tools/lumoEraser.h"
#include "renderer/tools/lumoMeasureLine.h"

#include <QObject>
#include <QTimer>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

namespace {

// Side of the frame before resize() has stored a real size.
const int kDefaultFrameBufferSize = 400;
// Half extent of the default orthographic view. A box reaching from -1 to 1 that is not rotated
// keeps a margin of 0.3 on each side before the projection is fitted.
const float kOrthoBound = 1.3f;

using lumoUniform::set1f;
using lumoUniform::set1i;
using lumoUniform::set4f;
using lumoUniform::setMatrix;
const glm::vec4 kGrey(0.5f, 0.5f, 0.5f, 1.0f);

// Float colour targets: entry/exit points and depth maps are read back for
// picking, where 8 bits would be off by up to 1/255 of the depth range. Falls
// back to 8-bit RGBA where a float target is not complete. Only the pick
// target has a depth attachment: the other passes run without a depth test.
lumoFrameBufferObject *makeFloatFrameBuffer(int width, int height, int depthMode)
{
    lumoFrameBufferObject *fbo = new lumoFrameBufferObject();
    fbo->init(width, height, depthMode, GL_RGBA32F, GL_TEXTURE_2D, 0, false);
    GLint previous = 0;
    // A tool target can be made in the middle of a frame, so the binding in force is noted here
    // and put back after the completeness check.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo->getFramebuffer());
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete) {
        // The same object is torn down and filled again in the fallback format, so the caller gets
        // one pointer whichever format was used.
        fbo->destroy();
        fbo->create(width, height, GL_TEXTURE_2D, depthMode);
    }
    return fbo;
}

} // namespace

// ---------------------------------------------------------------------------
// Shared view state after a registration

glm::mat4 &lumoRender3D::sharedScaleMatrix()
{
    // These accessors hand out references to static members, so a write through one of them
    // reaches every view; followRegistration() copies the values into the view at each frame.
    return lumoControl::m_view3DTransform;
}
glm::mat4 &lumoRender3D::sharedRotationMatrix()
{
    return lumoControl::m_view3DRotationMatrix;
}
glm::mat4 &lumoRender3D::sharedTranslationMatrix()
{
    return lumoControl::m_view3DTransform2;
}
short &lumoRender3D::activeRenderer3DId()
{
    return lumoControl::m_last3DVolumeId;
}

// ---------------------------------------------------------------------------
// Construction

lumoRender3D::lumoRender3D()
{
    // The text renderer is made in this constructor and not in the one taking an acquisition, so
    // the places that use it test the pointer first.
    m_textRenderer = new lumoTextRenderer();
    std::cout << "lumoRender3D ()" << std::endl;
}

lumoRender3D::lumoRender3D(lumoAcquisitionAbstract *acquisition)
{
    // An acquisition of another type gives a null pointer here, which the rest of the class treats
    // as having no volume.
    m_acquisition = dynamic_cast<lumoAcquisition *>(acquisition);
    std::cout << "lumoRender3D (lumoAcquisitionAbstract *acq)" << std::endl;
}

lumoRender3D::~lumoRender3D()
{
    delete m_cursor3D;
    delete m_eraser;
    delete m_quad;
    delete m_hounsfieldUnits;
    delete m_measureLine;
    delete m_markerSetDigitizer;
    delete m_markerSet;
    delete m_markerProjection;
    delete m_meshLoaded;
    delete m_textRenderer;
    // GL objects exist only once initialize() has run. The tools above need no such guard, since
    // deleting a null pointer does nothing.
    if (m_initialized) {
        destroyFrameBuffers();
        m_emptySpace.release();
        // The programs are the share group's.
        m_resultQuad.release();
        m_raycastQuad.release();
        m_box.release();
    }
}

void lumoRender3D::setDefaults()
{
    // Runs from initialize(), so values set on the view before that call are replaced by these.
    m_fboScale = 1.0f;
    m_clipBox = lumoClipBox();
    m_fboHeight = kDefaultFrameBufferSize;
    m_fboWidth = kDefaultFrameBufferSize;
    // Thresholds are fractions of the largest stored value, so 0 to 1 lets the full range through.
    m_fNoiseThresholdLower = 0.0f;
    m_fNoiseThresholdUpper = 1.0f;
    m_thresholdLowerIndex = 0;
    m_thresholdUpperIndex = 0;
    m_eraserSize = 1;
    m_orthoLeft = -kOrthoBound;
    m_orthoRight = kOrthoBound;
    m_orthoBottom = -kOrthoBound;
    m_orthoTop = kOrthoBound;
    m_steps = 0;
    m_lowStepsActive = false;
    m_enableFixedLowSteps = false;
    m_enableProgressiveRefinement = false;
    m_enable3DCursorOnSurface = false;
    m_enableDepthTransparency = false;
    m_enableEraser = false;
    m_enableHounsfieldFilter = false;
    m_enableRemoveFromDepth = false;
    m_depthDistance = 0.0f;
    m_sampleFlag = false;
    m_sampleNumber = 1;
    m_name.clear();
}

void lumoRender3D::initialize()
{
    // Makes repeated calls harmless, which resize() and recreateFrameBuffers() rely on when they
    // initialise on demand.
    if (m_initialized)
        return;

    // The frame buffers are made at the first frame, at the size the view
    // has by then: a view is laid out more than once before it shows.
    setDefaults();

    // One program per shader pair for every view: a second view or tab
    // compiles none of them again.
    const auto build = [](const char *vertexName, const char *fragmentName) {
        return lumoShareGroup::program(vertexName, fragmentName);
    };
    m_programPositionIsColor = build(":/position_is_color_vert", ":/position_is_color_frag");
    m_programRaycast = build(":/raytrace_vert", ":/raytrace_with_planar_clipping_frag");
    m_programDrawResult = build(":/drawresult_vert", ":/drawresult_frag");
    m_programDepthMap = build(":/raytrace_vert", ":/depthmap_frag");
    m_programDepthMapBack = build(":/raytrace_vert", ":/depthmap_back_frag");
    m_programObject = build(":/primitive_object_vert", ":/primitive_object_frag");

    // The tools below get the shared object program before their own initialize() is called; keep
    // that order when adding one.
    m_cursor3D = new lumoCursor3D();
    m_cursor3D->setShaderProgram(m_programObject);
    m_cursor3D->initialize();

    m_eraser = new lumoEraser();
    m_eraser->setShaderProgram(m_programObject);
    m_eraser->initialize();
    m_eraser->setAcquisition(m_acquisition);

    m_quad = new lumoPrimitiveQuad();
    m_quad->setShaderProgram(m_programObject);
    m_quad->initialize();
    m_quad->addQuadsDefaultForAll(1, 0.5f, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));

    // A volume texture still pending is uploaded now: the upload frees the
    // equalised copy before the first frame.
    if (m_acquisition != nullptr && m_acquisition->getId() >= 0)
        lumoTextureRegistry::getInstance()->getTexture3D(m_acquisition->getId(), 0);

    m_hounsfieldUnits = new CTHounsfieldUnits();
    // The Hounsfield tool, like the eraser above, is handed whatever acquisition the view holds at
    // this moment.
    m_hounsfieldUnits->setData(m_acquisition);

    m_measureLine = new lumoMeasureLine();
    m_measureLine->setShaderProgram(m_programObject);
    m_measureLine->initialize();

    m_markerSetDigitizer = new lumoMarkerSet3D();
    m_markerSetDigitizer->setShaderProgram(m_programObject);
    m_markerSetDigitizer->initialize();
    m_markerSet = new lumoMarkerSet3D();
    m_markerSet->setShaderProgram(m_programObject);
    m_markerSet->initialize();

    m_markerProjection = new lumoMarkerProjection();
    m_markerProjection->initialize();

    m_meshLoaded = new lumoPrimitiveMesh();
    m_meshLoaded->initialize();
    const std::string cortexPath = lumoControl::m_meshCortex;
    std::cout << "s: " << cortexPath << std::endl;
    // A mesh that fails to load is no error for the view: renderMesh() asks for the loaded state
    // and draws nothing without it.
    m_meshLoaded->loadMesh(cortexPath, glm::vec4(0.5f, 0.0f, 0.0f, 1.0f));
    std::cout << "m_meshLoaded->getStateMeshLoaded(): " << (m_meshLoaded->getStateMeshLoaded() ? 1 : 0) << std::endl;

    m_resultQuad.create();
    m_raycastQuad.create();
    // The box gets its vertices later, from drawBox(), because they depend on the clip box of the
    // frame. The two quads are fixed and are uploaded right away.
    m_box.create();
    setupRaycastQuad();
    m_resultQuad.upload();

    if (m_textRenderer != nullptr)
        lumoRaycastPass::setUpTitle(m_textRenderer);

    // Set last, because this flag is what permits frame buffers to be made and GL objects to be
    // released.
    m_initialized = true;
}

void lumoRender3D::setupRaycastQuad()
{
    m_raycastQuad.upload();
}

// ---------------------------------------------------------------------------
// Frame buffers and size

void lumoRender3D::createFrameBuffers(int width, int height)
{
    // A zero-size view still gets complete (one-pixel) frame buffers.
    const int rayWidth = std::max(1, static_cast<int>(m_fboScale * static_cast<float>(width)));
    // The cast drops the fraction: a side of 401 at scale 0.25 gives 100 pixels. The passes derive
    // their size from the same side and scale through lumoRaycastPass::scaledSize(), so both
    // roundings have to agree.
    const int rayHeight = std::max(1, static_cast<int>(m_fboScale * static_cast<float>(height)));
    // The targets of every frame; the depth maps and the pick target, read
    // only by the 3D cursor, picking and the eraser, are made when first
    // used (toolFrameBuffer), at the view size.
    m_fboScaleMade = m_fboScale;
    // The requested size is recorded, not the clamped one. For a view of width 0 a recorded 1
    // would differ from m_fboWidth at every check, and ensureFrameBuffers() would rebuild the
    // targets each time.
    m_fboMadeWidth = width;
    m_fboMadeHeight = height;
    m_fboBackFaces = makeFloatFrameBuffer(rayWidth, rayHeight, lumoFrameBufferObject::kNoDepth);
    m_fboFrontFaces = makeFloatFrameBuffer(rayWidth, rayHeight, lumoFrameBufferObject::kNoDepth);
    m_fboRaycast = makeFloatFrameBuffer(rayWidth, rayHeight, lumoFrameBufferObject::kNoDepth);
}

// Takes the member by reference so that the first request can fill it in. ensureFrameBuffers()
// goes first, since a changed size or scale discards the old tool targets too; the null test after
// it relies on deleteFrameBuffer() having reset the pointer. Returns null before initialisation.
lumoFrameBufferObject *lumoRender3D::toolFrameBuffer(lumoFrameBufferObject *&fbo, bool depth)
{
    if (!ensureFrameBuffers())
        return nullptr;
    if (fbo == nullptr)
        fbo = makeFloatFrameBuffer(std::max(1, m_fboMadeWidth), std::max(1, m_fboMadeHeight),
                                   depth ? 0 : lumoFrameBufferObject::kNoDepth);
    return fbo;
}

void lumoRender3D::destroyFrameBuffers()
{
    // The tool targets further down go together with the ray targets, so after a resize none of
    // them is left at the old size; they come back on the next request.
    deleteFrameBuffer(m_fboFrontFaces);
    deleteFrameBuffer(m_fboBackFaces);
    deleteFrameBuffer(m_fboRaycast);
    deleteFrameBuffer(m_fboDepthFront);
    deleteFrameBuffer(m_fboDepthBack);
    deleteFrameBuffer(m_fboPick);
}

void lumoRender3D::recreateFrameBuffers(int width, int height)
{
    if (!m_initialized)
        initialize();
    // Comes after initialize(), whose defaults would otherwise reset the scale and size that the
    // new targets are recorded with.
    destroyFrameBuffers();
    createFrameBuffers(width, height);
    // Stored so that the next ensureFrameBuffers() finds the wanted and the made size equal and
    // keeps the targets.
    m_fboHeight = height;
    m_fboWidth = width;
}

// Brings the targets in line with the stored size and scale, and returns false only before
// initialisation. A rebuild deletes the old objects, so a pointer obtained from a getter must not
// be kept across a change of size or scale.
bool lumoRender3D::ensureFrameBuffers()
{
    if (!m_initialized)
        return false;
    // Frame buffers at the size and scale they were made at are kept:
    // making them anew costs fresh memory and a driver round.
    if (m_fboRaycast == nullptr || m_fboScaleMade != m_fboScale || m_fboMadeWidth != m_fboWidth ||
        m_fboMadeHeight != m_fboHeight)
        recreateFrameBuffers(m_fboWidth, m_fboHeight);
    return true;
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferFrontFaces()
{
    ensureFrameBuffers();
    return m_fboFrontFaces;
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferBackFaces()
{
    ensureFrameBuffers();
    return m_fboBackFaces;
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferRaycast()
{
    ensureFrameBuffers();
    return m_fboRaycast;
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferDepthFront()
{
    return toolFrameBuffer(m_fboDepthFront, false);
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferDepthBack()
{
    return toolFrameBuffer(m_fboDepthBack, false);
}

lumoFrameBufferObject *lumoRender3D::getFrameBufferPick()
{
    // Its depth test keeps the nearest (or farthest) box face.
    return toolFrameBuffer(m_fboPick, true);
}

void lumoRender3D::resize(int width, int height)
{
    // m_width and m_height set the viewport of the final image and the overlays, while m_fboWidth
    // and m_fboHeight are the base from which the scaled ray targets are sized.
    m_width = width;
    m_height = height;
    // Only the size is kept here: the next frame makes the frame buffers,
    // once however often the view was laid out.
    if (!m_initialized)
        initialize();
    // Must follow initialize(), whose defaults put the frame buffer size back to 400 by 400.
    m_fboWidth = width;
    m_fboHeight = height;
    // Negative sizes are raised to 0 before the cast, because -1 as an unsigned short would become
    // 65535.
    if (m_textRenderer != nullptr)
        m_textRenderer->setViewport(static_cast<unsigned short>(std::max(0, width)),
                                    static_cast<unsigned short>(std::max(0, height)));
}

void lumoRender3D::makeContextCurrent()
{
    // The callback is optional. Without it the GL calls that follow use whichever context is
    // already current.
    if (m_makeCurrent)
        m_makeCurrent();
}

void lumoRender3D::setFBOSize(int index)
{
    // Stored; the next frame makes the frame buffers at this scale.
    m_fboScale = lumoRaycastPass::frameBufferScale(index);
}

int lumoRender3D::getStepsMode() const
{
    return lumoRaycastPass::stepsMode(m_lowStepsActive, m_enableFixedLowSteps, m_steps);
}

void lumoRender3D::setFixedLowSteps()
{
    // Lowers the cost of a frame, for example during interaction. With progressive refinement both
    // sides shrink to a quarter, so 800 by 800 is cast as 200 by 200, a sixteenth of the rays.
    m_lowStepsActive = true;
    if (m_enableProgressiveRefinement)
        m_fboScale *= 0.25f; // the next frame makes the frame buffers at it
}

void lumoRender3D::unsetFixedLowSteps()
{
    // Undoes the factor of setFixedLowSteps(): 1.0 becomes 0.25 and then exactly 1.0 again. Both
    // calls multiply each time they run, so they have to alternate, with the refinement flag
    // unchanged between them.
    m_lowStepsActive = false;
    if (m_enableProgressiveRefinement)
        m_fboScale *= 4.0f; // the next frame makes the frame buffers at it
}

// ---------------------------------------------------------------------------
// Volume, thresholds

glm::vec4 lumoRender3D::computeScaleFactors(const lumoAcquisition *acquisition)
{
    // Derives the box proportions from the physical extent, voxels times spacing, divided by the
    // largest extent. 512 x 512 x 200 voxels at spacings 0.5, 0.5 and 2.0 measure 256 x 256 x 400
    // and give 0.64, 0.64 and 1.0.
    if (acquisition == nullptr)
        return glm::vec4(1.0f);
    float extent[3];
    for (unsigned short i = 0; i < 3; ++i)
        extent[i] =
            static_cast<float>(static_cast<double>(acquisition->getDimensions(i)) * acquisition->getPixelSpacing(i));
    const float largest = std::max(extent[0], std::max(extent[1], extent[2]));
    // Without a positive, finite extent the division would give no usable box, so the view falls
    // back to a cube. The negated comparison is true for NaN as well.
    if (!(largest > 0.0f) || !std::isfinite(largest))
        return glm::vec4(1.0f);
    return glm::vec4(extent[0] / largest, extent[1] / largest, extent[2] / largest, 1.0f);
}

void lumoRender3D::setTransferFunction(lumoTransferFunctionTable *table)
{
    // The destructor does not delete the table, so ownership stays outside the view.
    m_transferFunction = table;
    // Set when a tab is made, after its views were initialised, in a run
    // of several: the maps are started once for the last of them, and the
    // first frame, which comes after the 2D views', finds them ready.
    if (!m_initialized || m_frameDrawn || !m_makeCurrent || m_prepareQueued)
        return;
    // The object serves as context of the timer. It is destroyed together with the view, and Qt
    // then drops a call still waiting, so the lambda cannot run on a deleted view.
    if (!m_deferred)
        m_deferred.reset(new QObject());
    // Folds a run of calls into one timer. With a timeout of 0 the lambda runs once control is
    // back in the event loop, after the last table of the run was set.
    m_prepareQueued = true;
    QTimer::singleShot(0, m_deferred.get(), [this] {
        m_prepareQueued = false;
        // If a frame was drawn in the meantime, setRaycastUniforms() has already brought the
        // skipping data up to date.
        if (!m_frameDrawn)
            prepareEmptySpace();
    });
}

void lumoRender3D::prepareEmptySpace()
{
    // A negative id means that the volume has no entry in the texture registry.
    if (!m_enableEmptySpaceSkipping || m_acquisition == nullptr || m_acquisition->getId() < 0)
        return;
    // This can run from a timer, outside a paint, where no context of this view need be current.
    makeContextCurrent();
    const short volumeId = m_acquisition->getId();
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    // Fetching uploads what is pending, as the frame would.
    const GLuint transferFunction = registry->getTexture1D(volumeId, 1);
    const GLuint volume = registry->getTexture3D(volumeId, 0);
    if (volume == 0 || transferFunction == 0)
        return;
    // The generation numbers go along with the texture names, because a name alone would not show
    // that its contents were uploaded anew. The arguments match those of update() in
    // setRaycastUniforms(), so the frame can use what was prepared here.
    m_emptySpace.prepare(volume, registry->getGeneration3D(volumeId, 0), transferFunction,
                         registry->getGeneration1D(volumeId, 1), m_fNoiseThresholdLower, m_fNoiseThresholdUpper,
                         registry->getBrickRanges3D(volumeId, 0));
}

void lumoRender3D::setAcquisition(lumoAcquisitionAbstract *acquisition)
{
    m_acquisition = dynamic_cast<lumoAcquisition *>(acquisition);
    // The proportions belong to the volume and must change with it: the box, the cursor cut and
    // the clipping plane are all computed with them.
    m_scaleFactors = computeScaleFactors(m_acquisition);
}

void lumoRender3D::setThreshold(int value, bool lower)
{
    if (m_acquisition == nullptr)
        return;
    // Moves an intensity that may be negative to a table index. With a shift of 1024, the value
    // -200 becomes index 824.
    const int index = value + m_acquisition->getNegativeIntensityShift();
    if (lower) {
        // Only the lower threshold is passed on to the acquisition; the upper one stays in this
        // view and its Hounsfield tool.
        m_acquisition->setThreshold(index);
        std::cout << "lowerThreshold: " << value << std::endl;
    }

    const unsigned short *table = m_acquisition->getEqualizationTable();
    const unsigned short tableSize = m_acquisition->getEqualizationTableSize();
    // Largest value the allocated bits can hold: 16 bits give 65535. With 0 bits it is 0, and the
    // test below then avoids the division.
    const double largest = std::ldexp(1.0, m_acquisition->getBitsAllocated()) - 1.0;
    // Starts from the present value, so without an equalisation table the shader threshold stays
    // as it was, while the index is still stored.
    float threshold = lower ? m_fNoiseThresholdLower : m_fNoiseThresholdUpper;
    if (table != nullptr && largest > 0.0) {
        // Keep the read inside the table (a size of 0 stands for 65536).
        unsigned short entry = static_cast<unsigned short>(index);
        if (tableSize > 0 && entry >= tableSize)
            entry = static_cast<unsigned short>(tableSize - 1);
        // The shader compares equalised values, hence the detour through the table. An entry of
        // 13107 in 16-bit data gives 13107 / 65535 = 0.2.
        threshold = static_cast<float>(static_cast<double>(table[entry]) / largest);
    }

    if (lower) {
        m_fNoiseThresholdLower = threshold;
        std::cout << "m_fNoiseThresholdLower: " << threshold << std::endl;
        // The unequalised index is kept beside the fraction, because the Hounsfield tool works
        // with the index and the shader with the fraction.
        m_thresholdLowerIndex = index;
        if (m_hounsfieldUnits != nullptr)
            m_hounsfieldUnits->setNoiseThresholdLower(static_cast<float>(index));
    } else {
        m_fNoiseThresholdUpper = threshold;
        m_thresholdUpperIndex = index;
        if (m_hounsfieldUnits != nullptr)
            m_hounsfieldUnits->setNoiseThresholdUpper(static_cast<float>(index));
    }
}

void lumoRender3D::setThresholdLower(int value)
{
    setThreshold(value, true);
}

void lumoRender3D::setThresholdUpper(int value)
{
    setThreshold(value, false);
}

// ---------------------------------------------------------------------------
// Clipping box

std::vector<glm::vec3> lumoRender3D::buildBoxVertices(const lumoClipBox &box)
{
    return lumoProxyBox::vertices(box);
}

void lumoRender3D::clipBoxFromSharedCorners(lumoClipBox &box)
{
    // Takes a shared corner from texture coordinates to [-1, 1], through the registration into the
    // floating volume, and then applies the floating scale.
    auto carry = [](const glm::vec3 &corner) {
        glm::vec4 p = lumoControl::m_clipRegistrationMatrix * glm::vec4(lumoControl::texCoordToNdc(corner), 1.0f);
        // Divides only where it has an effect and is possible: a w of 1 changes nothing and a w of
        // 0 cannot be divided by.
        if (p.w != 1.0f && p.w != 0.0f)
            p = glm::vec4(glm::vec3(p) / p.w, p.w);
        return glm::vec3(p) * lumoControl::m_floatingScale;
    };
    const glm::vec3 first = carry(lumoControl::m_clipMin);
    const glm::vec3 second = carry(lumoControl::m_clipMax);
    // The shared floating corners are stored before clamping, so they can lie outside the volume
    // while the box of this view cannot.
    lumoControl::m_floatingClipMin = lumoControl::ndcToTexCoord(first);
    lumoControl::m_floatingClipMax = lumoControl::ndcToTexCoord(second);
    // Each side is clamped only towards its own end of the volume. Along z the box runs from back
    // at +1 to front at -1, which is why zBack is limited from above and zFront from below.
    box.xLeft = std::max(first.x, -1.0f);
    box.xRight = std::min(second.x, 1.0f);
    box.yBottom = std::max(first.y, -1.0f);
    box.yTop = std::min(second.y, 1.0f);
    box.zBack = std::min(first.z, 1.0f);
    box.zFront = std::max(second.z, -1.0f);
}

void lumoRender3D::setClippingValues(float xLeft, float xRight, float yBottom, float yTop, float zBack, float zFront)
{
    // After a registration one clip box serves both volumes. A view of the other volume publishes
    // its values as the shared corners; a view of the floating volume ignores its arguments and
    // derives its box from those corners.
    if (lumoControl::m_registrationDone) {
        const bool floating =
            m_acquisition != nullptr && m_acquisition->getId() == lumoControl::m_registrationFloatingVolumeId;
        if (!floating) {
            // The minimum corner carries zBack, which is the larger z of an open box.
            // clipBoxFromSharedCorners() and followSharedClipBox() read it back the same way, so
            // the pairing must stay.
            lumoControl::m_clipMin = lumoControl::ndcToTexCoord(glm::vec3(xLeft, yBottom, zBack));
            lumoControl::m_clipMax = lumoControl::ndcToTexCoord(glm::vec3(xRight, yTop, zFront));
        } else {
            lumoClipBox box;
            clipBoxFromSharedCorners(box);
            xLeft = box.xLeft;
            xRight = box.xRight;
            yBottom = box.yBottom;
            yTop = box.yTop;
            zBack = box.zBack;
            zFront = box.zFront;
        }
    }
    m_clipBox = lumoClipBox{xLeft, xRight, yBottom, yTop, zBack, zFront};
    lumoRaycastPass::keepBoxOpen(m_clipBox);
    m_box.markChanged();
}

void lumoRender3D::followSharedClipBox()
{
    // Called whenever the box is drawn, so a change made in one registered view shows in the
    // others without a call to their setClippingValues().
    lumoClipBox box = getClipBox();
    const bool floating =
        m_acquisition != nullptr && m_acquisition->getId() == lumoControl::m_registrationFloatingVolumeId;
    if (floating) {
        clipBoxFromSharedCorners(box);
    } else {
        const glm::vec3 low = lumoControl::texCoordToNdc(lumoControl::m_clipMin);
        const glm::vec3 high = lumoControl::texCoordToNdc(lumoControl::m_clipMax);
        box.xLeft = low.x;
        box.xRight = high.x;
        box.yBottom = low.y;
        box.yTop = high.y;
        box.zBack = low.z;
        box.zFront = high.z;
    }
    // A box that moved must reach its vertex buffer.
    if (box.xLeft != m_clipBox.xLeft || box.xRight != m_clipBox.xRight || box.yBottom != m_clipBox.yBottom ||
        box.yTop != m_clipBox.yTop || box.zBack != m_clipBox.zBack || box.zFront != m_clipBox.zFront)
        m_box.markChanged();
    m_clipBox = box;
}

void lumoRender3D::drawBox(const glm::mat4 &mvp)
{
    // The shared corners are fetched before the vertices are updated, otherwise this view would
    // draw the previous box.
    if (lumoControl::m_registrationDone)
        followSharedClipBox();

    m_box.update(m_clipBox, 0);
    m_box.draw(m_programPositionIsColor, mvp, m_scaleFactors);
}

// ---------------------------------------------------------------------------
// Plane mode

glm::mat4 lumoRender3D::planeViewRotation(const glm::vec3 &normal)
{
    // Builds the rotation that turns the plane's normal onto the z axis, so that the plane is seen
    // face on. The normal (0, 0, 1) gives u = (1, 0, 0), v = (0, 1, 0) and thus the identity. A
    // zero normal is treated as the z axis.
    const float length = glm::length(normal);
    const glm::vec3 n = length > 0.0f ? normal / length : glm::vec3(0.0f, 0.0f, 1.0f);
    // The x axis projected onto the plane; the y axis when n lies along x.
    glm::vec3 u(1.0f - n.x * n.x, -n.x * n.y, -n.x * n.z);
    // The length of u is the square root of 1 - n.x squared, so it vanishes when n lies along x.
    // Normalising it then would divide by zero.
    if (glm::length(u) < 1e-6f)
        u = glm::vec3(0.0f, 1.0f, 0.0f);
    u = glm::normalize(u);
    // The order n, u makes u, v, n right-handed, so the matrix is a rotation and does not mirror
    // the volume.
    const glm::vec3 v = glm::normalize(glm::cross(n, u));
    glm::mat4 b(1.0f);
    // Rows u, v, n (glm indexes column first).
    b[0][0] = u.x;
    b[1][0] = u.y;
    b[2][0] = u.z;
    b[0][1] = v.x;
    b[1][1] = v.y;
    b[2][1] = v.z;
    b[0][2] = n.x;
    b[1][2] = n.y;
    b[2][2] = n.z;
    return b;
}

glm::vec4 lumoRender3D::planeInTextureSpace(const glm::vec3 &point, const glm::vec3 &normal, const glm::vec4 &scale)
{
    // Returns (n, d) such that n * t + d = 0 for texture coordinates t on the plane. A model
    // coordinate p on an axis of scale s is p / (2s) + 0.5 in the texture: with s = 0.5 and p =
    // 0.25 that is 0.75, and for a normal along x, d becomes -0.75.
    double q[3];
    for (int i = 0; i < 3; ++i) {
        const double s = scale[i];
        // An axis without extent has no scale to divide by, so the point is put in the middle of
        // it.
        q[i] = s != 0.0 ? static_cast<double>(point[i]) / (2.0 * s) + 0.5 : 0.5;
    }
    // Points are divided by the scale on the way to texture space, so the normal has to be
    // multiplied by it to stay perpendicular to the plane.
    glm::vec3 n(normal.x * scale.x, normal.y * scale.y, normal.z * scale.z);
    const float length = glm::length(n);
    if (!(length > 0.0f))
        return glm::vec4(0.0f);
    n /= length;
    const double d = -(n.x * q[0] + n.y * q[1] + n.z * q[2]);
    return glm::vec4(n, static_cast<float>(d));
}

void lumoRender3D::updateClippingPlane()
{
    if (!lumoControl::m_planeMode) {
        m_clippingPlane = glm::vec4(0.0f);
        return;
    }
    glm::vec3 point = lumoControl::m_planePoint;
    glm::vec3 normal = lumoControl::m_planeNormal;
    // The plane is shared in the coordinates of the other volume, so a view of the floating volume
    // carries both point and normal over first.
    if (lumoControl::m_registrationDone && m_acquisition != nullptr &&
        m_acquisition->getId() == lumoControl::m_registrationFloatingVolumeId) {
        point = glm::vec3(lumoControl::m_clipRegistrationMatrix * glm::vec4(point, 1.0f));
        // A normal is carried back through a matrix by its transpose, without an inverse. For an
        // affine registration the last column of t is (0, 0, 0, 1), so the subtracted term is
        // zero. The length does not matter, as planeInTextureSpace() normalises the result.
        const glm::mat4 t = glm::transpose(lumoControl::m_volumeRegistrationMatrix);
        const glm::vec4 n = t * glm::vec4(normal, 1.0f);
        normal = glm::vec3(n) - n.w * glm::vec3(t[3]);
    }
    m_clippingPlane = planeInTextureSpace(point, normal, m_scaleFactors);
}

// ---------------------------------------------------------------------------
// Frame

void lumoRender3D::bindTargetFramebuffer()
{
    // Binds what render() found on entry instead of 0, since a view may be drawn into a
    // framebuffer of the window toolkit.
    glBindFramebuffer(GL_FRAMEBUFFER, m_targetFramebuffer);
}

void lumoRender3D::followRegistration()
{
    if (!lumoControl::m_registrationDone)
        return;
    // Assigned afresh at each frame, so the registration multiplied on below does not pile up from
    // frame to frame.
    m_scaleMatrix = sharedScaleMatrix();
    // The active view keeps its own rotation and translation, and the other views take the shared
    // ones. Without the test, the view being moved would be overwritten by the shared state.
    if (static_cast<short>(getId()) != activeRenderer3DId()) {
        m_translationMatrix = sharedTranslationMatrix();
        m_rotationMatrix = sharedRotationMatrix();
    }
    if (m_acquisition != nullptr && m_acquisition->getId() == lumoControl::m_registrationFloatingVolumeId) {
        // The floating volume is drawn as a unit box and placed by the registration matrix, which
        // stands on the right and so acts before the shared scale.
        m_scaleFactors = glm::vec4(1.0f);
        m_scaleMatrix = m_scaleMatrix * lumoControl::m_volumeRegistrationMatrix;
    }
}

void lumoRender3D::computeMatrices()
{
    // Plane mode leaves out the view's translation and rotation, so the plane faces the viewer
    // however the volume was turned before.
    if (lumoControl::m_planeMode)
        m_modelViewMatrix = planeViewRotation(lumoControl::m_planeNormal) * m_scaleMatrix;
    else
        m_modelViewMatrix = m_translationMatrix * m_rotationMatrix * m_scaleMatrix;
    // The projection is fitted to the model-view matrix, which therefore has to be complete at
    // this point.
    m_projectionMatrix =
        fitOrthographicProjection(m_modelViewMatrix, m_orthoLeft, m_orthoRight, m_orthoBottom, m_orthoTop);
    m_mvpMatrix = m_projectionMatrix * m_modelViewMatrix;
}

void lumoRender3D::applyCursorCut()
{
    // Cuts the box open at the cursor. It runs at each frame before the box faces are drawn, so
    // that the cut follows the cursor without delay.
    const bool cursorOn = m_enable3DCursorOnSurface;
    if (!lumoControl::m_planeMode && lumoControl::m_syncWithClipping) {
        if (cursorOn) {
            // The cursor is in model coordinates; the box in [-1, 1] per axis.
            const glm::vec3 c = lumoControl::m_cursorPoint;
            // A cursor at 0.3 on an axis scaled to 0.6 lies at 0.5 of the box. An axis without
            // extent passes the value through instead of dividing by zero.
            auto toBox = [this](float v, int axis) {
                const float s = m_scaleFactors[axis];
                return s > 0.0f ? v / s : v;
            };
            // The view last in focus selects the axis: 1 keeps z from -1 up to the cursor, 2 keeps
            // x up to the cursor and 3 keeps y from the cursor upwards. Other values leave the box
            // as it is.
            switch (lumoControl::m_lastFocus) {
            case 1: setClippingValues(-1.0f, 1.0f, -1.0f, 1.0f, toBox(c.z, 2), -1.0f); break;
            case 2: setClippingValues(-1.0f, toBox(c.x, 0), -1.0f, 1.0f, 1.0f, -1.0f); break;
            case 3: setClippingValues(-1.0f, 1.0f, toBox(c.y, 1), 1.0f, 1.0f, -1.0f); break;
            default: break;
            }
            m_cutApplied = true;
        } else if (m_cutApplied) {
            // Opens the box once after the cursor is switched off. The flag keeps later frames
            // from resetting a box that was set by other means.
            setClippingValues(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f);
            m_cutApplied = false;
        }
    } else if (cursorOn) {
        // With the cursor on but no cut wanted, or in plane mode, the whole volume is shown.
        setClippingValues(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f);
        m_cutApplied = false;
    }
}

void lumoRender3D::renderBoxFaces()
{
    // drawBox() is passed in as a callback and fills the back and front targets at the scaled
    // size. The ray passes sample both, so this must come before any of them in a frame.
    lumoRaycastPass::renderBoxFaces(
        m_fboBackFaces, m_fboFrontFaces, lumoRaycastPass::scaledSize(m_fboWidth, m_fboScale),
        lumoRaycastPass::scaledSize(m_fboHeight, m_fboScale), kGrey, [this] { drawBox(m_mvpMatrix); });
}

// Sets the textures and uniforms for the visible ray cast and for the depth maps, so both use the
// same thresholds, box and skipping data. The program must be in use and the face targets must
// exist.
void lumoRender3D::setRaycastUniforms(lumoShaderProgram *program)
{
    const GLuint id = program->getProgramId();
    // With -1 for no volume both texture names stay 0 and the skipping is turned off, so the pass
    // still runs.
    const short volumeId = m_acquisition != nullptr ? m_acquisition->getId() : static_cast<short>(-1);
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    // Fetch first: a pending texture is uploaded on this request.
    const GLuint transferFunction = volumeId >= 0 ? registry->getTexture1D(volumeId, 1) : 0;
    const GLuint volume = volumeId >= 0 ? registry->getTexture3D(volumeId, 0) : 0;

    for (int axis = 0; axis < 3; ++axis) {
        static const char *const names[3] = {"width", "height", "depth"};
        const int size = m_acquisition != nullptr ? m_acquisition->getDimensions(static_cast<unsigned short>(axis)) : 0;
        set1i(id, names[axis], size);
    }
    set1i(id, "steps_mode", getStepsMode());

    // Skipping data follow the uploads of both textures and the thresholds.
    // Its sampler gets its own unit even when unused.
    const bool skip = m_enableEmptySpaceSkipping && volume != 0 && transferFunction != 0;
    if (skip)
        m_emptySpace.update(volume, registry->getGeneration3D(volumeId, 0), transferFunction,
                            registry->getGeneration1D(volumeId, 1), m_fNoiseThresholdLower, m_fNoiseThresholdUpper,
                            registry->getBrickRanges3D(volumeId, 0));
    glm::ivec3 dims(0);
    for (int axis = 0; axis < 3 && m_acquisition != nullptr; ++axis)
        dims[axis] = m_acquisition->getDimensions(static_cast<unsigned short>(axis));
    // The maps are used only if they were built for a volume of exactly these dimensions;
    // otherwise the leaps would not fit its bricks.
    const bool skipReady = skip && m_emptySpace.isReady() && m_emptySpace.getVolumeSize() == dims;
    // A sampler left unset reads unit 0, where the 1D transfer function sits. Two sampler types on
    // one unit make the draw call fail in OpenGL, so the 3D samplers are pointed elsewhere even
    // with no texture bound.
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_3D, skipReady ? m_emptySpace.getLeapTexture(true) : 0);
    set1i(id, "leapsAfterHit", 4);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_3D, skipReady ? m_emptySpace.getLeapTexture(false) : 0);
    set1i(id, "leapsBeforeHit", 5);
    set1i(id, "skipEmptySpace", skipReady ? 1 : 0);
    // Tells the shader that opacity alone decides, which holds only while ready maps report that
    // the thresholds make no difference.
    set1i(id, "opacityDecides", skipReady && !m_emptySpace.getThresholdsMatter() ? 1 : 0);
    const glm::ivec3 bricks = m_emptySpace.getBrickCount();
    const GLint bricksLocation = glGetUniformLocation(id, "brickCount");
    if (bricksLocation >= 0)
        glUniform3i(bricksLocation, bricks.x, bricks.y, bricks.z);
    set1f(id, "brickSize", static_cast<float>(lumoEmptySpace::kBrickSize));

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_1D, transferFunction);
    set1i(id, "transferfunction", 0);
    lumoRaycastPass::bindVolumeTexture(GL_TEXTURE1, volume);
    set1i(id, "volumetexture", 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, m_fboBackFaces->getColorTexture());
    set1i(id, "backface_fbo", 2);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, m_fboFrontFaces->getColorTexture());
    set1i(id, "frontface_fbo", 3);
    // Unit 0 is made active again so that later texture binds do not land on unit 3.
    glActiveTexture(GL_TEXTURE0);

    set4f(id, "scaleFactors", m_scaleFactors);
    set1f(id, "lowerNoiseThreshold", m_fNoiseThresholdLower);
    set1f(id, "upperNoiseThreshold", m_fNoiseThresholdUpper);
    set1i(id, "enableRemoveFromDepth", m_enableRemoveFromDepth ? 1 : 0);
    set1f(id, "depthDistance", m_depthDistance);
    set4f(id, "clipping_plane", m_clippingPlane);
}

void lumoRender3D::renderRaycast()
{
    // Has to run before the pass, whose callback uploads m_clippingPlane.
    updateClippingPlane();
    lumoRaycastPass::renderQuadPass(m_fboRaycast, kGrey, lumoRaycastPass::scaledSize(m_fboWidth, m_fboScale),
                                    lumoRaycastPass::scaledSize(m_fboHeight, m_fboScale), m_programRaycast,
                                    m_raycastQuad, [this](GLuint) { setRaycastUniforms(m_programRaycast); });
}

void lumoRender3D::renderResult()
{
    // The ray cast drew into its own target, so the caller's framebuffer is bound again. The image
    // is drawn at the view size, whatever the scale it was cast at.
    bindTargetFramebuffer();
    lumoRaycastPass::clearToSquare(m_width, m_height);
    lumoRaycastPass::drawTexture(m_programDrawResult, m_fboRaycast->getColorTexture(), m_resultQuad);
}

void lumoRender3D::render()
{
    GLint bound = 0;
    // Read before anything else, since making or filling the view's own targets changes the
    // binding.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    m_targetFramebuffer = static_cast<GLuint>(bound);
    if (!ensureFrameBuffers())
        return;

    // The order matters: the registration replaces matrices that computeMatrices() multiplies, and
    // the cut changes the box whose faces are drawn next.
    followRegistration();
    computeMatrices();
    applyCursorCut();
    renderBoxFaces();
    // Picked on this frame's box faces, at this frame's size: what the frame
    // then draws (cursor, carved volume) is the picks'.
    makePendingPicks();
    // Comes after the picks because renderDepthMap() draws into the same ray target; the other way
    // round, a pick would overwrite the image before it is shown.
    renderRaycast();
    renderResult();
    // Makes depth maps through the ray target as well, so it has to wait until renderResult() has
    // copied the image out.
    if (m_enable3DCursorOnSurface)
        renderCursorOnSurface();
    if (m_enableEraser)
        renderEraser();
    renderMeasureLine();
    renderMesh();
    renderMarkerSet(m_markerSetDigitizer);
    renderMarkerSet(m_markerSet);
    renderMarkerProjection();
    renderTitle();
    bindTargetFramebuffer();
    // From now on setTransferFunction() starts no preparation of its own, because the frames keep
    // the skipping data current.
    m_frameDrawn = true;
}

// ---------------------------------------------------------------------------
// Depth maps (picking: lumoRender3DPick.cpp)

void lumoRender3D::renderDepthMap(lumoShaderProgram *program, lumoFrameBufferObject *target)
{
    // Casts into the shared ray target with a depth program in place of the visible one, which
    // destroys the image held there.
    lumoRaycastPass::renderQuadPass(m_fboRaycast, kGrey, lumoRaycastPass::scaledSize(m_fboWidth, m_fboScale),
                                    lumoRaycastPass::scaledSize(m_fboHeight, m_fboScale), program, m_raycastQuad,
                                    [this, program](GLuint id) {
                                        setRaycastUniforms(program);
                                        setMatrix(id, "mvp_matrix", m_mvpMatrix);
                                    });

    // The result is copied into the target with the same square layout as the visible frame, so a
    // position in the view corresponds to the same position in the depth map.
    target->bind();
    lumoRaycastPass::clearToSquare(m_width, m_height);
    lumoRaycastPass::drawTexture(m_programDrawResult, m_fboRaycast->getColorTexture(), m_resultQuad);
    target->release();
}

// ---------------------------------------------------------------------------
// Tools

void lumoRender3D::setEnable3DCursorOnSurface(bool enable)
{
    // The flag steers render(), while the tool keeps a state of its own. Both are set here, and
    // the tool is skipped as long as initialize() has not made it; the setters below follow the
    // same pattern.
    m_enable3DCursorOnSurface = enable;
    if (m_cursor3D != nullptr)
        m_cursor3D->setEnabled(enable);
}

void lumoRender3D::setEnableDepthTransparency(bool enable)
{
    m_enableDepthTransparency = enable;
    if (m_cursor3D != nullptr)
        m_cursor3D->setUseLastMeasure(enable);
}

void lumoRender3D::setEnableEraser(bool enable)
{
    m_enableEraser = enable;
    if (m_eraser != nullptr)
        m_eraser->setEnableEraser(enable);
}

void lumoRender3D::setEraserSize(int size)
{
    m_eraserSize = size;
    if (m_eraser != nullptr)
        m_eraser->setEraserSize(size);
}

void lumoRender3D::setEnableHounsfieldFilter(bool enable)
{
    m_enableHounsfieldFilter = enable;
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setEnableFilter(enable);
}

void lumoRender3D::setHounsfieldInterval(float low, float high)
{
    // The casts cut towards zero, so -200.7 becomes -200.
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setIntervalHU(static_cast<int>(low), static_cast<int>(high));
}

void lumoRender3D::setListIntervalsCT(const QList<glm::ivec3> &intervals)
{
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->setListIntervals(QList<glm::ivec3>(intervals));
}

void lumoRender3D::extractLargestConnectedComponent()
{
    if (m_hounsfieldUnits != nullptr)
        m_hounsfieldUnits->filterSmallObjects();
}

float lumoRender3D::updateDepthDistanceFromMeasure()
{
    // Takes over the distance last measured by the Hounsfield tool. It reaches the shader as
    // depthDistance at the next ray pass; without the tool the stored value is returned unchanged.
    if (m_hounsfieldUnits != nullptr)
        m_depthDistance = m_hounsfieldUnits->getMeasuredDistance();
    return m_depthDistance;
}

// ---------------------------------------------------------------------------
// Overlay passes

void lumoRender3D::renderCursorOnSurface()
{
    if (m_cursor3D == nullptr)
        return;
    m_cursor3D->setModelViewMatrix(m_modelViewMatrix);
    setSquareViewport(m_width, m_height);
    m_cursor3D->setProjectionMatrix(fitOrthographicProjection(m_cursor3D->getModelViewMatrix(), -kOrthoBound,
                                                              kOrthoBound, -kOrthoBound, kOrthoBound));
    // Neither pointer is null here, since render() has already returned if the view is not
    // initialised. Their size was also settled at the start of the frame, so the second request
    // does not discard the first target.
    lumoFrameBufferObject *front = getFrameBufferDepthFront();
    lumoFrameBufferObject *back = getFrameBufferDepthBack();
    renderDepthMap(m_programDepthMap, front);
    renderDepthMap(m_programDepthMapBack, back);
    m_cursor3D->setDepthTexture(front->getColorTexture());
    m_cursor3D->setDepthTextureBack(back->getColorTexture());
    // The depth maps bound their own targets and changed the viewport, so both are set again
    // before the cursor is drawn.
    bindTargetFramebuffer();
    setSquareViewport(m_width, m_height);
    m_cursor3D->render(lumoControl::m_cursorPoint);
}

void lumoRender3D::renderEraser()
{
    if (m_eraser == nullptr)
        return;
    setSquareViewport(m_width, m_height);
    // The rotation is left out, so the eraser does not turn with the volume.
    m_eraser->setModelViewMatrix(m_translationMatrix * m_scaleMatrix);
    m_eraser->setProjectionMatrix(m_projectionMatrix);
    m_eraser->drawEraser();
}

void lumoRender3D::renderMeasureLine()
{
    if (m_measureLine == nullptr)
        return;
    m_measureLine->setCursorPosition(lumoControl::m_cursorPoint);
    setSquareViewport(m_width, m_height);
    m_measureLine->setModelViewMatrix(m_modelViewMatrix);
    m_measureLine->setProjectionMatrix(m_projectionMatrix);
    m_measureLine->draw();
}

void lumoRender3D::renderMesh()
{
    if (m_meshLoaded == nullptr || !m_meshLoaded->getStateMeshLoaded())
        return;
    std::cout << "m_meshLoaded->getStateMeshLoaded(): " << 1 << std::endl;
    // Without a usable program the mesh is skipped, but the blend and depth states below are still
    // switched off.
    if (m_meshLoaded->bindProgram()) {
        beginOverlayBlend();
        glDepthFunc(GL_LEQUAL);
        m_meshLoaded->setFirstTextureUnit(0);
        m_meshLoaded->setMatrices(m_projectionMatrix, m_modelViewMatrix);
        m_meshLoaded->render();
        m_meshLoaded->releaseProgram();
    }
    // The passes that follow expect no depth test, and blending left on would affect whatever is
    // drawn next.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
}

void lumoRender3D::renderMarkerSet(lumoMarkerSet3D *set)
{
    if (set == nullptr)
        return;
    // Done before the visibility test, so that markers removed from a hidden set are released too,
    // at a time when the frame has its context current.
    set->releaseRemoved();
    if (!set->isVisible())
        return;
    setSquareViewport(m_width, m_height);
    set->setModelViewMatrix(m_modelViewMatrix);
    set->setProjectionMatrix(m_projectionMatrix);
    set->setRotationMatrix(m_rotationMatrix);
    set->render();
}

void lumoRender3D::renderMarkerProjection()
{
    if (m_markerProjection == nullptr || !m_markerProjection->isVisible())
        return;
    setSquareViewport(m_width, m_height);
    m_markerProjection->setModelViewMatrix(m_modelViewMatrix);
    m_markerProjection->setProjectionMatrix(m_projectionMatrix);
    m_markerProjection->render();
}

void lumoRender3D::renderTitle()
{
    // Drawn last, so the overlays do not cover it.
    if (m_textRenderer != nullptr)
        lumoRaycastPass::drawTitle(m_textRenderer, m_width, m_height);
}

// ---------------------------------------------------------------------------
// Members kept for callers outside the frame

glm::mat4 lumoRender3D::setSampleMatrix(const glm::mat4 &m)
{
    m_sampleMatrix = m;
    return m_sampleMatrix;
}

glm::vec4 lumoRender3D::getViewport() const
{
    return readViewport();
}

bool lumoRender3D::setSampleNumber(int n)
{
    // The message does not stop the call; the number is stored all the same.
    if (n < 3)
        std::cout << "The sample number must be odd and greater than 3." << std::endl;
    // An even number is lowered by one and reported with false: 8 is stored as 7, while 7 stays 7
    // and gives true.
    const bool odd = (n % 2) != 0;
    m_sampleNumber = odd ? n : n - 1;
    return odd;
}
