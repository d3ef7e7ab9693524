#ifndef QDIALOG_CONNECTION_SETTING_H
#define QDIALOG_CONNECTION_SETTING_H

// The serial side of the stylus tracker: port choice and line settings, and
// the tracker protocol it owns.

#include "QDigitizer/ui/lumoTrackerProtocol.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QDialogDigitizer;

class QDialogConnectionSetting : public QDialog
{
    Q_OBJECT

public:
    explicit QDialogConnectionSetting(QDialogDigitizer* digitizer);

    lumoTrackerProtocol* tracker() const { return m_tracker; }
    // Opens the port named in the port box with the chosen settings; false
    // with error set when it does not open or refuses a setting.
    bool connectPort(QString* error = nullptr);
    void closePort();
    bool isPortOpen() const { return m_tracker->isOpen(); }
    lumoTrackerLineSettings readSettings() const;
    void setDefaultSettings();
    // Fills the port box; the open tracker port is kept open and listed.
    void updatePorts();

    QComboBox* m_comboBoxEnumerator;
    QComboBox* m_comboBoxDataBits;
    QComboBox* m_comboBoxBaudRate;
    QComboBox* m_comboBoxStopBits;
    QComboBox* m_comboBoxParity;
    QComboBox* m_comboBoxFlowType;
    QPlainTextEdit* m_plainTextEditMessage;
    QPushButton* pushButton;
    QPushButton* m_pushButtonDefaultSettings;
    QPushButton* m_pushButtonOKSettings;
    QPushButton* m_pushButtonCancelSettings;

public slots:
    void on_pushButton_clicked();
    void on_m_pushButtonDefaultSettings_clicked();
    void on_m_pushButtonOKSettings_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void passPortToOwner();
    void pollDevices();

    lumoTrackerProtocol* m_tracker;
    QDialogDigitizer* m_digitizer;
    QTimer* m_pollTimer;
    QStringList m_devices;
    QStringList m_availablePorts;
};

#endif
