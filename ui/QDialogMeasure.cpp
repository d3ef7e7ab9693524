#include "ui/QDialogMeasure.h"

QDialogMeasure::QDialogMeasure(QWidget* parent)
    : QDialog(parent)
{
}
