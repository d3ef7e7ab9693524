#ifndef LUMO_ERASER_H
#define LUMO_ERASER_H

#include <QString>

#include <glm/glm.hpp>

#include <cstddef>
#include <utility>
#include <vector>

class lumoAcquisition;
class lumoPrimitiveQuad;
class lumoShaderProgram;

// What lies under the eraser's square of window pixels through the depth of
// the box: the voxels whose centres the view puts inside the square, however
// far apart the pixels' rays pass; for a stroke, inside the square swept
// along the path from the point before.
struct lumoEraserFootprint
{
    // Voxel index (i, j, k, 1) to the window position of that voxel's
    // centre; affine, as the view's orthographic projection is.
    glm::mat4 voxelToWindow{1.0f};
    // The square: x0, y0, x1, y1 in window pixels, the far edges excluded.
    glm::vec4 window{0.0f};
    // The way back to the stroke's point before, in window pixels: the
    // square is swept along it (zero for a single point).
    glm::vec2 sweep{0.0f};
    // The box in texture coordinates, per axis its lower and upper bound.
    glm::vec3 low{0.0f};
    glm::vec3 high{1.0f};
};

// Eraser of the 3D view: draws its cursor (a small red square facing the
// viewer) and zeroes the voxels along the rays gathered by the renderer.
class lumoEraser
{
public:
    lumoEraser();
    ~lumoEraser();

    lumoEraser(const lumoEraser&) = delete;
    lumoEraser& operator=(const lumoEraser&) = delete;

    void setShaderProgram(lumoShaderProgram* program);
    // Needs the current GL context.
    void initialize();
    void setAcquisition(lumoAcquisition* acquisition);

    void setEnableEraser(bool enable) { m_enableEraser = enable; }
    bool getEnableEraser() const { return m_enableEraser; }
    void setEraserSize(int size) { m_eraserSize = size; }
    int getEraserSize() const { return m_eraserSize; }

    // Rays per side of the square the renderer gathers: 2S - 1, the side of
    // the square of window pixels it carves and the cursor square shows.
    int getRaysPerSide() const { return 2 * m_eraserSize - 1; }
    float getScale() const { return m_scale; }

    // Renderer size S for a size item of the eraser dialog ("1x" .. "6x"):
    // the item's number N without its "x" characters, times two.
    static int sizeFromItemText(const QString& text);

    void setProjectionMatrix(const glm::mat4& m) { m_projectionMatrix = m; }
    void setModelViewMatrix(const glm::mat4& m) { m_modelViewMatrix = m; }
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }

    void setCursorPosition(const glm::vec3& position);
    glm::vec3 getCursorPosition() const { return m_cursorPosition; }

    int getMode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }

    // Draws the cursor square while the eraser is on: the square of window
    // pixels the next carve at the cursor takes, centred on the pixel the
    // cursor position projects to (in the current viewport).
    void drawEraser();

    // Entry and exit points per ray: xyz the texture coordinate, w 1 on the
    // box. Zeroes the voxels along each ray, and those under the footprint
    // when one is given, and registers the equalised volume again when any
    // was zeroed. A ray that misses the box or has no length is skipped.
    // Returns the rays carved.
    int eraseAlongRays(const std::vector<glm::vec4>& entries, const std::vector<glm::vec4>& exits,
                       const lumoEraserFootprint* footprint = nullptr);

    // The runs of voxels under a footprint, row by row along x: the index
    // of each run's first voxel and its length.
    std::vector<std::pair<std::size_t, int>> footprintRuns(const lumoEraserFootprint& footprint) const;

    // Walks start + t * delta for t = 0, step, ... while t <= 1 + step and
    // zeroes the voxels met inside the volume.
    unsigned short* eraseSegment(float step, const glm::vec3& start, const glm::vec3& delta,
                                 unsigned short* voxels);

private:
    lumoPrimitiveQuad* m_quad;
    glm::mat4 m_projectionMatrix;
    glm::mat4 m_modelViewMatrix;
    bool m_enableEraser;
    int m_eraserSize;
    glm::vec3 m_cursorPosition;
    lumoAcquisition* m_acquisition;
    int m_mode;
    float m_scale;
};

#endif
