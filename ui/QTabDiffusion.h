#ifndef QTABDIFFUSION_H
#define QTABDIFFUSION_H

#include "renderer/render/lumoBaseToolTabSubject.h"
#include "renderer/render/lumoToolTabDiffusionInterface.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace Ui {
class QTabDiffusion;
}

class QMainWindowLumo;
class QRadioButton;

// Remembered controls of one dataset tab.
struct lumoDiffusionTabState
{
    QRadioButton* modeButton = nullptr;
    unsigned short numberOfVolumes = 1;
    unsigned short currentVolume = 1;
    float gradientX = 0.0f;
    float gradientY = 0.0f;
    float gradientZ = 0.0f;
    QRadioButton* mapButton = nullptr;
};

// "Diffusion" tool tab: DWI (one diffusion-weighted volume, chosen by
// number) or DTI (the fractional-anisotropy map) for the diffusion views of
// the current dataset tab. Every control change goes to the observers of the
// current tab's list; each list keeps its own control state.
class QTabDiffusion : public QWidget, public lumoBaseToolTabSubject<QTabDiffusion>
{
    Q_OBJECT

public:
    explicit QTabDiffusion(QWidget* parent = nullptr);
    ~QTabDiffusion() override;

    // The window whose current tab is repainted after each change.
    void setMainWindow(QMainWindowLumo* window) { m_mainWindow = window; }
    QMainWindowLumo* getMainWindow() const { return m_mainWindow; }

    // FA only: colour-coded FA and MD are not produced and stay disabled.
    void setEnabledMapButtons(bool enable);
    // Spin box on or off; always empties the gradient fields.
    void setEnabledVolumeControls(bool enable);
    void disableAll();
    void updateEnabledState();
    void updateMainWindow();

    // Six significant digits, enough to read the component back.
    static QString gradientText(float value);

    // A position without a list (the registration tab) leaves nothing to
    // steer: the controls are disabled until a dataset tab is current again.
    void changeList(unsigned short n) override;
    // The list of a removed tab goes with its state.
    void deleteList(unsigned short n) override;
    // Whether the controls act on a list (false on the registration tab).
    bool isSteering() const { return m_steering; }

    const std::vector<lumoDiffusionTabState>& getListStates() const { return m_listStates; }
    const std::vector<lumoToolTabDiffusionInterface*>& getObservers() const { return m_observers; }

    Ui::QTabDiffusion* ui;

public slots:
    void on_m_radioButtonDWI_toggled(bool checked);
    void on_m_radioButtonDTI_toggled(bool checked);
    void on_m_radioButtonColorCodedFA_toggled(bool checked);
    void on_m_radioButtonFA_toggled(bool checked);
    void on_m_radioButtonMD_toggled(bool checked);
    void on_m_spinBoxVolumeNumber_valueChanged(int n);

protected:
    void onCreateList() override;
    void onAttach() override;
    void onChangeList() override;
    void onDetach() override;

private:
    void refreshObservers();
    lumoDiffusionTabState* currentState();
    void applyDWIMode(lumoToolTabDiffusionInterface* observer);
    void applyDTIMode(lumoToolTabDiffusionInterface* observer);
    void initializeListState(lumoDiffusionTabState& state);
    void restoreListState(const lumoDiffusionTabState& state);
    void showGradient(const lumoDiffusionTabState& state);
    // Back to DWI after a refused DTI switch, without calling the observers.
    void revertToDWI(const QString& why);
    // The DTI switch of every observer; the refusal or an empty text.
    QString switchObserversToDTI();

    std::vector<lumoToolTabDiffusionInterface*> m_observers;
    std::vector<lumoDiffusionTabState> m_listStates;
    QMainWindowLumo* m_mainWindow = nullptr;
    bool m_steering = true;
};

#endif
