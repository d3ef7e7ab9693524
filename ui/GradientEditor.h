#ifndef LUMO_UI_GRADIENTEDITOR_H
#define LUMO_UI_GRADIENTEDITOR_H

#include <QByteArray>
#include <QGradientStops>
#include <QPolygonF>
#include <QString>
#include <QWidget>

#include "utilities/lumoTextFileReader.h"

#include <array>
#include <cstddef>

class ShadeWidget;

// Red, green, blue and opacity strips stacked top to bottom. Every change of
// a strip rebuilds the 4096-entry RGBA table and emits it; the editor also
// reads and writes its points as ".tff" text files.
class GradientEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTableEntries = 4096;
    static constexpr int kTableBytes = 4 * kTableEntries;
    // Bounds for reading a file: a strip is a few thousand pixels wide at most,
    // and a line holds a count or a point.
    static constexpr int kMaxPointsPerBlock = 65536;
    static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxLineBytes = 4096;
    static constexpr lumoTextLimits kFileLimits{kMaxFileBytes, kMaxLineBytes};

    // Points of the four blocks in file order (red, green, blue, opacity), in
    // strip fractions: x 0 left .. 1 right, y 0 top .. 1 bottom.
    using Blocks = std::array<QPolygonF, 4>;

    explicit GradientEditor(QWidget* parent = nullptr);

    // A new array of kTableBytes bytes (RGBA per entry); the caller owns it.
    unsigned char* buildTransferTable();

    void applyStops(const QGradientStops& stops);

    ShadeWidget* redShade() const { return m_redShade; }
    ShadeWidget* greenShade() const { return m_greenShade; }
    ShadeWidget* blueShade() const { return m_blueShade; }
    ShadeWidget* opacityShade() const { return m_opacityShade; }

    // The reason the last load or save failed; empty after a success.
    QString lastError() const { return m_lastError; }

    // Parses the text of a transfer-function file. On failure returns false,
    // leaves blocks untouched and describes the fault in error.
    static bool parseTransferFunction(const QByteArray& text, Blocks& blocks, QString* error);

public slots:
    void pointsUpdated();
    bool saveToFile(const QString& fileName);
    bool loadFromFile(const QString& fileName);

signals:
    void gradientStopsChanged(const QGradientStops& stops);
    // The table is a new array whose ownership passes to the (single) receiver.
    void transferFunctionChanged(unsigned char* table);

private:
    QColor colorAt(int x);
    void fail(const QString& reason);

    ShadeWidget* m_opacityShade;
    ShadeWidget* m_redShade;
    ShadeWidget* m_greenShade;
    ShadeWidget* m_blueShade;
    QString m_lastError;
};

#endif
