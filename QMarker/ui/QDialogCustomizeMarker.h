#ifndef QDIALOG_CUSTOMIZE_MARKER_H
#define QDIALOG_CUSTOMIZE_MARKER_H

#include <QColor>
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSlider;
class lumoMarkerHost;
class lumoMarkerSet3D;

// "Customize marker": radius and font size percentages, label colour and
// label switch of the bound tab's markers (kept here, not yet applied).
class QDialogCustomizeMarker : public QDialog
{
    Q_OBJECT

public:
    // host may be null (no repaint).
    explicit QDialogCustomizeMarker(QWidget* parent = nullptr, lumoMarkerHost* host = nullptr);

    void setMarkerSet(lumoMarkerSet3D* set);
    lumoMarkerSet3D* getMarkerSet() const { return m_markerSet; }
    void setValues(QColor color, int radiusPercent, bool labelsVisible);

    QColor getColor() const { return m_color; }
    int getRadiusPercent() const { return m_radiusPercent; }
    int getFontSizePercent() const { return m_fontSizePercent; }
    bool getLabelsVisible() const { return m_labelsVisible; }

public slots:
    void on_m_hSliderRadius_valueChanged(int value);
    void on_m_pushButtonColor_clicked();

private:
    void showColor();

    QSlider* m_hSliderRadius = nullptr;
    QLineEdit* m_lEditRadius = nullptr;
    QPushButton* m_pushButtonColor = nullptr;
    QColor m_color;
    int m_radiusPercent = 5;
    int m_fontSizePercent = 5;
    bool m_labelsVisible = true;
    lumoMarkerSet3D* m_markerSet = nullptr;
    lumoMarkerHost* m_host = nullptr;
};

#endif
