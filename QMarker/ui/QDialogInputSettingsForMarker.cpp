/*
 * An empty dialog of fixed starting size, whose constructor sets the name, title and automatic
 * slot connections.
 */
#include "QMarker/ui/QDialogInputSettingsForMarker.h"

#include <QMetaObject>

QDialogInputSettingsForMarker::QDialogInputSettingsForMarker(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("QDialogInputSettingsForMarker"));
    setWindowTitle(tr("Dialog"));
    resize(374, 195);
    QMetaObject::connectSlotsByName(this);
}
