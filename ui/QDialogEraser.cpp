#include "ui/QDialogEraser.h"

QDialogEraser::QDialogEraser(QWidget* parent)
    : QDialog(parent)
{
}
