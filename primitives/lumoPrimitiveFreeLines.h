#ifndef LUMO_PRIMITIVE_FREE_LINES_H
#define LUMO_PRIMITIVE_FREE_LINES_H

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <glm/glm.hpp>

#include "primitives/lumoFreeLineSet.h"

class lumoShaderProgram;

// Polylines over the 3D view, each with its own points, colour and
// transforms, drawn one GL_LINE_STRIP call per line. Default program
// ":/primitive_freelines_vert", ":/primitive_freelines_frag". Texture units
// from the first unit b: TextureImage (texture 0) b, depth textures b + 1
// and b + 2. initialize comes before the first addFreeLine.
class lumoPrimitiveFreeLines
{
public:
    lumoPrimitiveFreeLines();
    ~lumoPrimitiveFreeLines();
    lumoPrimitiveFreeLines(const lumoPrimitiveFreeLines&) = delete;
    lumoPrimitiveFreeLines& operator=(const lumoPrimitiveFreeLines&) = delete;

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
    // Appends the line's vertices and count; counts no line, uploads nothing.
    void makeFreeLine(const std::vector<glm::vec3>& points);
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
    int getNumberOfFreeLines() const;

private:
    lumoFreeLineSet m_lines;
};

#endif
