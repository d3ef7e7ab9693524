/*
 * Turns an image into bytes of the format its file name asks for and hands them to the atomic file
 * writer. Each check or step that fails stores its reason through one small helper and returns
 * false, so nothing reaches the disk before the encoding has succeeded.
 */
#include "renderer/lumoImageFile.h"

#include "utilities/lumoAtomicFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <string>

bool lumoSaveImageFile(const QImage& image, const QString& fileName, QString* error)
{
    auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fileName.isEmpty())
        return failed(QStringLiteral("No file name was given."));
    // Only the last suffix counts, in lower case: "scan.v2.PNG" gives "png", which is then looked
    // up among the formats Qt can write.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return failed(QStringLiteral("The file name %1 names no image format that can be written.").arg(fileName));
    if (image.isNull())
        return failed(QStringLiteral("There is no image to save."));

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return failed(QStringLiteral("The image could not be encoded: %1.").arg(writer.errorString()));
    buffer.close();

    // The writer reports in the local 8-bit encoding, so its reason is converted before it reaches
    // the caller.
    std::string reason;
    if (!lumoWriteFileAtomically(QFile::encodeName(fileName).toStdString(),
                                 std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), &reason))
        return failed(QString::fromLocal8Bit(reason.c_str()));
    return true;
}
