#ifndef LUMO_CLEANING_H
#define LUMO_CLEANING_H

#include <functional>

class QString;
class QWidget;
class QWidgetOpenGL3D;

// Runs a change of the view's volume. Without the memory for it the user
// is told what could not be done; returns whether the change ran.
bool lumoChangeVolume(QWidget* parent, const QString& message, const std::function<void()>& change);

// Keeps the largest connected object of the view's volume. Without the
// memory for it the user is told and the volume stays as it was; returns
// whether the volume was cleaned.
bool lumoCleanVolume(QWidget* parent, QWidgetOpenGL3D* view);

#endif // LUMO_CLEANING_H
