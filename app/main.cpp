// GLEW before any OpenGL header of Qt.
#include "renderer/lumoOpenGL.h"

#include <QApplication>
#include <QGLFormat>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <clocale>
#include <iostream>

#include "app/QSplashScreenCopyright.h"
#include "app/lumoMeshSelfTest.h"
#include "primitives/lumoObjLoader.h"
#include "ui/QMainWindowLumo.h"
#include "utilities/lumoLargePages.h"
#include "utilities/lumoLogger.h"

int main(int argc, char** argv)
{
    // With LUMO_LARGE_PAGES=1, the allocator's large blocks on large pages.
    lumoRestartWithLargePageAllocator(argv);

    // Made during static initialisation ("log.txt" created or emptied);
    // referenced here so that the program always links it.
    lumoLogger::getInstance();

    QApplication* application = new QApplication(argc, argv);
    // Qt takes the user's locale; numbers are read and written in "C".
    std::setlocale(LC_NUMERIC, "C");

    QSplashScreenCopyright* splash = new QSplashScreenCopyright();
    splash->setCloseTime(6000);
    splash->setWindowFlags(Qt::CustomizeWindowHint);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        splash->setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, splash->size(), screen->geometry()));
    splash->show();
    // Returns when the splash, the only window, closes.
    application->exec();

    std::cout << "*** Hello ***" << std::endl;
    if (!QGLFormat::hasOpenGL()) {
        std::cout << "This system has no OpenGL support" << std::endl;
        delete splash;
        delete application;
        return 1;
    }
    std::cout << "This system has OpenGL support" << std::endl;

    ObjLoader* loader = new ObjLoader();
    runMeshSelfTest(*loader, "cabeca.obj", "e1Out.txt", std::cout);

    QMainWindowLumo* window = new QMainWindowLumo();
    window->show();
    const int result = application->exec();

    delete window;
    delete loader;
    delete splash;
    delete application;
    return result;
}
