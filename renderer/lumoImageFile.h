#ifndef LUMO_IMAGE_FILE_H
#define LUMO_IMAGE_FILE_H

#include <QImage>
#include <QString>

// Saves image in the format its file name's suffix names (png, jpg, bmp,
// ...). The picture is encoded in memory first and written beside the
// target, which it replaces only once complete: a failed save leaves the old
// file as it was. error, when given, gets the reason of a failure.
bool lumoSaveImageFile(const QImage& image, const QString& fileName, QString* error = nullptr);

#endif
