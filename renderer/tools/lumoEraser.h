#ifndef LUMO_ERASER_H
#define LUMO_ERASER_H

#include <QString>

#include <glm/glm.hpp>

#include <vector>

class lumoAcquisition;
class lumoPrimitiveQuad;
class lumoShaderProgram;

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

    // Rays per side of the square the renderer gathers: 2S - 1.
    int getRaysPerSide() const { return 2 * m_eraserSize - 1; }
    // Instance size of the cursor square: (2S - 1) times the voxel scale.
    float getCursorSize() const { return static_cast<float>(getRaysPerSide()) * m_scale; }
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

    // Draws the cursor square while the eraser is on.
    void drawEraser();

    // Entry and exit points per ray: xyz the texture coordinate, w 1 on the
    // box. Zeroes the voxels along each ray and registers the equalised
    // volume again when any ray carved. A ray that misses the box or has no
    // length is skipped. Returns the rays carved.
    int eraseAlongRays(const std::vector<glm::vec4>& entries, const std::vector<glm::vec4>& exits);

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
