#ifndef QDIALOG_INPUT_SETTINGS_FOR_MARKER_H
#define QDIALOG_INPUT_SETTINGS_FOR_MARKER_H

#include <QDialog>

// An empty form kept for the input settings of the markers.
class QDialogInputSettingsForMarker : public QDialog
{
    Q_OBJECT

public:
    explicit QDialogInputSettingsForMarker(QWidget* parent = nullptr);
};

#endif
