/*
 * Draws one orthogonal slice view of a volume: a textured quad with the cursor, the plane line,
 * the measure line, markers and texts over it. Each frame first settles which slice to show from
 * the state the views share in lumoControl, then draws it. Mouse and slider input writes that
 * shared state, and the other views pick it up when they draw next. Once a registration is done,
 * views of the floating volume take their slice from the slots the other views publish, mapped
 * through the registration matrix. The acquisition is set first, then initialize() runs with an
 * OpenGL context current; until then render() just clears the window.
 */
#include "renderer/render/lumoRender2D.h"

#include "QMarker/ui/lumoMarkerSet2D.h"
#include "model/lumoAcquisition.h"
#include "primitives/lumoCursor2D.h"
#include "renderer/lumoContext.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/lumoShaderProgram.h"
#include "renderer/lumoTextRenderer.h"
#include "renderer/lumoTextureRegistry.h"
#include "renderer/tools/lumoMeasureLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Serves two draws: the slice quad as a triangle fan (0-1-2 and 0-2-3) and the plane line as two
// separate segments (0-1 and 2-3).
const unsigned short kIndices[4] = {0, 1, 2, 3};

// Text positions are 16-bit unsigned, so a window smaller than a text's offset must not wrap: h -
// 35 with h = 20 gives 0 here, where a plain cast of -15 would give 65521.
unsigned short clampedRow(int value) { return static_cast<unsigned short>(std::max(0, std::min(value, 0xFFFF))); }

// Shared slice index and fraction of an orientation.
unsigned short &sharedIndex(int orientation)
{
    // Values other than sagittal and coronal fall to the axial slot, so callers check the range of
    // the orientation first.
    switch (orientation) {
    case LUMO_SAGITTAL: return lumoControl::m_sagittalSliceIndex;
    case LUMO_CORONAL: return lumoControl::m_coronalSliceIndex;
    default: return lumoControl::m_axialSliceIndex;
    }
}

float &sharedFraction(int orientation)
{
    switch (orientation) {
    case LUMO_SAGITTAL: return lumoControl::m_sagittalSliceFraction;
    case LUMO_CORONAL: return lumoControl::m_coronalSliceFraction;
    default: return lumoControl::m_axialSliceFraction;
    }
}

// Slice count of the reference view that last published each orientation's
// shared slice, so that views of the floating volume sample the reference
// slice's centre.
float publishedSliceCount[3] = {0.0f, 0.0f, 0.0f};

// Writes the shared slot of an orientation: the index, its fraction and the
// slice count it was counted in.
void publishShared(int orientation, unsigned int index, float count)
{
    // publishedSliceCount has three entries, so an orientation outside 0 to 2 must be turned away
    // before it is indexed.
    if (orientation < 0 || orientation > 2)
        return;
    sharedIndex(orientation) = static_cast<unsigned short>(index);
    // Index 64 of 128 slices gives 0.5. This is the index over the count; readers that need a
    // sampling position pass it through sliceSampleFraction() first.
    sharedFraction(orientation) = count > 0.0f ? static_cast<float>(index) / count : 0.0f;
    // Kept beside the index because an index means nothing to a view whose volume has another
    // slice count; settleSlice() compares the two counts.
    publishedSliceCount[orientation] = count;
}

glm::vec3 homogeneous(const glm::vec4 &q)
{
    // The divide by w is left out for w = 1, where it changes nothing, and for w = 0, where it
    // would give infinities; x, y and z are then returned as they are.
    if (q.w != 0.0f && q.w != 1.0f)
        return glm::vec3(q) / q.w;
    return glm::vec3(q);
}

} // namespace

lumoRender2D::lumoRender2D()
{
    setDefaults();
    m_voxelOrder = 0;
    // Makes the first uploadSliceQuad() allocate the vertex buffer and record the attributes;
    // later calls only replace the contents.
    m_firstUpload = true;
    m_textRenderer = new lumoTextRenderer();
}

lumoRender2D::lumoRender2D(lumoAcquisitionAbstract *acquisition)
{
    setDefaults();
    m_acquisition = dynamic_cast<lumoAcquisition *>(acquisition);
}

lumoRender2D::~lumoRender2D()
{
    delete m_textRenderer;
    delete m_cursor2D;
    delete m_measureLine;
    delete m_markerSet;
    // The OpenGL names exist only after initialize(), and deleting them needs the context current.
    if (m_initialized) {
        // The programs are the share group's.
        const GLuint arrays[2] = {m_quadVertexArray, m_lineVertexArray};
        glDeleteVertexArrays(2, arrays);
        const GLuint buffers[4] = {m_quadVertexBuffer, m_quadIndexBuffer, m_lineVertexBuffer, m_lineIndexBuffer};
        glDeleteBuffers(4, buffers);
    }
}

void lumoRender2D::setDefaults()
{
    m_projectionMatrix = glm::mat4(1.0f);
    m_modelViewMatrix = glm::mat4(1.0f);
    m_rotationMatrix = glm::mat4(1.0f);
    m_translationMatrix = glm::mat4(1.0f);
    m_scaleMatrix = glm::mat4(1.0f);
    // Stays the identity until render() computes it, so a mouse position unprojected before the
    // first frame uses the identity.
    m_mvpMatrix = glm::mat4(1.0f);
    m_lineColor = glm::vec4(0.0f);
    for (int i = 0; i < 4; ++i) {
        m_quadPositions[i] = glm::vec3(0.0f);
        m_quadTexCoords[i] = glm::vec3(0.0f);
        m_planeLinePoints[i] = glm::vec3(0.0f);
    }
}

void lumoRender2D::setAcquisition(lumoAcquisitionAbstract *acquisition)
{
    // The cast gives null for another kind of acquisition as well as for a null argument; both
    // take the reset below. The slice count is not updated here: initialize() reads it from the
    // acquisition.
    m_acquisition = dynamic_cast<lumoAcquisition *>(acquisition);
    if (m_acquisition == nullptr) {
        m_scaleFactors = glm::vec4(1.0f);
        m_voxelSize = glm::vec3(0.0f);
        return;
    }
    glm::ivec3 dimensions;
    glm::dvec3 spacing;
    for (unsigned short i = 0; i < 3; ++i) {
        dimensions[i] = m_acquisition->getDimensions(i);
        spacing[i] = m_acquisition->getPixelSpacing(i);
    }
    m_scaleFactors = lumoSlice2D::scaleFactors(dimensions, spacing);
    m_voxelSize = lumoSlice2D::voxelSize(dimensions, spacing);
}

void lumoRender2D::initialize()
{
    // A second call must not run on: it would create the buffers and overlay objects again and
    // lose the first ones.
    if (m_initialized)
        return;
    m_orthoLeft = -1.0f;
    m_orthoRight = 1.0f;
    m_orthoBottom = -1.0f;
    m_orthoTop = 1.0f;

    // One program per shader pair for every view (each draw sets the
    // uniforms it reads).
    m_sliceProgram = lumoShareGroup::program(":/simple_vert", ":/slicing_frag");
    m_overlayProgram = lumoShareGroup::program(":/primitive_object_vert", ":/primitive_object_frag");

    m_cursor2D = new lumoCursor2D();
    m_cursor2D->setShaderProgram(m_overlayProgram);
    m_cursor2D->initialize();
    m_measureLine = new lumoMeasureLine();
    m_measureLine->setShaderProgram(m_overlayProgram);
    m_measureLine->initialize();
    m_markerSet = new lumoMarkerSet2D();
    m_markerSet->setShaderProgram(m_overlayProgram);
    m_markerSet->initialize();

    // Needed before uploadLineBuffers(), which asks this program where its position attribute
    // lies; createBuffers() must have made the buffer names by then too.
    m_lineProgram = lumoShareGroup::program(":/line_vert", ":/line_frag");
    createBuffers();
    m_initialized = true;

    if (m_textRenderer != nullptr) {
        m_textRenderer->initialize();
        setupTexts();
    }

    m_lineAlpha = 1.0f;
    lumoControl::m_planeNormal = glm::vec3(0.0f, -0.70710677f, 0.70710677f);
    lumoControl::m_planePoint = glm::vec3(0.0f);

    const int axis = lumoSlice2D::viewAxis(m_orientation);
    const unsigned short count =
        m_acquisition != nullptr ? m_acquisition->getDimensions(static_cast<unsigned short>(axis)) : 0;
    // Set before setSlice(), which divides the index by it to get the slice fraction.
    m_sliceCount = static_cast<float>(count);
    // Starts on the middle slice: 181 slices give index 90, and no acquisition gives 0.
    setSlice(static_cast<unsigned int>(count >> 1));
    setupPlaneLine();
    uploadLineBuffers();

    // The plane is shared by the views, so each view that initializes puts it back to this normal
    // through the origin.
    lumoControl::m_planeNormal = glm::vec3(-4.37114e-5f, -0.70710677f, 0.70710677f);
    lumoControl::m_planePoint = glm::vec3(0.0f);

    m_sliceFraction = m_sliceCount > 0.0f ? static_cast<float>(m_sliceIndex) / m_sliceCount : 0.0f;
    m_cursorEnabled = false;
    m_planeToolActive = false;
    m_mousePosition = glm::ivec4(0);
}

void lumoRender2D::createBuffers()
{
    // Creates names only. The quad's storage comes with the first uploadSliceQuad(), the line's
    // with uploadLineBuffers().
    glGenVertexArrays(1, &m_quadVertexArray);
    glGenBuffers(1, &m_quadVertexBuffer);
    glGenBuffers(1, &m_quadIndexBuffer);
    glGenVertexArrays(1, &m_lineVertexArray);
    glGenBuffers(1, &m_lineVertexBuffer);
    glGenBuffers(1, &m_lineIndexBuffer);
}

void lumoRender2D::resize(int width, int height)
{
    // A negative size becomes 0 before the viewport and the text rows are derived from it.
    m_windowWidth = std::max(width, 0);
    m_windowHeight = std::max(height, 0);
    m_viewport = lumoSlice2D::squareViewport(m_windowWidth, m_windowHeight);
    glViewport(m_viewport.x, m_viewport.y, m_viewport.z, m_viewport.w);
    // Two-dimensional orthographic projection: m[2][2] = -1, no depth offset.
    glm::mat4 p(1.0f);
    // With the bounds of -1 and 1 from initialize() the scales are 2 / 2 = 1 and the offsets 0, so
    // only z changes sign. Left and right, and bottom and top, must differ or these lines divide
    // by zero.
    p[0][0] = 2.0f / (m_orthoRight - m_orthoLeft);
    p[1][1] = 2.0f / (m_orthoTop - m_orthoBottom);
    p[2][2] = -1.0f;
    p[3][0] = -(m_orthoRight + m_orthoLeft) / (m_orthoRight - m_orthoLeft);
    p[3][1] = -(m_orthoTop + m_orthoBottom) / (m_orthoTop - m_orthoBottom);
    m_projectionMatrix = p;
    // Texts are laid out in pixels of the whole window, not of the square viewport the slice is
    // drawn in.
    if (m_textRenderer != nullptr)
        m_textRenderer->setViewport(static_cast<unsigned short>(std::min(m_windowWidth, 0xFFFF)),
                                    static_cast<unsigned short>(std::min(m_windowHeight, 0xFFFF)));
    updateTexts();
}

void lumoRender2D::setSlice(unsigned int index)
{
    // takeSlice() changes this view alone; publishSlice() then offers the slice to the views that
    // read the shared slot.
    takeSlice(index);
    publishSlice();
}

// Sets the slice without publishing it. settleSlice() uses this for an index read from the shared
// slot: publishing would replace the slot's index and count with this view's own converted ones.
void lumoRender2D::takeSlice(unsigned int index)
{
    m_sliceIndex = index;
    m_sliceFraction = m_sliceCount > 0.0f ? static_cast<float>(index) / m_sliceCount : 0.0f;
    // The slice sliders read the shown slices from here.
    if (m_orientation >= 0 && m_orientation < 3)
        lumoControl::m_sliceNumbers[m_orientation] = m_sliceIndex;
    updateTexts();
}

// Returns true when the shared cursor or plane point was moved, which changes what the views
// following that point show on their next frame.
bool lumoRender2D::showSlice(unsigned int index)
{
    setSlice(index);
    // After a registration settleSlice() derives this view's slice from the reference's again on
    // each frame, so the shared points are left alone.
    if (lumoControl::m_registrationDone && showsFloatingVolume())
        return false;
    // The point this view follows moves onto the chosen slice, so that
    // following it keeps the slice.
    lumoSlice2D::View view = viewGeometry();
    const int count = view.dimensions[lumoSlice2D::viewAxis(m_orientation)];
    // Limits the index used to place the points to the last slice: 200 in a volume of 128 becomes
    // 127, and a volume without slices gives 0.
    view.sliceIndex = std::min(view.sliceIndex, static_cast<unsigned int>(std::max(count - 1, 0)));
    bool moved = false;
    // The point is moved only if it lies on another slice, so one already on the chosen slice
    // keeps its exact position.
    if (m_cursorEnabled && lumoSlice2D::followSliceIndex(view, lumoControl::m_cursorPoint) != view.sliceIndex) {
        lumoSlice2D::cursorPointOnSlice(view, lumoControl::m_cursorPoint);
        moved = true;
    }
    if (lumoControl::m_planeMode &&
        lumoSlice2D::sliceIndexFromPlane(view, lumoControl::m_planePoint) != view.sliceIndex) {
        lumoSlice2D::planePointFromSlice(view, lumoControl::m_planePoint);
        moved = true;
    }
    return moved;
}

void lumoRender2D::publishSlice()
{
    // A view of the floating volume must not publish: its slice is itself computed from these
    // slots, and writing it back would feed the result in as the reference's slice.
    if (!lumoControl::m_registrationDone || m_acquisition == nullptr || showsFloatingVolume())
        return;
    publishShared(m_orientation, m_sliceIndex, m_sliceCount);
}

bool lumoRender2D::followsCursor() const
{
    // m_lastFocus2D holds an orientation plus one, so orientation 2 is compared as 3. The focused
    // view does not follow the cursor it is steering, unless the last press was in the 3D view.
    return m_cursorEnabled && (lumoControl::m_lastPress3D || lumoControl::m_lastFocus2D != m_orientation + 1);
}

bool lumoRender2D::followsPlane() const
{
    // Unlike followsCursor(), a press in the 3D view makes no difference here: the view last
    // focused keeps its slice.
    return lumoControl::m_planeMode && lumoControl::m_lastFocus2D != m_orientation + 1;
}

// Decides the slice of this frame before anything is drawn, so that the quad, the texts and the
// overlays agree. The shared slot is read first, then the cursor and then the plane may override
// it; when both are followed, the plane has the last word.
void lumoRender2D::settleSlice()
{
    if (lumoControl::m_registrationDone && showsFloatingVolume()) {
        // The reference's slice mapped into this volume, and nothing else.
        const glm::vec4 p(lumoControl::m_sagittalSliceFraction, lumoControl::m_coronalSliceFraction,
                          lumoControl::m_axialSliceFraction, 1.0f);
        // The three shared fractions form one point in the reference volume, and the matrix
        // carries it into this one. It needs all three, so a change of any reference slice can
        // change the slice shown here.
        lumoControl::m_registeredSlicePoint = homogeneous(lumoControl::m_sliceRegistrationMatrix * p);
        m_scaleFactors.x = lumoControl::m_floatingScale.x;
        m_scaleFactors.y = lumoControl::m_floatingScale.y;
        m_scaleFactors.z = lumoControl::m_floatingScale.z;
        const float c = lumoControl::m_registeredSlicePoint[lumoSlice2D::viewAxis(m_orientation)];
        // The mapped coordinate runs over the whole axis: 0.5 with 120 slices gives index 60. A
        // point mapped before the first slice gives a negative value, held at 0 below.
        const int index = static_cast<int>(c * m_sliceCount);
        setSlice(static_cast<unsigned int>(std::max(index, 0)));
        return;
    }
    if (lumoControl::m_registrationDone && m_orientation >= 0 && m_orientation < 3) {
        unsigned int index = sharedIndex(m_orientation);
        const float count = publishedSliceCount[m_orientation];
        // With equal counts the shared index is used as it is, which spares it a round trip
        // through floating point.
        if (count > 0.0f && count != m_sliceCount) {
            // Counted in a volume of another slice count: the own slice that
            // holds its sample point.
            const float sample = lumoSlice2D::sliceSampleFraction(sharedFraction(m_orientation), count);
            index = lumoSlice2D::sliceIndex(sample * m_sliceCount, 1.0f, static_cast<int>(m_sliceCount));
        }
        if (index != m_sliceIndex)
            takeSlice(index);
    }
    // The geometry is taken afresh for each of these two steps, because setSlice() may have
    // changed the slice index it contains.
    if (followsCursor())
        setSlice(lumoSlice2D::followSliceIndex(viewGeometry(), lumoControl::m_cursorPoint));
    if (followsPlane())
        setSlice(lumoSlice2D::sliceIndexFromPlane(viewGeometry(), lumoControl::m_planePoint));
    // Written on every frame, even if the slice did not change, since a view of the same
    // orientation showing the other volume writes the same entry.
    if (m_orientation >= 0 && m_orientation < 3)
        lumoControl::m_sliceNumbers[m_orientation] = m_sliceIndex;
}

void lumoRender2D::setVoxelOrder(int order)
{
    const bool changed = order != m_voxelOrder;
    m_voxelOrder = order;
    lumoControl::m_voxelOrder = order;
    // The side letters depend on the voxel order, so they are swapped together with the picture.
    if (changed)
        updateTexts();
}

bool lumoRender2D::showsFloatingVolume() const
{
    return m_acquisition != nullptr && m_acquisition->getId() == lumoControl::m_registrationFloatingVolumeId;
}

bool lumoRender2D::isActiveView() const
{
    // Two views of the same orientation share one focus number. After a registration the one
    // showing the floating volume is left out, so that only the other steers the cursor and the
    // plane.
    return m_orientation + 1 == lumoControl::m_lastFocus2D &&
           !(lumoControl::m_registrationDone && showsFloatingVolume());
}

// A snapshot by value of what the lumoSlice2D functions need. It does not follow later changes, so
// it has to be taken again after the slice is set. Without an acquisition the dimensions keep the
// defaults of View.
lumoSlice2D::View lumoRender2D::viewGeometry() const
{
    lumoSlice2D::View view;
    view.orientation = m_orientation;
    view.voxelOrder = m_voxelOrder;
    view.scale = glm::vec3(m_scaleFactors);
    view.voxel = m_voxelSize;
    if (m_acquisition != nullptr)
        view.dimensions = glm::ivec3(m_acquisition->getDimensions(0), m_acquisition->getDimensions(1),
                                     m_acquisition->getDimensions(2));
    view.sliceIndex = m_sliceIndex;
    return view;
}

// ---------------------------------------------------------------------------
// Frame

void lumoRender2D::render()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_initialized)
        return;
    // Set again on each frame because renderTexts() leaves the viewport at the whole window.
    m_viewport = lumoSlice2D::squareViewport(m_windowWidth, m_windowHeight);
    glViewport(m_viewport.x, m_viewport.y, m_viewport.z, m_viewport.w);
    // Comes before the overlays, which unproject the mouse with this matrix. Mouse events between
    // frames use the matrix of the last frame.
    m_modelViewMatrix = m_translationMatrix * m_rotationMatrix * m_scaleMatrix;
    m_mvpMatrix = m_projectionMatrix * m_modelViewMatrix;
    // The slice, and its texts, before anything is drawn.
    settleSlice();

    // With culling off, the quad shows whichever way its corners wind.
    glDisable(GL_CULL_FACE);
    const short volumeId = m_acquisition != nullptr ? m_acquisition->getId() : -1;
    lumoTextureRegistry *registry = lumoTextureRegistry::getInstance();
    const GLuint transferTexture = registry->getTexture1D(volumeId, 1);
    const GLuint volumeTexture = registry->getTexture3D(volumeId, 0);

    if (m_sliceProgram->bind()) {
        const GLuint id = m_sliceProgram->getProgramId();
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, transferTexture);
        // The sampler uniforms hold texture unit numbers, not texture names: 0 for the transfer
        // function and 1 for the volume, matching the units activated before each bind.
        glUniform1i(glGetUniformLocation(id, "transferfunction"), 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_3D, volumeTexture);
        glUniform1i(glGetUniformLocation(id, "volumetexture"), 1);

        updateSliceQuad();

        glUniformMatrix4fv(glGetUniformLocation(id, "mvp_matrix"), 1, GL_FALSE, &m_mvpMatrix[0][0]);
        glUniform4fv(glGetUniformLocation(id, "scaleFactors"), 1, &m_scaleFactors[0]);
        glBindVertexArray(m_quadVertexArray);
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, nullptr);
        glBindVertexArray(0);
        m_sliceProgram->release();
        // Unbinds unit 1 first and unit 0 last, so that unit 0 is the active one for the draws
        // that follow.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_3D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, 0);
    }

    // Drawn before the measure line, which gets its cursor position from here. The texts come last
    // because they lie on top and change the viewport.
    if (m_cursorEnabled)
        renderCursor();
    if (lumoControl::m_planeMode)
        renderPlaneTool();
    renderMeasure();
    renderMarkers();
    renderTexts();
}

void lumoRender2D::updateSliceQuad()
{
    updateOrientationQuad();
    uploadSliceQuad();
}

void lumoRender2D::updateOrientationQuad()
{
    const glm::vec3 scale(m_scaleFactors);
    if (lumoControl::m_registrationDone && showsFloatingVolume() && m_orientation >= 0 && m_orientation < 3) {
        // The reference's slice, resampled through the registration.
        const float count =
            publishedSliceCount[m_orientation] > 0.0f ? publishedSliceCount[m_orientation] : m_sliceCount;
        lumoSlice2D::sliceQuad(m_orientation, m_voxelOrder,
                               lumoSlice2D::sliceSampleFraction(sharedFraction(m_orientation), count), scale,
                               m_quadPositions, m_quadTexCoords);
        // Only the texture coordinates are mapped; the corners stay where the reference slice has
        // them. The result is an oblique cut through this volume that lines up with the
        // reference's view.
        for (glm::vec3 &t : m_quadTexCoords)
            t = homogeneous(lumoControl::m_sliceRegistrationMatrix * glm::vec4(t, 1.0f));
        return;
    }
    // The slice the texts name.
    const float f = m_sliceCount > 0.0f ? static_cast<float>(m_sliceIndex) / m_sliceCount : 0.0f;
    lumoSlice2D::sliceQuad(m_orientation, m_voxelOrder, lumoSlice2D::sliceSampleFraction(f, m_sliceCount), scale,
                           m_quadPositions, m_quadTexCoords);
}

void lumoRender2D::uploadSliceQuad()
{
    // Four corners of six floats, position then texture coordinate. A corner takes 24 bytes, the
    // stride below, and its texture coordinate starts at byte 12.
    float vertices[24];
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            vertices[i * 6 + k] = m_quadPositions[i][k];
            vertices[i * 6 + 3 + k] = m_quadTexCoords[i][k];
        }
    }
    glBindVertexArray(m_quadVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_quadVertexBuffer);
    // The attribute layout is recorded in the vertex array object, so it is set up once. The data
    // always has the same size, which lets later frames overwrite the buffer in place.
    if (m_firstUpload) {
        m_firstUpload = false;
        glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
        const GLuint id = m_sliceProgram->getProgramId();
        const GLint position = glGetAttribLocation(id, "position");
        const GLint texCoord = glGetAttribLocation(id, "texCoord");
        // The location is -1 when the linked program has no such active attribute; cast to
        // unsigned, it would be an invalid index.
        if (position >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(position));
            glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        }
        if (texCoord >= 0) {
            glEnableVertexAttribArray(static_cast<GLuint>(texCoord));
            glVertexAttribPointer(static_cast<GLuint>(texCoord), 3, GL_FLOAT, GL_FALSE, 24,
                                  reinterpret_cast<const void *>(12));
        }
        // This binding belongs to the bound vertex array object, so it is made while that is bound
        // and not undone before it is released. render() then draws with a null index offset.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_quadIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    } else {
        glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices), vertices);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---------------------------------------------------------------------------
// Texts

void lumoRender2D::sideLetters(int orientation, int voxelOrder, const char *&left, const char *&right)
{
    // Voxel order 1 swaps the two sides: an axial view reads R on the left and L on the right in
    // order 0, and L and R in order 1. Only the sagittal view uses A and P.
    const bool sagittal = orientation == LUMO_SAGITTAL;
    const bool mirrored = voxelOrder == 1;
    left = sagittal ? (mirrored ? "P" : "A") : (mirrored ? "L" : "R");
    right = sagittal ? (mirrored ? "A" : "P") : (mirrored ? "R" : "L");
}

std::string lumoRender2D::sliceText() const
{
    const char *suffix = m_orientation == LUMO_SAGITTAL ? "SAG" : (m_orientation == LUMO_CORONAL ? "COR" : "AXI");
    const int count = m_acquisition != nullptr
                          ? m_acquisition->getDimensions(static_cast<unsigned short>(lumoSlice2D::viewAxis(m_orientation)))
                          : 0;
    char text[64];
    // The index counts from 0 and the count is the full number, so the last of 128 axial slices
    // reads "Im: 127/128 AXI".
    std::snprintf(text, sizeof(text), "Im: %u/%i %s", m_sliceIndex, count, suffix);
    return text;
}

void lumoRender2D::setupTexts()
{
    // Set here once; renderTexts() only switches blending on and relies on this function being in
    // force.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    lumoTextRenderer *t = m_textRenderer;
    t->setFontSize(15, 6);
    const lumoAcquisition *a = m_acquisition;
    // Runs the given getter on the acquisition, or gives an empty string without one, so every
    // entry below is added either way and the numbering holds.
    auto text = [a](std::string (lumoAcquisition::*getter)() const) { return a ? (a->*getter)() : std::string(); };

    const int axis = lumoSlice2D::viewAxis(m_orientation);
    char slab[64];
    std::snprintf(slab, sizeof(slab), "Slab: %.3fmm",
                  a ? a->getPixelSpacing(static_cast<unsigned short>(axis)) : 0.0);
    const char *left = nullptr;
    const char *right = nullptr;
    sideLetters(m_orientation, m_voxelOrder, left, right);
    const char *viewName = m_orientation == LUMO_SAGITTAL
                               ? "Sagittal view"
                               : (m_orientation == LUMO_CORONAL ? "Coronal view" : "Axial view");

    // The trailing numbers are the entries' indices, given by the order of the addText() calls.
    // updateTexts() addresses entries by them, so inserting one in the middle means renumbering
    // there as well. The final updateTexts() call replaces this placeholder.
    t->addText("Im: 0/0"); // 0
    t->setColor(0.0f, 1.0f, 0.0f, 1.0f, 0);
    t->setPosition(20, 5, 0);
    t->addText(left); // 1
    t->setColor(1.0f, 1.0f, 0.0f, 1.0f, 1);
    t->addText(right); // 2
    t->setColor(1.0f, 1.0f, 0.0f, 1.0f, 2);
    t->addText(slab); // 3
    t->addText(text(&lumoAcquisition::getInstitutionName).c_str()); // 4
    t->setPosition(20, 0, 4);
    t->alignRight(4, 0);
    t->addText(text(&lumoAcquisition::getManufacturerModelName).c_str()); // 5
    t->setPosition(35, 0, 5);
    t->alignRight(5, 5);
    t->addText(text(&lumoAcquisition::getSeriesDescription).c_str()); // 6
    t->setPosition(35, 5, 6);
    t->addText(("ID: " + text(&lumoAcquisition::getPatientID)).c_str()); // 7
    t->addText(("Birth: " + text(&lumoAcquisition::getPatientBirthDate)).c_str()); // 8
    t->addText(("Study: " + text(&lumoAcquisition::getStudyDescription)).c_str()); // 9
    t->setPosition(5, 5, 9);
    t->addText(viewName); // 10
    t->setPosition(5, 0, 10);
    t->alignRight(10, 5);
    updateTexts();
}

void lumoRender2D::updateTexts()
{
    lumoTextRenderer *t = m_textRenderer;
    // resize() and takeSlice() can come here before setupTexts() has added the entries; there is
    // nothing to update then.
    if (t == nullptr || t->getTextCount() < static_cast<size_t>(kTextCount))
        return;
    const int w = m_windowWidth;
    const int h = m_windowHeight;
    const char *left = nullptr;
    const char *right = nullptr;
    sideLetters(m_orientation, m_voxelOrder, left, right);
    t->setText(sliceText().c_str(), 0);
    t->setText(left, 1);
    t->setText(right, 2);
    // Positions are given as row, then column. In a window 400 wide and 300 high the right letter
    // goes to row 150, column 390, the slab text to row 280 and the patient ID to row 265.
    t->setPosition(clampedRow(h / 2), 5, 1);
    t->setPosition(clampedRow(h / 2), clampedRow(w - 10), 2);
    t->setPosition(clampedRow(h - 20), 5, 3);
    t->setPosition(clampedRow(h - 35), 0, 7);
    t->alignRight(7, 5);
    t->setPosition(clampedRow(h - 20), 0, 8);
    t->alignRight(8, 5);
}

void lumoRender2D::renderTexts()
{
    if (m_textRenderer == nullptr)
        return;
    // Blending is on for the texts alone, and the viewport is widened because their positions
    // count in pixels of the whole window.
    glEnable(GL_BLEND);
    glViewport(0, 0, m_windowWidth, m_windowHeight);
    m_textRenderer->render();
    glDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------
// Cursor

void lumoRender2D::setEnableCursor(bool enable)
{
    m_cursorEnabled = enable;
    // The cursor object exists only after initialize(), which also turns the cursor off, so
    // enabling it earlier does not last.
    if (m_cursor2D != nullptr)
        m_cursor2D->setEnabled(enable);
}

void lumoRender2D::setMousePosition(int x, int y)
{
    // z and w keep the position before this one, so the pair describes one drag step;
    // renderPlaneTool() moves or turns the plane by it.
    m_mousePosition.z = m_mousePosition.x;
    m_mousePosition.w = m_mousePosition.y;
    m_mousePosition.x = x;
    m_mousePosition.y = y;
    placeCursorAtMouse();
}

void lumoRender2D::setMousePress(int x, int y)
{
    const glm::vec3 point = lumoSlice2D::cursorViewPoint(viewGeometry(), lumoControl::m_cursorPoint);
    // The previous position is set to the pixel of the current cursor point, not to the last mouse
    // position, so a drag left over from before the press does not count as a step.
    const glm::ivec2 previous = lumoSlice2D::widgetPixelOf(point, m_mvpMatrix, m_viewport, m_windowHeight);
    m_mousePosition = glm::ivec4(x, y, previous.x, previous.y);
    placeCursorAtMouse();
}

void lumoRender2D::placeCursorAtMouse()
{
    // The floating volume's views follow the reference's cursor.
    if (!m_cursorEnabled || (lumoControl::m_registrationDone && showsFloatingVolume()))
        return;
    // On the slice this view shows, at once: the other views take their
    // slices from K when they draw next, whichever draws first.
    const lumoSlice2D::View view = viewGeometry();
    const glm::vec3 p = unProjectMouse(m_mousePosition.x, m_mousePosition.y);
    m_unprojectedMouse = glm::vec2(p);
    lumoSlice2D::SharedSlices shared;
    lumoSlice2D::cursorToMouse(view, glm::vec2(p), lumoControl::m_cursorPoint, shared);
    // Moving the cursor can change the slice of other orientations too. Each one written is
    // published with the slice count along its own axis. This happens before a registration as
    // well, but the slots are read only once one is done.
    for (int o = 0; o < 3; ++o)
        if (shared.written[o])
            publishShared(o, shared.index[o], static_cast<float>(view.dimensions[lumoSlice2D::viewAxis(o)]));
}

glm::vec3 lumoRender2D::unProject(float wx, float wy, float depth, const glm::mat4 &m, const glm::ivec4 &viewport) const
{
    return lumoSlice2D::unProject(wx, wy, depth, m, viewport);
}

glm::vec3 lumoRender2D::unProjectMouse(int x, int y) const
{
    // The row is converted with the height of the whole window, as mouse positions count in it,
    // while the unprojection uses the square viewport inside it.
    return unProject(static_cast<float>(x), lumoSlice2D::windowY(static_cast<float>(y), m_windowHeight), 1.0f,
                     m_mvpMatrix, m_viewport);
}

glm::vec4 lumoRender2D::project(const glm::vec3 &point, const glm::mat4 &modelView, const glm::mat4 &projection)
{
    // The model-view matrix applies first. The result is in clip coordinates, not yet divided by
    // w.
    return projection * modelView * glm::vec4(point, 1.0f);
}

void lumoRender2D::renderCursor()
{
    // The slice was settled before the frame: the cursor only draws.
    const lumoSlice2D::View view = viewGeometry();
    glm::vec3 c(0.0f);
    // Three cases: after a press in the 3D view all views follow the shared point; otherwise the
    // active view shows the point where it lies, and views of other orientations follow it.
    if (lumoControl::m_lastPress3D) {
        c = lumoSlice2D::followCursorPosition(view, lumoControl::m_cursorPoint, true);
    } else {
        m_unprojectedMouse = glm::vec2(unProjectMouse(m_mousePosition.x, m_mousePosition.y));
        if (isActiveView())
            c = lumoSlice2D::cursorViewPoint(view, lumoControl::m_cursorPoint);
        else if (lumoControl::m_lastFocus2D != m_orientation + 1)
            c = lumoSlice2D::followCursorPosition(view, lumoControl::m_cursorPoint, false);
        else
            return; // the twin view of the other volume keeps its slice and draws no cursor
    }
    m_cursor2D->setModelViewMatrix(m_modelViewMatrix);
    m_cursor2D->setProjectionMatrix(m_projectionMatrix);
    m_cursor2D->render(c);
    // Hands the same position to the measure line, which renderMeasure() draws later in this
    // frame. The early return above leaves its earlier position.
    m_measureLine->setCursorPosition(c);
}

// ---------------------------------------------------------------------------
// Plane tools

void lumoRender2D::setupPlaneLine()
{
    // Points 0 and 1 are the ends of the line, points 2 and 3 a short tick from its centre at
    // right angles to it. In the sagittal view the tick (0.1414, 0.1414) is 0.2 long; in the
    // others it is 0.2 x 0.7071 = 0.1414.
    switch (m_orientation) {
    case LUMO_SAGITTAL:
        m_lineColor = glm::vec4(0.0f, 1.0f, 1.0f, 1.0f);
        m_planeLinePoints[0] = glm::vec3(-0.70710677f, 0.70710677f, 0.0f);
        m_planeLinePoints[1] = glm::vec3(0.70710677f, -0.70710677f, 0.0f);
        m_planeLinePoints[2] = glm::vec3(0.0f);
        m_planeLinePoints[3] = glm::vec3(0.14142136f, 0.14142136f, 0.0f);
        return;
    case LUMO_CORONAL:
        m_lineColor = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
        break;
    default:
        m_lineColor = glm::vec4(1.0f, 0.0f, 1.0f, 1.0f);
        break;
    }
    m_planeLinePoints[0] = glm::vec3(-1.0f, 0.0f, 0.0f);
    m_planeLinePoints[1] = glm::vec3(1.0f, 0.0f, 0.0f);
    m_planeLinePoints[2] = glm::vec3(0.0f);
    m_planeLinePoints[3] = glm::vec3(0.0f, 0.14142136f, 0.0f);
}

void lumoRender2D::uploadLineBuffers()
{
    glBindVertexArray(m_lineVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_lineVertexBuffer);
    // Allocates room for the four points, 12 bytes each; drawPlaneLines() later overwrites them
    // without resizing.
    glBufferData(GL_ARRAY_BUFFER, sizeof(m_planeLinePoints), m_planeLinePoints, GL_DYNAMIC_DRAW);
    const GLint position = glGetAttribLocation(m_lineProgram->getProgramId(), "position");
    if (position >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        glVertexAttribPointer(static_cast<GLuint>(position), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_lineIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void lumoRender2D::drawPlaneLines()
{
    if (!m_lineProgram->bind())
        return;
    const GLuint id = m_lineProgram->getProgramId();
    glUniformMatrix4fv(glGetUniformLocation(id, "mvp_matrix"), 1, GL_FALSE, &m_mvpMatrix[0][0]);
    glBindBuffer(GL_ARRAY_BUFFER, m_lineVertexBuffer);
    // The points may have changed since the last frame. This can be done before the vertex array
    // is bound, because its attribute already refers to this buffer.
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(m_planeLinePoints), m_planeLinePoints);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(m_lineVertexArray);
    glUniform4fv(glGetUniformLocation(id, "color"), 1, &m_lineColor[0]);
    glDrawElements(GL_LINES, 4, GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    m_lineProgram->release();
}

void lumoRender2D::renderPlaneTool()
{
    const glm::vec3 cur = unProjectMouse(m_mousePosition.x, m_mousePosition.y);
    const glm::vec3 prev = unProjectMouse(m_mousePosition.z, m_mousePosition.w);
    m_unprojectedMouse = glm::vec2(cur);
    if (isActiveView()) {
        const lumoSlice2D::View view = viewGeometry();
        // A step counts as movement from three pixels on in x or y: (2, 2) does not, (3, 0) does.
        // Only turning needs it; with both tools on, a smaller step goes to the move branch.
        const bool moved = std::abs(m_mousePosition.x - m_mousePosition.z) > 2 ||
                           std::abs(m_mousePosition.y - m_mousePosition.w) > 2;
        if (lumoControl::m_rotatePlane && moved) {
            if (lumoControl::m_dragged2D)
                lumoSlice2D::rotatePlane(view, prev, cur, lumoControl::m_planePoint, lumoControl::m_planeNormal,
                                         lumoControl::m_cursorPoint, m_planeLinePoints);
        } else if (lumoControl::m_movePlane && lumoControl::m_dragged2D) {
            lumoSlice2D::movePlane(view, prev, cur, lumoControl::m_planePoint, lumoControl::m_planeNormal,
                                   lumoControl::m_cursorPoint, m_planeLinePoints);
        }
    } else {
        // A view that does not steer the plane rebuilds its line from the shared plane. The active
        // one keeps the points of the last drag step when no tool runs.
        updatePlaneLine();
    }
    drawPlaneLines();
}

void lumoRender2D::updatePlaneLine()
{
    // Reached only from a view that is not active, so a matching focus number means this is the
    // floating volume's view of the focused orientation; it gets a fixed line.
    if (lumoControl::m_lastFocus2D == m_orientation + 1) {
        lumoSlice2D::fixedPlaneLine(m_planeLinePoints);
        return;
    }
    // The slice followed P when the frame began.
    const lumoSlice2D::View view = viewGeometry();
    lumoSlice2D::planeLine(lumoSlice2D::planeCentre(view, lumoControl::m_planePoint),
                           lumoSlice2D::inPlaneNormal(view, lumoControl::m_planeNormal), m_planeLinePoints);
}

// ---------------------------------------------------------------------------
// Measure line and markers

void lumoRender2D::renderMeasure()
{
    m_measureLine->setModelViewMatrix(m_modelViewMatrix);
    m_measureLine->setProjectionMatrix(m_projectionMatrix);
    m_measureLine->draw();
}

void lumoRender2D::renderMarkers()
{
    // Comes before the visibility test, so markers removed while the set is hidden are released
    // too.
    m_markerSet->releaseRemoved();
    if (!m_markerSet->isVisible())
        return;
    setSquareViewport(m_windowWidth, m_windowHeight);
    m_markerSet->setModelViewMatrix(m_modelViewMatrix);
    m_markerSet->setProjectionMatrix(m_projectionMatrix);
    m_markerSet->setRotationMatrix(m_rotationMatrix);
    m_markerSet->render();
}
