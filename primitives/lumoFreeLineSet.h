#ifndef LUMO_FREE_LINE_SET_H
#define LUMO_FREE_LINE_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "primitives/lumoPrimitiveVertex.h"

class lumoShaderProgram;

// The polylines behind the open and the closed free-lines shapes: every
// line's vertices lie one after the other in one vertex list, the index list
// is 0 .. n - 1, and each line is drawn by a call of its own (the draw mode
// of the owner) with ModelViewMatrix and Color as plain uniforms.
//
// Texture units from the first unit b: texture 0 as TextureImage on b,
// depth textures on b + 1 and b + 2. Line indices are signed; a negative
// one or one not below the line count writes "Index out of range.".
class lumoFreeLineSet
{
public:
    lumoFreeLineSet(const char* defaultVertexShader, const char* defaultFragmentShader, GLenum drawMode,
                    const char* className);
    ~lumoFreeLineSet();
    lumoFreeLineSet(const lumoFreeLineSet&) = delete;
    lumoFreeLineSet& operator=(const lumoFreeLineSet&) = delete;

    bool setShaderProgram(lumoShaderProgram* program) { return m_shaderProgram.adopt(program); }
    bool addShader(GLenum type, const std::string& path) { return m_shaderProgram.addShader(type, path); }
    lumoShaderProgram* getShaderProgram() const { return m_shaderProgram.program(); }
    void loadDefaultShaders();
    void initialize();
    void createBuffers();
    void setupBuffers();
    void updateGeometryBuffers();
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit) { m_firstTextureUnit = unit; }
    int getLastTextureUnit() const { return m_lastTextureUnit; }
    bool bindProgram() { return m_shaderProgram.bind(); }
    void releaseProgram() { m_shaderProgram.release(); }
    void render();
    void drawFreeLines();
    int getNumberOfFreeLines() const { return m_numFreeLines; }

    // Adding a line: canAdd first (a line that would take the vertex total
    // beyond 65535 is refused with a message), then beginLine, then the
    // owner's geometry step (appendLineGeometry), then updateGeometryBuffers.
    bool canAdd(size_t points) const;
    void beginLine(const glm::vec4& color);
    // Appends the count and one vertex per point, rebuilds the index list;
    // counts no line and uploads nothing.
    void appendLineGeometry(const std::vector<glm::vec3>& points);
    void removeFreeLine(int index);
    void removeLastFreeLine();
    void rebuildIndices(uint16_t n);
    int sumCounts(int k) const;

    void addTransforms();
    void resetTransforms();
    void removeTransformsAt(int index);
    void removeLastTransforms();

    void setColor(int index, const glm::vec4& color);
    void setColorForAll(const glm::vec4& color);
    void setTranslation(int index, const glm::vec3& t);
    void setTranslationForAll(const glm::vec3& t);
    void setScale(int index, const glm::vec3& v);
    void setScaleForAll(const glm::vec3& v);
    void setRotation(int index, const glm::vec3& degrees);
    void setRotationForAll(const glm::vec3& degrees);
    void setGlobalTranslation(int index, const glm::vec3& t);
    void setGlobalTranslationForAll(const glm::vec3& t);
    void setGlobalScale(int index, const glm::vec3& v);
    void setGlobalScaleForAll(const glm::vec3& v);
    void setGlobalRotation(int index, const glm::vec3& axis);
    void setGlobalRotationForAll(const glm::vec3& axis);

    void setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
    void setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
    void setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
    void setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
    void setEnablePointSize(bool enable) { m_enablePointSize = enable; }
    void setPointSize(float size) { m_pointSize = size; }

    const std::vector<lumoPrimitiveVertex>& vertices() const { return m_vertices; }
    const std::vector<uint16_t>& indices() const { return m_indices; }
    const QList<int>& lineVertexCounts() const { return m_lineVertexCounts; }

private:
    template <typename T>
    void setAt(QList<T>& list, int index, const T& value);
    template <typename T>
    void setAll(QList<T>& list, const T& value);
    void rebuildAndUpload();

    const char* m_defaultVertexShader;
    const char* m_defaultFragmentShader;
    GLenum m_drawMode;
    const char* m_className;

    lumoPrimitiveProgram m_shaderProgram;
    lumoDepthTextures m_depth;
    std::vector<lumoPrimitiveVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    lumoGeometryBuffers m_geometry;
    uint16_t m_numVertices = 0;
    uint16_t m_numIndices = 0;
    int m_numFreeLines = 0;
    bool m_enablePointSize = false;
    float m_pointSize = 1.0f;
    std::vector<glm::mat4> m_modelViewMatrixUpload;
    QList<glm::vec4> m_colors;
    QList<glm::mat4> m_translations;
    QList<glm::mat4> m_scales;
    QList<glm::mat4> m_rotations;
    QList<glm::mat4> m_globalScales;
    QList<glm::mat4> m_globalTranslations;
    QList<glm::mat4> m_globalRotations;
    glm::mat4 m_globalMatrix{1.0f};
    glm::mat4 m_projectionMatrix{1.0f};
    glm::mat4 m_modelViewMatrix{1.0f};
    int m_firstTextureUnit = 0;
    int m_lastTextureUnit = 0;
    QList<int> m_lineVertexCounts;
};

#endif
