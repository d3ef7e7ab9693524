// Picking of lumoRender3D: the 3D cursor on the visible surface and the
// eraser's carving under the mouse, made by the frame that follows the
// mouse events or at once.
#include "renderer/render/lumoRender3D.h"

#include "model/lumoAcquisition.h"
#include "renderer/lumoControl.h"
#include "renderer/lumoFrameBufferObject.h"
#include "renderer/lumoRenderHelpers.h"
#include "renderer/tools/lumoEraser.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <vector>

namespace {

// The view's centred square, as setSquareViewport sets it (no GL needed).
glm::vec4 squareRectangle(int width, int height)
{
    // The longer side is centred by half the difference, rounded down: 800 x 600 gives (100, 0,
    // 600, 600), and 600 x 801 gives (0, 100, 600, 600).
    if (width < height)
        return glm::vec4(0.0f, static_cast<float>((height - width) >> 1), static_cast<float>(width),
                         static_cast<float>(width));
    return glm::vec4(static_cast<float>((width - height) >> 1), 0.0f, static_cast<float>(height),
                     static_cast<float>(height));
}

} // namespace

bool lumoRender3D::rectangleHoldsPixel(const glm::vec4 &r, int x, int y)
{
    // An empty rectangle holds no pixel. For (100, 0, 600, 600), x = 699 is inside and x = 700 is
    // not.
    return r.z > 0.0f && r.w > 0.0f && static_cast<float>(x) >= r.x && static_cast<float>(x) < r.x + r.z &&
           static_cast<float>(y) >= r.y && static_cast<float>(y) < r.y + r.w;
}

glm::vec3 lumoRender3D::unprojectWindowPoint(float x, float y, float depth, const glm::mat4 &modelView,
                                             const glm::mat4 &projection, const glm::vec4 &rectangle)
{
    // Window y runs up here, so callers flip widget coordinates first. The result lies in the
    // space that modelView maps from, which lets a caller leave a transform in place by omitting
    // it from the matrix.
    return glm::unProject(glm::vec3(x, y, depth), modelView, projection, rectangle);
}

std::vector<glm::ivec2> lumoRender3D::eraserSquare(int mouseX, int mouseY, int size)
{
    std::vector<glm::ivec2> pixels;
    // Size 3 gives a side of 5, reaching two pixels either way from the centre, 25 in all. Size 0
    // or less gives an empty list.
    const int side = 2 * size - 1;
    if (side <= 0)
        return pixels;
    pixels.reserve(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int i = 1; i <= side; ++i)
        for (int j = 1; j <= side; ++j)
            pixels.emplace_back(mouseX - size + j, mouseY - size + i);
    return pixels;
}

lumoEraserFootprint lumoRender3D::eraserFootprint(int mouseX, int mouseY, const glm::vec4 &rectangle,
                                                  const glm::vec2 &sweep) const
{
    lumoEraserFootprint footprint;
    // The pixels of the eraser square, as window pixels inside the view's
    // square (the far edges excluded).
    const int size = m_eraserSize;
    const int windowY = m_height - mouseY;
    // Stored as low x, low y, high x, high y, with the high ends excluded. For size 3 at mouseX
    // 100 the columns run from 98 up to 103, the same five that eraserSquare lists, before
    // clipping to the view's square.
    footprint.window =
        glm::vec4(std::max<float>(mouseX - size + 1, rectangle.x), std::max<float>(windowY - size + 1, rectangle.y),
                  std::min<float>(mouseX + size, rectangle.x + rectangle.z),
                  std::min<float>(windowY + size, rectangle.y + rectangle.w));
    footprint.sweep = sweep;
    // Dimensions are held at 1 or more because they are divisors below; without an acquisition the
    // grid counts as a single voxel.
    glm::ivec3 dims(1);
    for (int axis = 0; axis < 3 && m_acquisition != nullptr; ++axis)
        dims[axis] = std::max(1, static_cast<int>(m_acquisition->getDimensions(static_cast<unsigned short>(axis))));
    // Voxel index -> its centre's box position 2 (index + 0.5) / dim - 1 ->
    // model (the scale factors) -> clip -> window.
    glm::mat4 toBox(1.0f);
    for (int axis = 0; axis < 3; ++axis) {
        // glm indexes column first, so column 3 holds the offset. With four voxels the scale is
        // 0.5 and the offset -0.75, which puts index 0 at -0.75 and index 3 at 0.75.
        toBox[axis][axis] = 2.0f / static_cast<float>(dims[axis]);
        toBox[3][axis] = 1.0f / static_cast<float>(dims[axis]) - 1.0f;
    }
    const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(m_scaleFactors));
    // Maps -1..1 to the rectangle in x and y and leaves z alone. The offset is multiplied by w, so
    // the division by w can wait until after the whole product.
    glm::mat4 toWindow(1.0f);
    toWindow[0][0] = rectangle.z / 2.0f;
    toWindow[1][1] = rectangle.w / 2.0f;
    toWindow[3][0] = rectangle.x + rectangle.z / 2.0f;
    toWindow[3][1] = rectangle.y + rectangle.w / 2.0f;
    footprint.voxelToWindow = toWindow * m_mvpMatrix * scale * toBox;
    // The box as drawn, in texture coordinates.
    footprint.low =
        (glm::vec3(m_clipBox.xLeft, m_clipBox.yBottom, std::min(m_clipBox.zBack, m_clipBox.zFront)) + 1.0f) / 2.0f;
    // The two z clip values may come in either order, hence the min and max. Halving after adding
    // 1 takes -1..1 to 0..1, so a clip value of -0.5 becomes 0.25.
    footprint.high =
        (glm::vec3(m_clipBox.xRight, m_clipBox.yTop, std::max(m_clipBox.zBack, m_clipBox.zFront)) + 1.0f) / 2.0f;
    return footprint;
}

float lumoRender3D::readSurfaceDepth(int windowX, int windowY, const glm::vec4 &rectangle)
{
    // Without a target the answer is 1, which pickInFrame takes as no surface.
    lumoFrameBufferObject *depthFront = getFrameBufferDepthFront();
    if (depthFront == nullptr)
        return 1.0f;
    // One map serves every pick of a frame: they share its matrices.
    if (!m_surfaceDepthMade) {
        // Kept until pick or makePendingPicks clears the flag, so a change of matrices in the
        // middle of a frame would not show in later reads.
        renderDepthMap(m_programDepthMap, depthFront);
        m_surfaceDepthMade = true;
    }
    applyViewport(rectangle);
    float depth = 1.0f;
    depthFront->bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // The depth is stored in the map's red colour channel, not read from a depth attachment.
    glReadPixels(windowX, windowY, 1, 1, GL_RED, GL_FLOAT, &depth);
    depthFront->release();
    return depth;
}

glm::vec4 lumoRender3D::readBoxPoint(int x, int y, const glm::vec4 &rectangle, bool front)
{
    lumoFrameBufferObject *pickTarget = getFrameBufferPick();
    if (pickTarget == nullptr)
        return glm::vec4(0.0f);
    const int wx = x;
    const int wy = m_height - y;
    // Pixels beyond the view's square hold nothing to read.
    if (!rectangleHoldsPixel(rectangle, wx, wy))
        return glm::vec4(0.0f);

    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glEnable(GL_DEPTH_TEST);
    // The front pass clears to the far depth and keeps the nearest face, giving the ray's entry.
    // The back pass clears to 0 and keeps the farthest face, giving its exit.
    if (front) {
        glClearDepth(1.0);
        glDepthFunc(GL_LEQUAL);
        glCullFace(GL_BACK);
    } else {
        glClearDepth(0.0);
        glDepthFunc(GL_GEQUAL);
        glCullFace(GL_FRONT);
    }
    pickTarget->bind();
    // Only the pixel read is cleared and drawn: the eraser reads hundreds
    // of them per mouse event.
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear as well as the drawing, while the viewport stays the full
    // square so the box projects just as it does in the frame.
    glScissor(wx, wy, 1, 1);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setSquareViewport(m_width, m_height);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    drawBox(m_mvpMatrix);
    glDisable(GL_SCISSOR_TEST);
    pickTarget->release();
    // The clear depth and comparison of the back pass would spoil later depth-tested drawing, so
    // the usual values are put back.
    glClearDepth(1.0);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);

    glm::vec4 value(0.0f);
    pickTarget->bind();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A pixel the box did not cover still holds the cleared zeros, so alpha 0 marks a miss.
    glReadPixels(wx, wy, 1, 1, GL_RGBA, GL_FLOAT, glm::value_ptr(value));
    pickTarget->release();
    return value;
}

void lumoRender3D::pick(float mouseX, float mouseY)
{
    if (!m_initialized || (!m_enable3DCursorOnSurface && !m_enableEraser))
        return;
    // Called outside the paint: against the last frame's targets.
    makeContextCurrent();
    // Needs the context made current above. The binding is remembered because the pick binds its
    // own targets and returns to this one at the end.
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    m_targetFramebuffer = static_cast<GLuint>(bound);
    // Thresholds, clipping or matrices may have changed since the map was last made, so this pick
    // renders its own.
    m_surfaceDepthMade = false;
    pickInFrame(mouseX, mouseY);
}

void lumoRender3D::pickInNextFrame(float mouseX, float mouseY, bool startsStroke)
{
    const glm::vec2 at(mouseX, mouseY);
    const glm::vec2 window = flipViewportY(at, m_height);
    if (startsStroke)
        m_strokeOpen = false;
    // Uses the plain computation of the square, since mouse events arrive without a current
    // context being needed.
    if (!rectangleHoldsPixel(squareRectangle(m_width, m_height), static_cast<int>(window.x),
                             static_cast<int>(window.y))) {
        m_strokeOpen = false;
        return;
    }
    // Built before the stroke state moves on. Points A, B and C of one drag are queued as A alone,
    // B from A and C from B; when joined is false, the from point is not used.
    const PendingPick pick{at, m_strokeOpen, m_strokeLast};
    m_strokeOpen = true;
    m_strokeLast = at;
    // The last pick for the cursor, every pick for the eraser.
    if (!m_enableEraser)
        m_pendingPicks.clear();
    m_pendingPicks.push_back(pick);
}

bool lumoRender3D::takePickMade()
{
    // Reading clears the flag, so each report of a pick is given once.
    const bool made = m_pickMade;
    m_pickMade = false;
    return made;
}

void lumoRender3D::makePendingPicks()
{
    // Cleared even with no picks waiting, because other depth reads in the frame must not see the
    // last frame's surface.
    m_surfaceDepthMade = false;
    if (m_pendingPicks.empty())
        return;
    std::vector<PendingPick> picks;
    // Emptying the queue first leaves picks added meanwhile for the next frame.
    picks.swap(m_pendingPicks);
    for (const PendingPick &pick : picks)
        m_pickMade = pickInFrame(pick.at.x, pick.at.y, pick.joined ? &pick.from : nullptr) || m_pickMade;
}

bool lumoRender3D::pickInFrame(float mouseX, float mouseY, const glm::vec2 *strokeFrom)
{
    if (!m_enable3DCursorOnSurface && !m_enableEraser)
        return false;
    const glm::vec4 rectangle = makeSquareViewport(m_width, m_height);
    const glm::vec2 window = flipViewportY(glm::vec2(mouseX, mouseY), m_height);
    const int x = static_cast<int>(window.x);
    const int y = static_cast<int>(window.y);
    if (!rectangleHoldsPixel(rectangle, x, y))
        return false;

    const float depth = readSurfaceDepth(x, y, rectangle);
    if (m_enable3DCursorOnSurface) {
        // Over empty background the depth is 1, which puts the cursor on the far plane.
        m_pickedCursor = unprojectWindowPoint(static_cast<float>(x), static_cast<float>(y), depth, m_modelViewMatrix,
                                              m_projectionMatrix, rectangle);
        lumoControl::m_cursorPoint = m_pickedCursor;
    }
    if (m_enableEraser && m_eraser != nullptr) {
        // Only translation and scale are undone for the eraser's position; the rotation is not
        // passed in.
        m_eraser->setCursorPosition(unprojectWindowPoint(static_cast<float>(x), static_cast<float>(y), depth,
                                                         m_translationMatrix * m_scaleMatrix, m_projectionMatrix,
                                                         rectangle));
        // Depth 1 means no visible surface under the centre pixel, so nothing is carved even where
        // the edge of the square touches the volume.
        if (depth != 1.0f) {
            std::vector<glm::vec4> entries;
            std::vector<glm::vec4> exits;
            const int mx = static_cast<int>(mouseX);
            const int my = static_cast<int>(mouseY);
            for (const glm::ivec2 &pixel : eraserSquare(mx, my, m_eraserSize)) {
                // Entry and exit of one ray share an index. Pixels off the box add zeros to both
                // lists, which keeps them the same length.
                entries.push_back(readBoxPoint(pixel.x, pixel.y, rectangle, true));
                exits.push_back(readBoxPoint(pixel.x, pixel.y, rectangle, false));
            }
            // A stroke carves the whole way from its point before (window y
            // runs up).
            glm::vec2 sweep(0.0f);
            // Points from the current position back to the one before: moving from (90, 40) to
            // (100, 50) in widget pixels gives (-10, 10).
            if (strokeFrom != nullptr)
                sweep = glm::vec2(static_cast<float>(static_cast<int>(strokeFrom->x) - mx),
                                  static_cast<float>(my - static_cast<int>(strokeFrom->y)));
            const lumoEraserFootprint footprint = eraserFootprint(mx, my, rectangle, sweep);
            m_eraser->eraseAlongRays(entries, exits, &footprint);
        }
    }
    // The reads above bound other frame buffers; without this, the frame's later drawing would
    // miss its target.
    bindTargetFramebuffer();
    return true;
}
