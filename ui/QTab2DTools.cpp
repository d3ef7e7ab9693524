#include "ui/QTab2DTools.h"

QTab2DTools::QTab2DTools(QMainWindowLumo* mainWindow)
    : QWidget(nullptr)
{
    Q_UNUSED(mainWindow);
}
