#ifndef LUMO_COLOR_MATRIX_SHAPE_H
#define LUMO_COLOR_MATRIX_SHAPE_H

// An instanced shape with a colour buffer ("colorTexture", unit b) and a
// matrix buffer ("modelViewMatrixTexture", unit b + 1): quad, rectangle,
// segment, point-to-point line and cylinder. The matrix of instance i is
//   modelView * gT * gR * gS * applyFactors(T * R * S, i),
// where a shape appends its own factors (size, width, height, radius, ...).
//
// lumoSizedInstances adds the size (s, s, 1) of each instance with its
// setters (quads and segments).

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoInstancedGeometry.h"

template <class Index, template <class...> class List, template <class...> class GeomList = std::vector>
class lumoColorMatrixShape : public lumoInstancedGeometry<Index, List, GeomList>
{
    using Geometry = lumoInstancedGeometry<Index, List, GeomList>;

public:
    using Geometry::Geometry;

    void resizeInstanceBuffers()
    {
        lumoResizeColorMatrixBuffers(m_colorBuffer, m_modelViewMatrixBuffer, this->m_numInstances);
    }

    // Matrix of instance i as the next render composes it.
    glm::mat4 composeInstance(Index index) const
    {
        const int i = int(index);
        const glm::mat4 outer =
            lumoComposeOuter(this->m_globalTranslations[i], this->m_globalRotations[i], this->m_globalScales[i]);
        const glm::mat4 inner =
            applyFactors(lumoComposeInner(this->m_translations[i], this->m_rotations[i], this->m_scales[i]), i);
        return this->m_modelViewMatrix * outer * inner;
    }

    // Inspection.
    const std::vector<glm::vec4>& getColorUpload() const { return m_colorUpload; }
    const lumoInstanceBufferTexture& getColorBuffer() const { return m_colorBuffer; }
    const lumoInstanceBufferTexture& getModelViewMatrixBuffer() const { return m_modelViewMatrixBuffer; }

protected:
    ~lumoColorMatrixShape() override
    {
        lumoDestroyShapeBuffers(this->m_geometry, m_modelViewMatrixBuffer, m_colorBuffer);
    }

    void setupInstanceBuffers() override
    {
        lumoCreateColorMatrixBuffers(this->m_program.id(), m_colorBuffer, m_modelViewMatrixBuffer,
                                     this->m_numInstances);
    }

    // The shape's own factors appended to L = T R S of instance i.
    virtual glm::mat4 applyFactors(const glm::mat4& local, int) const { return local; }

    // Stages matrices and colours of every instance and uploads them to
    // units b and b + 1.
    void stageAndUpload(int b)
    {
        lumoStageInstances(
            this->m_numInstances, this->m_modelViewMatrix, this->m_globalMatrix, this->transformRefs(),
            this->m_colors, [this](const glm::mat4& local, int i) { return applyFactors(local, i); },
            this->m_modelViewMatrixUpload, m_colorUpload);
        lumoUploadColorMatrixBuffers(m_colorBuffer, m_colorUpload.data(), m_modelViewMatrixBuffer,
                                     this->m_modelViewMatrixUpload.data(), this->m_numInstances, b);
    }

    // Render of the untextured shapes: colours b, matrices b + 1, texture 0
    // as TextureImage on b + 2, depth textures on b + 3 and b + 4; one
    // instanced draw in `mode`; the last unit is b + 5.
    void renderUntextured(GLenum mode)
    {
        if (!this->m_program.linked())
            return;
        const GLuint program = this->m_program.id();
        const int b = this->m_firstTextureUnit;
        lumoSetSharedUniforms(program, this->m_projectionMatrix, false, this->m_depth.stateFront,
                              this->m_depth.stateBack);
        stageAndUpload(b);
        lumoBindEmptyImageAndDepth(program, b + 2, this->m_depth);
        drawUntextured(mode);
        this->m_lastTextureUnit = b + 5;
    }
    void drawUntextured(GLenum mode)
    {
        this->m_geometry.bind();
        glDrawElementsInstanced(mode, this->m_numIndices, GL_UNSIGNED_SHORT, nullptr,
                                GLsizei(this->m_numInstances));
        lumoGeometryBuffers::unbind();
    }

    // The steps of an add...DefaultForAll and of an addInstance: the count,
    // the geometry once (makeGeometry), identity transforms, the shape's own
    // lists (lists), then the instance buffers unless the shape sizes them
    // only in initialize.
    template <class Make, class Lists>
    void replaceInstances(Index count, Make makeGeometry, Lists lists, bool resize = true)
    {
        this->m_numInstances = count;
        if (!this->m_geometryMade)
            makeGeometry();
        this->resetTransforms();
        lists();
        if (resize)
            resizeInstanceBuffers();
    }
    template <class Make, class Lists>
    void appendInstance(Make makeGeometry, Lists lists, bool resize = true)
    {
        ++this->m_numInstances;
        if (!this->m_geometryMade)
            makeGeometry();
        this->addTransforms();
        lists();
        if (resize)
            resizeInstanceBuffers();
    }

    std::vector<glm::vec4> m_colorUpload;
    lumoInstanceBufferTexture m_modelViewMatrixBuffer;
    lumoInstanceBufferTexture m_colorBuffer;
};

template <class Base>
class lumoSizedInstances : public Base
{
public:
    using Base::Base;

    void setSize(typename Base::IndexType index, float s) { this->setAt(m_sizes, index, lumoSizeMatrix(s)); }
    void setSizeForAll(float s) { lumoSetAll(m_sizes, this->m_numInstances, lumoSizeMatrix(s)); }
    void resetColorsAndSizes(const glm::vec4& color, float size)
    {
        lumoFillList(this->m_colors, this->m_numInstances, color);
        lumoFillList(m_sizes, this->m_numInstances, lumoSizeMatrix(size));
    }
    void addColorAndSize(const glm::vec4& color, float size)
    {
        this->m_colors.push_back(color);
        m_sizes.push_back(lumoSizeMatrix(size));
    }

protected:
    ~lumoSizedInstances() override = default;

    glm::mat4 applyFactors(const glm::mat4& local, int i) const override { return local * m_sizes[i]; }

    typename Base::MatrixList m_sizes;
};

#endif
