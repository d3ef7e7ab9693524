#ifndef LUMO_INSTANCED_SHAPE_H
#define LUMO_INSTANCED_SHAPE_H

// State and operations every instanced overlay shape shares: the program
// (adopted or its own), projection and model-view matrices, texture units,
// depth textures, the instance count and the per-instance colour and
// transform lists with their setters. A shape adds its geometry, its own
// per-instance factors (size, width, radius, ...), its buffers and its draw.
// The layers above this one (lumoInstancedGeometry, lumoColorMatrixShape,
// lumoQuadFanShape) hold the buffers and draws that several shapes share.
//
// Index is the type of an instance index (uint32_t or int); List is the
// container of the per-instance lists (std::vector or QList). A by-index
// setter out of range writes "Index out of range." and changes nothing.

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveProgram.h"
#include "renderer/lumoRenderHelpers.h"

class lumoShaderProgram;

template <class Index, template <class...> class List>
class lumoInstancedShape
{
public:
    using IndexType = Index;
    using MatrixList = List<glm::mat4>;
    using ColorList = List<glm::vec4>;

    // The default pair is the program built when none was adopted or added
    // by initialize; printVertexSource prints the vertex stage's text.
    lumoInstancedShape(const char* defaultVertexShader, const char* defaultFragmentShader,
                       bool printVertexSource = false)
        : m_defaultVertexShader(defaultVertexShader), m_defaultFragmentShader(defaultFragmentShader),
          m_printVertexSource(printVertexSource)
    {
    }
    lumoInstancedShape(const lumoInstancedShape&) = delete;
    lumoInstancedShape& operator=(const lumoInstancedShape&) = delete;

    void loadDefaultShaders()
    {
        m_program.loadDefaultPair(m_defaultVertexShader, m_defaultFragmentShader, m_printVertexSource);
    }
    bool setShaderProgram(lumoShaderProgram* program) { return m_program.adopt(program); }
    bool addShader(GLenum type, const std::string& path) { return m_program.addShader(type, path); }
    lumoShaderProgram* getShaderProgram() const { return m_program.program(); }
    void setMatrices(const glm::mat4& projection, const glm::mat4& modelView)
    {
        m_projectionMatrix = projection;
        m_modelViewMatrix = modelView;
    }
    void setFirstTextureUnit(int unit) { m_firstTextureUnit = unit; }
    int getLastTextureUnit() const { return m_lastTextureUnit; }
    bool bindProgram() { return m_program.bind(); }
    void releaseProgram() { m_program.release(); }

    void resetTransforms()
    {
        lumoResetLists({&m_translations, &m_scales, &m_rotations, &m_globalScales, &m_globalTranslations,
                        &m_globalRotations},
                       m_numInstances, glm::mat4(1.0f));
    }
    void addTransforms()
    {
        lumoAppendToLists({&m_translations, &m_scales, &m_rotations, &m_globalScales, &m_globalTranslations,
                           &m_globalRotations},
                          glm::mat4(1.0f));
    }
    // Drops entry `index` (nothing for a negative one) or the last entry of
    // every transform list that has it.
    void removeTransformsAt(int index)
    {
        if (index < 0)
            return;
        for (MatrixList* list : transformLists())
            if (int(list->size()) > index)
                list->erase(list->begin() + index);
    }
    void removeLastTransforms()
    {
        for (MatrixList* list : transformLists())
            if (!list->empty())
                list->pop_back();
    }

    void setScale(Index index, const glm::vec3& v) { setAt(m_scales, index, lumoScaleMatrix(v)); }
    void setScaleForAll(const glm::vec3& v) { lumoSetAll(m_scales, m_numInstances, lumoScaleMatrix(v)); }
    void setTranslation(Index index, const glm::vec3& t) { setAt(m_translations, index, lumoTranslationMatrix(t)); }
    void setTranslationForAll(const glm::vec3& t)
    {
        lumoSetAll(m_translations, m_numInstances, lumoTranslationMatrix(t));
    }
    void setRotation(Index index, const glm::vec3& degrees) { setAt(m_rotations, index, eulerRotationMatrix(degrees)); }
    void setRotationForAll(const glm::vec3& degrees)
    {
        lumoSetAll(m_rotations, m_numInstances, eulerRotationMatrix(degrees));
    }
    void setColor(Index index, const glm::vec4& color) { setAt(m_colors, index, color); }
    void setColorForAll(const glm::vec4& color) { lumoSetAll(m_colors, m_numInstances, color); }
    void setGlobalScale(Index index, const glm::vec3& v) { setAt(m_globalScales, index, lumoScaleMatrix(v)); }
    void setGlobalScaleForAll(const glm::vec3& v) { lumoSetAll(m_globalScales, m_numInstances, lumoScaleMatrix(v)); }
    void setGlobalTranslation(Index index, const glm::vec3& t)
    {
        setAt(m_globalTranslations, index, lumoTranslationMatrix(t));
    }
    void setGlobalTranslationForAll(const glm::vec3& t)
    {
        lumoSetAll(m_globalTranslations, m_numInstances, lumoTranslationMatrix(t));
    }
    void setGlobalRotation(Index index, const glm::vec3& axis)
    {
        setAt(m_globalRotations, index, lumoGlobalRotationMatrix(axis));
    }
    void setGlobalRotationForAll(const glm::vec3& axis)
    {
        lumoSetAll(m_globalRotations, m_numInstances, lumoGlobalRotationMatrix(axis));
    }

    void setDepthTexture(GLuint texture) { m_depth.setFront(texture); }
    void setEnableDepthTexture(bool enable) { m_depth.enableFront(enable); }
    void setDepthTextureBack(GLuint texture) { m_depth.setBack(texture); }
    void setEnableDepthTextureBack(bool enable) { m_depth.enableBack(enable); }
    // Point mode of the draws that have one; stored by every shape.
    void setEnablePointSize(bool enable) { m_enablePointSize = enable; }
    void setPointSize(float size) { m_pointSize = size; }

    // Inspection.
    Index getNumInstances() const { return m_numInstances; }
    bool isLinked() const { return m_program.linked(); }
    const glm::vec4& getColor(Index index) const { return m_colors.at(int(index)); }
    bool getStateDepthTex() const { return m_depth.stateFront; }
    bool getStateDepthTexBack() const { return m_depth.stateBack; }
    GLuint getDepthTexture() const { return m_depth.front; }
    GLuint getDepthTextureBack() const { return m_depth.back; }
    bool getEnablePointSize() const { return m_enablePointSize; }
    float getPointSize() const { return m_pointSize; }

protected:
    ~lumoInstancedShape() = default;

    // The start of initialize: the default pair unless a program is set.
    void loadDefaultShadersUnlessSet()
    {
        if (!m_program.shaderSet()) {
            std::cerr << "Load default shader file." << std::endl;
            loadDefaultShaders();
        }
    }

    // Writes entry `index` of a per-instance list after the range check.
    template <class L, class Value>
    bool setAt(L& list, Index index, const Value& value)
    {
        if constexpr (std::is_signed<Index>::value)
            return lumoSetAtSigned(list, index, m_numInstances, value);
        else
            return lumoSetAt(list, index, m_numInstances, value);
    }

    // Render of the shapes drawn one call per instance with ModelViewMatrix
    // and Color as plain uniforms (free lines, meshes): texture 0 as
    // TextureImage on the first unit b, depth textures on b + 1 and b + 2;
    // draw() issues the calls; the last unit is b + 3.
    template <class Draw>
    void renderPlain(std::vector<glm::mat4>& matrices, Draw draw)
    {
        if (!m_program.linked())
            return;
        const GLuint program = m_program.id();
        const int b = m_firstTextureUnit;
        lumoSetSharedUniforms(program, m_projectionMatrix, false, m_depth.stateFront, m_depth.stateBack);
        lumoSetUniformInt(program, "fixedAlpha", 0);
        lumoBindEmptyImageAndDepth(program, b, m_depth);
        lumoStageMatrices(m_numInstances, m_modelViewMatrix, m_globalMatrix, transformRefs(), matrices);
        draw();
        m_lastTextureUnit = b + 3;
    }
    // One glDrawElements per instance over consecutive index ranges of
    // counts[i] indices of indexBytes each.
    template <class Counts>
    void drawPlain(const lumoGeometryBuffers& geometry, const std::vector<glm::mat4>& matrices,
                   const Counts& counts, GLenum mode, GLenum type, uintptr_t indexBytes)
    {
        const GLuint program = m_program.id();
        geometry.bind();
        uintptr_t start = 0;
        for (Index n = 0; n < m_numInstances; ++n) {
            const int i = int(n);
            lumoSetUniformMat4(program, "ModelViewMatrix", matrices[size_t(i)]);
            lumoSetUniformVec4(program, "Color", m_colors[i]);
            glDrawElements(mode, GLsizei(counts[i]), type, reinterpret_cast<const void*>(indexBytes * start));
            start += uintptr_t(counts[i]);
        }
        lumoGeometryBuffers::unbind();
    }

    // The six transform lists as the render staging reads them.
    lumoTransformRefs<MatrixList> transformRefs() const
    {
        return {m_translations, m_rotations, m_scales, m_globalTranslations, m_globalRotations, m_globalScales};
    }

    std::array<MatrixList*, 6> transformLists()
    {
        return {&m_scales, &m_translations, &m_rotations, &m_globalScales, &m_globalTranslations, &m_globalRotations};
    }

    const char* m_defaultVertexShader;
    const char* m_defaultFragmentShader;
    bool m_printVertexSource;
    lumoPrimitiveProgram m_program;
    lumoDepthTextures m_depth;
    Index m_numInstances = 0;
    ColorList m_colors;
    MatrixList m_translations;
    MatrixList m_scales;
    MatrixList m_rotations;
    MatrixList m_globalScales;
    MatrixList m_globalTranslations;
    MatrixList m_globalRotations;
    glm::mat4 m_globalMatrix = glm::mat4(1.0f);
    glm::mat4 m_projectionMatrix = glm::mat4(1.0f);
    glm::mat4 m_modelViewMatrix = glm::mat4(1.0f);
    int m_firstTextureUnit = 0;
    int m_lastTextureUnit = 0;
    bool m_enablePointSize = false;
    float m_pointSize = 1.0f;
};

#endif
