#ifndef LUMO_CLEANING_H
#define LUMO_CLEANING_H

class QWidget;
class QWidgetOpenGL3D;

// Keeps the largest connected object of the view's volume. Without the
// memory for it the user is told and the volume stays as it was; returns
// whether the volume was cleaned.
bool lumoCleanVolume(QWidget* parent, QWidgetOpenGL3D* view);

#endif // LUMO_CLEANING_H
