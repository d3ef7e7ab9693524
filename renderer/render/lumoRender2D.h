#ifndef LUMO_RENDER_2D_H
#define LUMO_RENDER_2D_H

#include "renderer/lumoOpenGL.h"
#include "renderer/render/lumoAbstractRender.h"
#include "renderer/render/lumoRender2DMath.h"

#include <glm/glm.hpp>

#include <string>

class lumoCursor2D;
class lumoMarkerSet2D;
class lumoMeasureLine;
class lumoShaderProgram;
class lumoTextRenderer;

// One axis-aligned slice of a volume (renderer kinds 2 to 4): a textured quad
// whose 3D texture coordinates sample the volume texture, coloured through
// the transfer-function texture, with the 2D cursor, the reformation-plane
// lines, the measure line, the markers and the overlay texts on top.
class lumoRender2D : public lumoAbstractRender
{
public:
    // Number of overlay text items.
    static constexpr int kTextCount = 11;

    lumoRender2D();
    // Keeps the volume; makes no text renderer.
    explicit lumoRender2D(lumoAcquisitionAbstract *acquisition);
    ~lumoRender2D() override;

    void initialize() override;
    void render() override;
    void resize(int width, int height) override;
    void setAcquisition(lumoAcquisitionAbstract *acquisition) override;
    lumoAcquisition *getAcquisition() override { return m_acquisition; }
    void setTransferFunction(lumoTransferFunctionTable *table) override { m_transferFunction = table; }
    lumoTransferFunctionTable *getTransferFunction() const { return m_transferFunction; }

    void setOrientation(int orientation) { m_orientation = orientation; }
    int getOrientation() const { return m_orientation; }

    // The slice index, published to the shared slot after a registration;
    // the texts name it.
    void setSlice(unsigned int index);
    // A slice the user chose (slider, spin box, player). The cursor point
    // and the plane point this view follows move onto it, so that the view
    // keeps it; true when one of them moved.
    bool showSlice(unsigned int index);
    // The slice a frame shows, decided before it draws anything: the
    // reference's after a registration, then the cursor point or plane
    // point the view follows (no GL work).
    void settleSlice();
    unsigned int getSliceIndex() const { return m_sliceIndex; }
    float getSliceCount() const { return m_sliceCount; }
    float getSliceFraction() const { return m_sliceFraction; }
    void setVoxelOrder(int order);
    int getVoxelOrder() const { return m_voxelOrder; }

    // Cursor and plane tools, fed by the view widget (window pixels, y down).
    void setEnableCursor(bool enable);
    bool getEnableCursor() const { return m_cursorEnabled; }
    void setMousePosition(int x, int y);
    // The previous position becomes the pixel where this view shows the 3D
    // cursor point; the current one (x, y).
    void setMousePress(int x, int y);
    glm::ivec4 getMousePositions() const { return m_mousePosition; }
    void setPlaneToolActive(bool active) { m_planeToolActive = active; }
    bool isPlaneToolActive() const { return m_planeToolActive; }
    glm::vec2 getUnprojectedMouse() const { return m_unprojectedMouse; }

    // Model point of a window position (y up) through the inverse of m.
    glm::vec3 unProject(float wx, float wy, float depth, const glm::mat4 &m, const glm::ivec4 &viewport) const;
    // Model point under a widget pixel (y down), with this frame's matrices.
    glm::vec3 unProjectMouse(int x, int y) const;
    // Clip coordinates of a point, without division.
    static glm::vec4 project(const glm::vec3 &point, const glm::mat4 &modelView, const glm::mat4 &projection);

    // Matrices written by the view widget's tools, and those of the last frame.
    void setRotationMatrix(const glm::mat4 &m) { m_rotationMatrix = m; }
    void setTranslationMatrix(const glm::mat4 &m) { m_translationMatrix = m; }
    void setScaleMatrix(const glm::mat4 &m) { m_scaleMatrix = m; }
    void setModelViewMatrix(const glm::mat4 &m) { m_modelViewMatrix = m; }
    glm::mat4 getRotationMatrix() const { return m_rotationMatrix; }
    glm::mat4 getTranslationMatrix() const { return m_translationMatrix; }
    glm::mat4 getScaleMatrix() const { return m_scaleMatrix; }
    glm::mat4 getModelViewMatrix() const { return m_modelViewMatrix; }
    glm::mat4 getProjectionMatrix() const { return m_projectionMatrix; }
    glm::mat4 getMVPMatrix() const { return m_mvpMatrix; }

    glm::vec4 getScaleFactors() const { return m_scaleFactors; }
    glm::vec3 getVoxelSize() const { return m_voxelSize; }
    glm::ivec4 getViewport() const { return m_viewport; }
    int getWindowWidth() const { return m_windowWidth; }
    int getWindowHeight() const { return m_windowHeight; }
    const glm::vec3 *getQuadPositions() const { return m_quadPositions; }
    const glm::vec3 *getQuadTexCoords() const { return m_quadTexCoords; }
    const glm::vec3 *getPlaneLinePoints() const { return m_planeLinePoints; }
    glm::vec4 getLineColor() const { return m_lineColor; }
    bool isInitialized() const { return m_initialized; }

    lumoTextRenderer *getTextRenderer() const { return m_textRenderer; }
    lumoCursor2D *getCursor2D() const { return m_cursor2D; }
    lumoMeasureLine *getMeasureLine() const { return m_measureLine; }
    lumoMarkerSet2D *getMarkerSet() const { return m_markerSet; }

    // The view as the pure formulas see it.
    lumoSlice2D::View viewGeometry() const;
    // Side letters (left, right) of an orientation and voxel order.
    static void sideLetters(int orientation, int voxelOrder, const char *&left, const char *&right);
    // "Im: i/n SAG" and the like.
    std::string sliceText() const;

protected:
    void setDefaults();
    void createBuffers();
    void setupTexts();
    void updateTexts();
    void renderTexts();
    void updateSliceQuad();
    void updateOrientationQuad();
    void uploadSliceQuad();
    void publishSlice();
    // The slice index and its texts, without publishing.
    void takeSlice(unsigned int index);
    bool followsCursor() const;
    bool followsPlane() const;
    // The view being used: K and the other views' shared slices from the
    // current mouse position, on the slice this view shows.
    void placeCursorAtMouse();
    void setupPlaneLine();
    void uploadLineBuffers();
    void drawPlaneLines();
    void renderCursor();
    void renderPlaneTool();
    void updatePlaneLine();
    void renderMeasure();
    void renderMarkers();
    bool isActiveView() const;
    bool showsFloatingVolume() const;

    lumoShaderProgram *m_sliceProgram = nullptr;
    lumoShaderProgram *m_lineProgram = nullptr;
    lumoShaderProgram *m_overlayProgram = nullptr;
    lumoAcquisition *m_acquisition = nullptr;
    lumoTransferFunctionTable *m_transferFunction = nullptr;
    glm::vec4 m_scaleFactors{1.0f};
    glm::vec3 m_voxelSize{0.0f};
    glm::ivec4 m_viewport{0};
    // Current x, y, then previous x, y.
    glm::ivec4 m_mousePosition{0};
    bool m_cursorEnabled = false;
    bool m_planeToolActive = false;
    lumoTextRenderer *m_textRenderer = nullptr;
    lumoCursor2D *m_cursor2D = nullptr;
    float m_orthoLeft = -1.0f;
    float m_orthoRight = 1.0f;
    float m_orthoBottom = -1.0f;
    float m_orthoTop = 1.0f;
    lumoMeasureLine *m_measureLine = nullptr;
    lumoMarkerSet2D *m_markerSet = nullptr;
    unsigned int m_sliceIndex = 0;
    float m_sliceCount = 0.0f;
    glm::vec2 m_unprojectedMouse{0.0f};
    float m_sliceFraction = 0.0f;
    int m_orientation = 0;
    int m_voxelOrder = 0;
    glm::vec3 m_quadPositions[4];
    glm::vec3 m_quadTexCoords[4];
    glm::vec3 m_planeLinePoints[4];
    glm::mat4 m_projectionMatrix{1.0f};
    glm::mat4 m_modelViewMatrix{1.0f};
    glm::mat4 m_rotationMatrix{1.0f};
    glm::mat4 m_translationMatrix{1.0f};
    glm::mat4 m_scaleMatrix{1.0f};
    glm::mat4 m_mvpMatrix{1.0f};
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    GLuint m_quadVertexArray = 0;
    GLuint m_quadVertexBuffer = 0;
    GLuint m_quadIndexBuffer = 0;
    bool m_firstUpload = true;
    float m_lineAlpha = 1.0f;
    glm::vec4 m_lineColor{0.0f};
    GLuint m_lineVertexArray = 0;
    GLuint m_lineVertexBuffer = 0;
    GLuint m_lineIndexBuffer = 0;
    bool m_initialized = false;
};

#endif // LUMO_RENDER_2D_H
