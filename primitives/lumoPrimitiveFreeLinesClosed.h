#ifndef LUMO_PRIMITIVE_FREE_LINES_CLOSED_H
#define LUMO_PRIMITIVE_FREE_LINES_CLOSED_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoFreeLineSet.h"

class lumoShaderProgram;

// The closed twin of lumoPrimitiveFreeLines: every line is drawn as a
// GL_LINE_LOOP, its last point joined back to its first. Its default
// program is the free-lines pair (":/primitive_freelines_vert",
// ":/primitive_freelines_frag"): the lines take ModelViewMatrix and Color as
// plain uniforms, which the instanced object pair does not read.
class lumoPrimitiveFreeLinesClosed
{
public:
    lumoPrimitiveFreeLinesClosed();
    ~lumoPrimitiveFreeLinesClosed();
    lumoPrimitiveFreeLinesClosed(const lumoPrimitiveFreeLinesClosed&) = delete;
    lumoPrimitiveFreeLinesClosed& operator=(const lumoPrimitiveFreeLinesClosed&) = delete;

    // Life cycle and drawing.
    bool setShaderProgram(lumoShaderProgram* program);
    bool addShader(GLenum type, const std::string& path);
    lumoShaderProgram* getShaderProgram() const;
    void loadDefaultShaders();
    void initialize();
    void createBuffers();
    void setupBuffers();
    void updateGeometryBuffers();
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView);
    void setFirstTextureUnit(int unit);
    int getLastTextureUnit() const;
    bool bindProgram();
    void releaseProgram();
    void render();
    void drawFreeLines();

    // Lines. addFreeLine appends one line of identity transforms; a line
    // that would take all lines beyond 65535 vertices is refused with a
    // message. removeFreeLine: "Index out of range." for a negative index or
    // one not below the count; removeLastFreeLine: "Não existem linhas para
    // remover." when there is none. All three re-upload the geometry.
    void addFreeLine(const std::vector<glm::vec3>& points, const glm::vec4& color);
    // As makeFreeLine of the open lines, writing "makeFreeLineClosed" and
    // "v.size(): " with the point count to the standard output.
    void makeFreeLineClosed(const std::vector<glm::vec3>& points);
    void removeFreeLine(int index);
    void removeLastFreeLine();
    void rebuildIndices(uint16_t n);
    int sumCounts(int k) const;
    void addTransforms();
    void resetTransforms();
    void removeTransformsAt(int index);
    void removeLastTransforms();

    // Per-line colour and transforms; nothing is uploaded for them.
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

    // Depth textures; the point size is stored only.
    void setDepthTexture(GLuint texture);
    void setEnableDepthTexture(bool enable);
    void setDepthTextureBack(GLuint texture);
    void setEnableDepthTextureBack(bool enable);
    void setEnablePointSize(bool enable);
    void setPointSize(float size);

    // The shared vertex and index lists and the per-line vertex counts.
    const std::vector<lumoPrimitiveVertex>& getVertices() const;
    const std::vector<uint16_t>& getIndices() const;
    QList<int> getLineVertexCounts() const;

private:
    lumoFreeLineSet m_lines;
};

#endif
