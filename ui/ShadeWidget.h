#ifndef LUMO_UI_SHADEWIDGET_H
#define LUMO_UI_SHADEWIDGET_H

#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QPolygonF>
#include <QWidget>

class HoverPoints;

// One channel strip of the transfer-function editor: a shade image (red,
// green, blue or opacity, full at the top edge) under an editable polyline.
class ShadeWidget : public QWidget
{
    Q_OBJECT
public:
    enum ShadeType { RedShade = 0, GreenShade = 1, BlueShade = 2, ARGBShade = 3 };

    ShadeWidget(int kind, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(150, 40); }

    // Shade pixel under the polyline at column x, as ARGB (premultiplied for
    // the opacity strip); 0 where the polyline does not cover x.
    uint sampleColor(int x);

    void setAlphaStops(const QGradientStops& stops);

    QPolygonF pointList() const;
    void assignPoints(const QPolygonF& points);

    int kind() const { return m_kind; }
    HoverPoints* hoverPoints() const { return m_hoverPoints; }
    const QImage& shadeImage() { buildShade(); return m_shade; }

signals:
    void colorsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildShade();

    int m_kind;
    QImage m_shade;
    HoverPoints* m_hoverPoints;
    QLinearGradient m_alphaGradient;
};

#endif
