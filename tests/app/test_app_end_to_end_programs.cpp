// Every GL program the views build (3D, 2D, registration, overlays, texts)
// holds no shader objects once it is linked: the sample CT and MR are
// opened and registered in a main window of its own size, and the programs
// of every view's context are looked at after the views have drawn.
#include "registerTestSupport.h"
#include "renderer/lumoOpenGL.h"
#include "renderer/widgets/QWidgetOpenGLRegistration2D.h"
#include "renderer/widgets/QWidgetOpenGLRegistration3D.h"
#include "tests/support/lumoTestGL.h"
#include "tests/support/lumoTestMain.h"
#include "ui/QCheckedTabWidget.h"
#include "ui/QMainWindowLumo.h"
#include "ui/QTabRegister.h"
#include "ui/lumoDatasetTabs.h"
#include "ui/lumoDialogScript.h"

#include <QApplication>
#include <QGLWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <clocale>
#include <set>

namespace {

// Programs of the current context, with their count of attached shaders.
std::set<GLuint> programsWithShaders(int *programs)
{
    std::set<GLuint> keeping;
    for (GLuint id = 1; id < 4096; ++id) {
        if (glIsProgram(id) != GL_TRUE)
            continue;
        ++*programs;
        GLint attached = -1;
        glGetProgramiv(id, GL_ATTACHED_SHADERS, &attached);
        if (attached != 0)
            keeping.insert(id);
    }
    return keeping;
}

TEST(AppEndToEndPrograms, LinkedProgramsOfEveryViewKeepNoShaderObjects)
{
    QMainWindowLumo window;
    ASSERT_TRUE(registerTest::openSampleStudy(window));
    QCheckedTabWidget *tabs = window.getDatasetTabWidget();
    ASSERT_EQ(tabs->count(), 2);
    tabs->setChecked(tabs->widget(0), true);
    tabs->setChecked(tabs->widget(1), true);
    {
        lumoDialogScript script; // no dialog expected
        registerTest::child<QPushButton>(window.tabRegister(), "m_pushButtonRegister")->click();
        EXPECT_TRUE(script.requests().empty());
    }
    ASSERT_EQ(tabs->count(), 3);
    ASSERT_EQ(window.datasetTabs().registrationViews3D().size(), 1);
    QWidgetOpenGLRegistration3D *view3D = window.datasetTabs().registrationViews3D()[0];
    ASSERT_TRUE(lumoTest::waitFor([&] { return view3D->isVisible(); }));
    // Every tab's views draw once.
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        for (QGLWidget *view : tabs->widget(i)->findChildren<QGLWidget *>())
            view->updateGL();
        QApplication::processEvents();
    }

    const QList<QGLWidget *> views = window.findChildren<QGLWidget *>();
    ASSERT_GE(views.size(), 12);
    for (QGLWidget *view : views) {
        view->makeCurrent();
        int programs = 0;
        const std::set<GLuint> keeping = programsWithShaders(&programs);
        EXPECT_GT(programs, 0) << view->objectName().toStdString();
        for (GLuint id : keeping)
            ADD_FAILURE() << "program " << id << " of " << view->metaObject()->className() << " keeps shaders";
    }
    window.close();
}

} // namespace

LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
}
