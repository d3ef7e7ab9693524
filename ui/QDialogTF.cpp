#include "ui/QDialogTF.h"

QDialogTF::QDialogTF(QWidget* parent)
    : QDialog(parent)
{
}
