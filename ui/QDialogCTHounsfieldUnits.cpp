#include "ui/QDialogCTHounsfieldUnits.h"

QDialogCTHounsfieldUnits::QDialogCTHounsfieldUnits(QWidget* parent)
    : QDialog(parent)
{
}
