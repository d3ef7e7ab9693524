#ifndef LUMO_PRIMITIVE_PROGRAM_H
#define LUMO_PRIMITIVE_PROGRAM_H

// Program handling shared by the overlay shapes: a program adopted from the
// owner or the share group's program of the default pair (neither destroyed
// here), or one the shape builds itself with addShader (destroyed with the
// shape).
//
//   setShaderProgram -> adopt(p)       initialize -> if (!shaderSet())
//   addShader        -> addShader(...)      { cerr "Load default shader file.";
//   bindProgram      -> bind()                loadDefaultPair(vert, frag); }
//   releaseProgram   -> release()       render  -> if (!linked()) return;

#include <string>

#include "renderer/lumoOpenGL.h"

class lumoShaderProgram;

class lumoPrimitiveProgram
{
public:
    lumoPrimitiveProgram() = default;
    ~lumoPrimitiveProgram();
    lumoPrimitiveProgram(const lumoPrimitiveProgram&) = delete;
    lumoPrimitiveProgram& operator=(const lumoPrimitiveProgram&) = delete;

    // Adopts the caller's program when it has a GL program object: true, and
    // the shape counts as having a ready program. Otherwise none is held and
    // false is returned. A program the shape built itself is destroyed.
    bool adopt(lumoShaderProgram* program);

    // Compiles one shader and links it into the shape's own program (made on
    // first use). False when the shader yields no id (the held program
    // stays) or the link fails (the own program is destroyed).
    bool addShader(GLenum type, const std::string& path);

    // Takes the share group's program of a vertex and a fragment stage (with
    // printVertexSource: builds the shape's own, printing the vertex stage's
    // text after both loads). A failed link writes "The program <id> not
    // compiled." and leaves none.
    void loadDefaultPair(const char* vertex, const char* fragment, bool printVertexSource = false);

    // Makes the held program current; false when none is held or it cannot be bound.
    bool bind();
    // Makes no program current.
    void release();

    lumoShaderProgram* program() const { return m_program; }
    GLuint id() const;
    bool shaderSet() const { return m_shaderSet; }
    bool linked() const { return m_linked; }
    bool ownsProgram() const { return m_owned; }

private:
    void destroyOwned();

    lumoShaderProgram* m_program = nullptr;
    bool m_owned = false;
    bool m_shaderSet = false;
    bool m_linked = false;
};

#endif
