#ifndef LUMO_CONTEXT_H
#define LUMO_CONTEXT_H

#include "renderer/lumoOpenGL.h"
#include "renderer/lumoShaderProgram.h"

#include <QGLWidget>

#include <functional>
#include <initializer_list>
#include <string>

// Hidden widget that owns the OpenGL context every view shares.
class lumoContext : public QGLWidget
{
public:
    explicit lumoContext(const QGLFormat &format, QWidget *parent = nullptr,
                         const QGLWidget *shareWidget = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~lumoContext() override;
};

// GL objects that every view of a share group (the hidden context and the
// views sharing it) uses alike: made on the first request in the current
// context's group and kept as long as the group; their users never delete
// them. Without a current context of the framework, the process keeps them.
namespace lumoShareGroup {

// The program of these stages. Uniform values belong to the program: each
// user sets every uniform and sampler unit it reads before it draws.
lumoShaderProgram *program(std::initializer_list<lumoShaderProgram::Stage> stages);
lumoShaderProgram *program(const char *vertex, const char *fragment);

// A texture made by `make` on the first request under `name`.
GLuint texture(const std::string &name, const std::function<GLuint()> &make);

// Programs built in the current group so far (the same stages count once).
int programCount();

// Requests after this build their programs and textures anew; those made
// before stay valid for whoever holds them (for tests that compare views
// with programs of their own).
void startAfresh();

} // namespace lumoShareGroup

#endif // LUMO_CONTEXT_H
