#ifndef QDIALOGCTHOUNSFIELDUNITS_H
#define QDIALOGCTHOUNSFIELDUNITS_H

#include <QDialog>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QString>

#include <glm/glm.hpp>

class QKeyEvent;
class QListWidgetItem;
class QMainWindowLumo;
class QShowEvent;
class QStringListModel;
class QWidgetOpenGL3D;
class lumoAcquisition;

namespace Ui {
class QDialogCTHounsfieldUnits;
}

// Hounsfield-unit window of the current CT volume: two linked bound sliders,
// the filter switch, the small-object cleaning, a table of tissue intervals
// and the depth transparency from the last distance measure.
class QDialogCTHounsfieldUnits : public QDialog
{
    Q_OBJECT

public:
    // Category -> tissue -> (lower HU, upper HU, selected 0/1).
    typedef QMap<QString, QMap<QString, glm::ivec3>> TissueTable;

    // The parent is the main window.
    explicit QDialogCTHounsfieldUnits(QWidget* parent);
    ~QDialogCTHounsfieldUnits() override;

    // The current tab's 3D view, only while that tab is a volume tab.
    QWidgetOpenGL3D* currentView3D() const;
    // The same, only when its volume is a CT volume (the window filter).
    QWidgetOpenGL3D* currentCTView3D() const;

    // The Hounsfield units a volume's stored 16-bit levels can represent
    // (hu = level x slope + intercept, level 0 .. 65535); false for a volume
    // whose slope is not positive.
    static bool representableRange(const lumoAcquisition* acquisition, int* lowHU, int* highHU);
    // The window sent for two bounds: ordered, then clamped into the
    // representable range. False when nothing of it can be represented.
    static bool windowForVolume(const lumoAcquisition* acquisition, int lower, int upper, int* low, int* high);

    const TissueTable& getTissueTable() const { return m_tissueTable; }
    const QList<glm::ivec3>& getIntervalList() const { return m_intervalList; }
    const QString& getCurrentCategory() const { return m_currentCategory; }

    // Enables the window-filter controls for a CT volume tab only.
    void updateFilterAvailability();

public slots:
    void on_pushButtonApply_clicked();
    void on_checkBox_1_clicked();
    void on_pushButton_2_clicked();
    void on_checkBox_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_clicked();
    void on_horizontalSlider_2_sliderMoved(int position);
    void on_horizontalSlider_3_sliderMoved(int position);
    void on_spinBox_valueChanged(int value);
    void on_spinBox_2_valueChanged(int value);
    void on_listView_clicked(QModelIndex index);
    void on_listView_2_clicked(QModelIndex index);
    void on_listWidget_3_itemChanged(QListWidgetItem* item);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillTissueTable();
    void rebuildIntervalList();
    void pushUpperAbove(int lower);
    void pushLowerBelow(int upper);

    Ui::QDialogCTHounsfieldUnits* m_ui;
    QMainWindowLumo* m_mainWindow;
    TissueTable m_tissueTable;
    QString m_currentCategory;
    QStringListModel* m_categoryModel;
    QStringListModel* m_tissueModel;
    QList<glm::ivec3> m_intervalList;
    bool m_linking = false; // the ordering rule is moving the other bound
};

#endif
