#include "ui/QMainWindowLumo.h"

QMainWindowLumo::QMainWindowLumo(QWidget* parent)
    : QMainWindow(parent)
{
}
