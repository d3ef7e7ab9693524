#include "ui/QTab3DTools.h"

QTab3DTools::QTab3DTools(QMainWindowLumo* mainWindow)
    : QWidget(nullptr)
{
    Q_UNUSED(mainWindow);
}
