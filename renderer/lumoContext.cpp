#include "renderer/lumoContext.h"

// Its warning against GLEW is about the framework's GL function wrappers,
// which are not used here: only the current context's share group is read.
#pragma push_macro("__GLEW_H__")
#undef __GLEW_H__
#include <QOpenGLContext>
#pragma pop_macro("__GLEW_H__")

#include <map>
#include <memory>
#include <vector>

lumoContext::lumoContext(const QGLFormat &format, QWidget *parent, const QGLWidget *shareWidget,
                         Qt::WindowFlags flags)
    : QGLWidget(format, parent, shareWidget, flags)
{
}

lumoContext::~lumoContext() = default;

namespace {

const char *const kStoreName = "lumoShareGroupStore";

// Child of the share group: deleted with it, when the GL names it holds are
// gone already (so it deletes no GL object).
class Store : public QObject
{
public:
    explicit Store(QObject *group) : QObject(group) { setObjectName(QString::fromLatin1(kStoreName)); }

    std::map<std::string, std::unique_ptr<lumoShaderProgram>> programs;
    std::map<std::string, GLuint> textures;
    // Set aside by startAfresh: still in use.
    std::vector<std::unique_ptr<lumoShaderProgram>> former;
};

Store *currentStore()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (context == nullptr || context->shareGroup() == nullptr) {
        static Store *process = new Store(nullptr);
        return process;
    }
    QObject *group = context->shareGroup();
    if (auto *found = group->findChild<QObject *>(QString::fromLatin1(kStoreName), Qt::FindDirectChildrenOnly))
        return static_cast<Store *>(found);
    return new Store(group);
}

} // namespace

namespace lumoShareGroup {

lumoShaderProgram *program(std::initializer_list<lumoShaderProgram::Stage> stages)
{
    std::string key;
    for (const lumoShaderProgram::Stage &stage : stages)
        key += std::to_string(stage.type) + ':' + stage.resource + ';';
    Store *store = currentStore();
    std::unique_ptr<lumoShaderProgram> &slot = store->programs[key];
    if (!slot) {
        // Linked or not, it stays: a program that failed to link draws
        // nothing, wherever it is used.
        slot.reset(new lumoShaderProgram());
        slot->build(stages);
    }
    return slot.get();
}

lumoShaderProgram *program(const char *vertex, const char *fragment)
{
    return program({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}});
}

GLuint texture(const std::string &name, const std::function<GLuint()> &make)
{
    Store *store = currentStore();
    const auto found = store->textures.find(name);
    if (found != store->textures.end() && found->second != 0)
        return found->second;
    const GLuint made = make();
    // A texture that could not be made is tried again on the next request.
    if (made != 0)
        store->textures[name] = made;
    return made;
}

int programCount()
{
    return static_cast<int>(currentStore()->programs.size());
}

void startAfresh()
{
    Store *store = currentStore();
    for (auto &entry : store->programs)
        store->former.push_back(std::move(entry.second));
    store->programs.clear();
    store->textures.clear();
}

} // namespace lumoShareGroup
