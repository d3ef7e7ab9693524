#include "ui/QDialogGDCMPreProcessFiles.h"

QDialogGDCMPreProcessFiles::QDialogGDCMPreProcessFiles(QWidget* parent)
    : QDialog(parent)
{
}
