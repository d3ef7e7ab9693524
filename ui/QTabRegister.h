#ifndef QTABREGISTER_H
#define QTABREGISTER_H

#include <QWidget>

#include <functional>

namespace Ui {
class QTabRegister;
}

class QMainWindowLumo;
class QProgressDialog;
class RegistrationListener;
class lumoAcquisition;
struct RegistrationOptions;

// "Register" page: the two landmark buttons, the Register button that builds
// the "Reg" tab and runs the registration, and the blender of the fused views.
class QTabRegister : public QWidget
{
    Q_OBJECT

public:
    explicit QTabRegister(QMainWindowLumo* mainWindow);
    ~QTabRegister() override;

    void setRegisterEnabled(bool enable);
    void updateBlenderEnabled();
    void enableComponents(bool enable);

    bool isReferenceLandmarkPicked() const { return m_referenceLandmarkPicked; }
    bool isFloatingLandmarkPicked() const { return m_floatingLandmarkPicked; }
    int getLandmarkSelection() const { return m_landmarkSelection; }

    // The listener of the next run is made from its progress dialog by this
    // factory (tests inject one; null: the progress-dialog updater).
    using ListenerFactory = std::function<RegistrationListener*(QProgressDialog*)>;
    static void setListenerFactory(ListenerFactory factory);

    Ui::QTabRegister* ui;

public slots:
    void enteringMarkPointsValueForRegistration();
    void on_m_pushButtonRegister_clicked();
    void on_m_horizontalSliderBlender_valueChanged(int value);
    void on_m_pushButtonRegisterLandmark1_clicked();
    void on_m_pushButtonRegisterLandmark2_clicked();

private:
    void armLandmark(int which);
    // The dataset tab on which landmark 1 (reference) or 2 (floating) is
    // picked: the left or right of the two checked tabs, else of the first
    // two volume tabs; -1 when there is none.
    int landmarkTab(int which) const;
    // The status bar's line and its tooltip.
    void showStatus(const QString& text, const QString& details = QString());
    // A doubtful run of these volumes from these options is in a "Reg" tab.
    bool repeatsDoubtfulRun(const lumoAcquisition* reference, const lumoAcquisition* floating,
                            const RegistrationOptions& options) const;
    // Stops the status tick of a run and leaves the status bar's progress
    // bar at percent; a negative percent hides and empties it.
    void endProgress(int percent);
    // A registration tab exists whose run was not cancelled.
    bool hasFinalRegistration() const;

    QMainWindowLumo* m_mainWindow;
    bool m_referenceLandmarkPicked = false;
    bool m_floatingLandmarkPicked = false;
    int m_landmarkSelection = 0;
};

#endif // QTABREGISTER_H
