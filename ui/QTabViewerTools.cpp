#include "ui/QTabViewerTools.h"

QTabViewerTools::QTabViewerTools(QMainWindowLumo* mainWindow)
    : QWidget(nullptr)
{
    Q_UNUSED(mainWindow);
}
