#ifndef QDIALOGTF_H
#define QDIALOGTF_H

#include <QDialog>
#include <QPoint>
#include <QString>

#include <glm/glm.hpp>

#include <vector>

class GradientEditor;
class QCloseEvent;
class QHideEvent;
class QMainWindowLumo;
class QMouseEvent;
class lumoRender2D;
class lumoRender3D;

namespace Ui {
class QDialogTF;
}

// Transfer-function dialog of one volume tab: the editor whose tables go to
// the main window, loading and saving of ".tff" files, and the depth tool
// (two picks in the 2D views give a depth that the 3D view makes
// transparent from the viewer's side).
class QDialogTF : public QDialog
{
    Q_OBJECT

public:
    // The parent is the main window.
    explicit QDialogTF(QWidget* parent);
    ~QDialogTF() override;

    // Centres the dialog over a button of the given width whose top-left
    // corner is at anchor (global), bottom row just above it.
    void placeAbove(QPoint anchor, int width);

    GradientEditor* getGradientEditor() const;

    // A dialog made ahead of its tab takes the tab now current, as one made
    // with the tab does: its 3D renderer, and the editor's table for it.
    void takeCurrentTab();

    // The depth formatted for the current unit ("mm.", "cm.", "mts.").
    QString depthText();

    // Read-only state.
    bool isMeasuring() const { return m_measuring; }
    int getPickCount() const { return m_pickCount; }
    float getDepth() const { return m_depth; }
    float getDepthFraction() const { return m_depthFraction; }
    const QString& getUnits() const { return m_units; }
    const std::vector<glm::vec3>& getPicks() const { return m_picks; }
    lumoRender2D* getRenderer2D() const { return m_renderer2D; }
    lumoRender3D* getRenderer3D() const { return m_renderer3D; }

signals:
    void depthMeasuredValue(QString);

public slots:
    void loadTF();
    void saveTF();
    void enableDepthMeasure(bool on);
    void startDepthMeasure();
    void stopDepthMeasure();
    void applyDepthMeaured();
    void measureUnitschanged(QString units);
    void mousePressEvent2DSlot(QMouseEvent* event, lumoRender2D* renderer);
    void tabModalityChangedSlot(int index);

protected:
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setComponentsEnabled(bool on);
    void sendPointsToOverlays(const std::vector<glm::vec3>& points, const QString& text);
    void hideOverlays();
    void setTabBarEnabled(bool on);
    // The 3D renderer of the current tab when it is a volume tab, else null.
    lumoRender3D* currentRenderer3D() const;
    // Widens the depth field and the unit box so that the widest depth text
    // and every unit show whole, and the dialog so that both fit.
    void fitDepthRow();

    Ui::QDialogTF* m_ui;
    QMainWindowLumo* m_mainWindow;
    int m_pickCount;
    QString m_units;
    float m_depth;
    float m_depthFraction;
    QString m_depthText;
    std::vector<glm::vec3> m_picks;
    bool m_measuring;
    lumoRender2D* m_renderer2D;
    lumoRender3D* m_renderer3D;
};

#endif
