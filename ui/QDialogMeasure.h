#ifndef QDIALOGMEASURE_H
#define QDIALOGMEASURE_H

#include <QDialog>
#include <QString>

#include <glm/glm.hpp>

#include <vector>

class QCloseEvent;
class QHideEvent;
class QMainWindowLumo;
class QMouseEvent;
class lumoRender2D;
class lumoRender3D;

namespace Ui {
class QDialogMeasure;
}

// Distance between two points picked in the 2D views (right button at the
// shared cursor), shown in "mm.", "cm." or "mts."; red lines mark it in the
// 2D and 3D views.
class QDialogMeasure : public QDialog
{
    Q_OBJECT

public:
    // The parent is the main window.
    explicit QDialogMeasure(QWidget* parent);
    ~QDialogMeasure() override;

    // The distance formatted for a units text; another text gives the
    // previous result text.
    QString formatDistance(const QString& units);

    bool isMeasuring() const { return m_measuring; }
    int getCount() const { return m_count; }
    float getDistance() const { return m_distance; }
    const QString& getUnits() const { return m_units; }
    const QString& getResultText() const { return m_resultText; }
    const std::vector<glm::vec3>& getPoints() const { return m_points; }
    lumoRender2D* getRenderer2D() const { return m_renderer2D; }
    lumoRender3D* getRenderer3D() const { return m_renderer3D; }

    // Shows the picked points on the measure lines of a 2D view and, when
    // given, of the 3D view.
    static void showMeasurePoints(lumoRender2D* renderer2D, lumoRender3D* renderer3D,
                                  const std::vector<glm::vec3>& points);
    // Switches the measure lines of those views on or off.
    static void enableMeasureLines(lumoRender2D* renderer2D, lumoRender3D* renderer3D, bool enable);

public slots:
    void mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer);
    void on_m_pushButtonStartMeasuring_clicked();
    void on_m_comboBoxMeasureUnits_currentIndexChanged(const QString& text);
    void on_m_pushButtonReset_CancelMeasuring_clicked();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void updateMeasureLines(const std::vector<glm::vec3>& points);

    void setToolsEnabled(bool enabled);
    void setTabBarEnabled(bool enabled);
    void computeDistance();
    // The 3D renderer of the current tab, only while it is a volume tab.
    lumoRender3D* currentRenderer3D() const;

    Ui::QDialogMeasure* m_ui;
    QMainWindowLumo* m_mainWindow;
    int m_count;
    QString m_units;
    float m_distance;
    QString m_resultText;
    std::vector<glm::vec3> m_points;
    bool m_measuring;
    lumoRender2D* m_renderer2D;
    lumoRender3D* m_renderer3D;
};

#endif
