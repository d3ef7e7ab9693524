#ifndef LUMO_QUAD_SHAPE_H
#define LUMO_QUAD_SHAPE_H

// The quad family: a square of side 2 in the XY plane drawn as one instanced
// triangle fan (points in mode 2), with one owned texture image.
//
// lumoQuadFanShape holds the image and the draw. Texture units from the
// first unit b: colours b, matrices b + 1, front depth b + 2, back depth
// b + 3, image b + 4 (also the last unit).
//
// lumoQuadShape is the quad of size (s, s, 1) per instance, on std::vector
// or Qt storage. UploadOnAdd: the first add uploads the geometry it builds
// (otherwise add before initialize, or call updateGeometryBuffers once).

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "primitives/lumoColorMatrixShape.h"
#include "primitives/lumoInstanceBuffers.h"
#include "primitives/lumoPrimitiveGeometry.h"
#include "primitives/lumoTextureImage.h"

template <class Index, template <class...> class List, template <class...> class GeomList = std::vector>
class lumoQuadFanShape : public lumoColorMatrixShape<Index, List, GeomList>
{
    using Shape = lumoColorMatrixShape<Index, List, GeomList>;

public:
    lumoQuadFanShape(const char* defaultVertexShader, const char* defaultFragmentShader)
        : Shape(defaultVertexShader, defaultFragmentShader)
    {
        createTextureImage(false);
    }

    void createTextureImage(bool exists) { lumoCreateTextureImage(m_textureImage, exists); }
    // True, and the image sampled from then on, only when the picture was
    // read; otherwise the image state is off and the colours are drawn.
    bool loadTextureImage(const std::string& path)
    {
        return lumoLoadTextureImage(m_textureImage, m_stateTexImage, path);
    }
    void deleteTextureImage() { lumoDeleteTextureImage(m_textureImage, m_stateTexImage); }
    void setEnableTextureImage(bool enable) { m_stateTexImage = m_textureImage ? enable : false; }

    void render(int mode)
    {
        if (!this->m_program.linked())
            return;
        const GLuint program = this->m_program.id();
        const int b = this->m_firstTextureUnit;

        lumoSetSharedUniforms(program, this->m_projectionMatrix, m_stateTexImage, this->m_depth.stateFront,
                              this->m_depth.stateBack);
        lumoSetUniformInt(program, "fixedAlpha", 0);
        this->stageAndUpload(b);
        lumoBindTexture2D(program, "DepthTex", b + 2, this->m_depth.front);
        lumoBindTexture2D(program, "DepthTexBack", b + 3, this->m_depth.back);
        draw(mode, b + 4);
        this->m_lastTextureUnit = b + 4;
    }
    void draw(int mode, int unit)
    {
        const GLuint image = (m_stateTexImage && m_textureImage) ? m_textureImage->getTexture() : 0;
        lumoDrawQuadFan(this->m_geometry, this->m_program.id(), mode, unit, this->m_enablePointSize,
                        this->m_pointSize, image, this->m_numIndices, GLsizei(this->m_numInstances));
    }

    // Inspection.
    lumoTextureImage* getTextureImage() const { return m_textureImage; }
    bool getStateTexImage() const { return m_stateTexImage; }

protected:
    ~lumoQuadFanShape() override { deleteTextureImage(); }

    lumoTextureImage* m_textureImage = nullptr;
    bool m_stateTexImage = false;
};

template <class Index, template <class...> class List, template <class...> class GeomList, bool UploadOnAdd>
class lumoQuadShape : public lumoSizedInstances<lumoQuadFanShape<Index, List, GeomList>>
{
    using Shape = lumoSizedInstances<lumoQuadFanShape<Index, List, GeomList>>;

public:
    lumoQuadShape() : Shape(":/geometry_vert", ":/geometry_frag") {}

    void addQuadsDefaultForAll(uint16_t count, float size, const glm::vec4& color)
    {
        this->replaceInstances(Index(count), [this] { makeQuadOnce(); },
                               [&] { this->resetColorsAndSizes(color, size); });
    }
    void addInstance(float size, const glm::vec4& color)
    {
        this->appendInstance([this] { makeQuadOnce(); }, [&] { this->addColorAndSize(color, size); });
    }
    // The square; its corners are appended to getCorners.
    void makeQuad()
    {
        const std::vector<glm::vec3> corners = lumoQuadCorners();
        this->assignGeometry(lumoMakeQuadGeometry(corners));
        for (const glm::vec3& corner : corners)
            m_corners.push_back(corner);
    }

    const GeomList<glm::vec3>& getCorners() const { return m_corners; }

protected:
    ~lumoQuadShape() override = default;

private:
    void makeQuadOnce()
    {
        makeQuad();
        if (UploadOnAdd)
            this->updateGeometryBuffers();
    }

    GeomList<glm::vec3> m_corners;
};

#endif
