/*
 * Builds the dialog that chooses a serial port and its line settings, and holds the tracker
 * protocol that uses them. updatePorts gathers port names from the system and from an environment
 * variable, keeps those that open, and fills the port box and the report text. A timer repeats
 * this when the system's device list changes. connectPort reads the boxes and opens the port
 * through the tracker, while closing the dialog passes the chosen name to the digitizer dialog.
 */
#include "QDigitizer/ui/QDialogConnectionSetting.h"

#include "QDigitizer/ui/QDialogDigitizer.h"
#include "utilities/lumoEnvironment.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// Characters the port box shows at least ("/dev/pts/NN" and more).
constexpr int kPortNameLength = 14;

// Names from LUMO_SERIAL_PORTS (separated by ':' or ','): ports that the
// system does not list, such as pseudo-terminals.
QStringList virtualPortNames()
{
    QStringList names;
    for (const std::string& n : lumoEnvironment::list("LUMO_SERIAL_PORTS", ":,"))
        names << QString::fromLocal8Bit(n.c_str());
    return names;
}

QStringList listedDevices()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

bool samePort(const QString& a, const QString& b)
{
    // An empty name matches nothing. updatePorts relies on this: with no tracker port open it
    // passes an empty openPort, and each name must then go through canOpen.
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Brings both names to a path: ttyUSB0 becomes /dev/ttyUSB0, and a name that starts with a
    // slash stays. canonicalFilePath then resolves links, so a link and the device it points to
    // count as one port.
    const QString fa = a.startsWith('/') ? a : "/dev/" + a;
    const QString fb = b.startsWith('/') ? b : "/dev/" + b;
    return QFileInfo(fa).canonicalFilePath() == QFileInfo(fb).canonicalFilePath() || fa == fb;
}

// Tries the port by opening it for reading and writing, so one that is held elsewhere or lacks
// permission drops out of the list. The tracker's own open port must not be asked about here: a
// second open would report it as unusable.
bool canOpen(const QString& name)
{
    QSerialPort probe;
    probe.setPortName(name);
    if (!probe.open(QIODevice::ReadWrite))
        return false;
    probe.close();
    return true;
}
} // namespace

// Tracker and timer are children of this dialog and go with it. The digitizer's form must exist
// already, because updatePorts below writes to its port field and Connect button.
QDialogConnectionSetting::QDialogConnectionSetting(QDialogDigitizer* digitizer)
    : QDialog(digitizer), m_tracker(new lumoTrackerProtocol(this)), m_digitizer(digitizer),
      m_pollTimer(new QTimer(this))
{
    setObjectName("QDialogConnectionSetting");
    setWindowTitle("Dialog");
    resize(338, 370);
    auto* frame = new QFrame(this);
    auto* grid = new QGridLayout(frame);
    auto combo = [&](const char* name, const char* label, int row, int col) {
        auto* c = new QComboBox(frame);
        c->setObjectName(name);
        grid->addWidget(new QLabel(label, frame), row, col);
        grid->addWidget(c, row, col + 1);
        return c;
    };
    m_comboBoxEnumerator = combo("m_comboBoxEnumerator", "Serial Port", 0, 0);
    m_comboBoxDataBits = combo("m_comboBoxDataBits", "Data Bits", 0, 2);
    m_comboBoxBaudRate = combo("m_comboBoxBaudRate", "Baud Rate", 1, 0);
    m_comboBoxStopBits = combo("m_comboBoxStopBits", "Stot Bits", 1, 2);
    m_comboBoxParity = combo("m_comboBoxParity", "Parity", 2, 0);
    m_comboBoxFlowType = combo("m_comboBoxFlowType", "Flow Type", 2, 2);
    // Pseudo-terminals are not listed: a name can be typed. The box grows
    // to the longest name listed or typed.
    m_comboBoxEnumerator->setEditable(true);
    m_comboBoxEnumerator->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_comboBoxEnumerator->setMinimumContentsLength(kPortNameLength);
    // Starts from the floor of 14 each time, so the box can shrink again: a name of 20 characters
    // sets 20, and once it is gone the next call returns to 14.
    auto fitPortBox = [this] {
        QComboBox* box = m_comboBoxEnumerator;
        int length = std::max(kPortNameLength, box->currentText().size());
        for (int i = 0; i < box->count(); ++i)
            length = std::max(length, box->itemText(i).size());
        if (length != box->minimumContentsLength())
            box->setMinimumContentsLength(length);
    };
    connect(m_comboBoxEnumerator, &QComboBox::editTextChanged, this, fitPortBox);
    // Adding items need not change the edited text, so the model's signal is needed besides
    // editTextChanged.
    connect(m_comboBoxEnumerator->model(), &QAbstractItemModel::rowsInserted, this, fitPortBox);
    m_plainTextEditMessage = new QPlainTextEdit(this);
    m_plainTextEditMessage->setObjectName("m_plainTextEditMessage");
    m_plainTextEditMessage->setReadOnly(true);
    auto button = [&](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        return b;
    };
    pushButton = button("pushButton", "Update Ports");
    m_pushButtonDefaultSettings = button("m_pushButtonDefaultSettings", "Default");
    m_pushButtonOKSettings = button("m_pushButtonOKSettings", "Ok");
    m_pushButtonCancelSettings = button("m_pushButtonCancelSettings", "Cancel");
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {pushButton, m_pushButtonDefaultSettings, m_pushButtonOKSettings, m_pushButtonCancelSettings})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(m_plainTextEditMessage);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(pushButton, &QPushButton::clicked, this, &QDialogConnectionSetting::on_pushButton_clicked);
    connect(m_pushButtonDefaultSettings, &QPushButton::clicked, this,
            &QDialogConnectionSetting::on_m_pushButtonDefaultSettings_clicked);
    connect(m_pushButtonOKSettings, &QPushButton::clicked, this,
            &QDialogConnectionSetting::on_m_pushButtonOKSettings_clicked);
    connect(m_pushButtonCancelSettings, &QPushButton::clicked, this,
            &QDialogConnectionSetting::on_m_pushButtonOKSettings_clicked);

    updatePorts();
    for (int v : lumoTracker::baudRates())
        m_comboBoxBaudRate->addItem(QString::number(v), v);
    for (int v : lumoTracker::dataBits())
        m_comboBoxDataBits->addItem(QString::number(v), v);
    m_comboBoxParity->addItems(lumoTracker::parityItems());
    m_comboBoxStopBits->addItems(lumoTracker::stopBitItems());
    m_comboBoxFlowType->addItems(lumoTracker::flowItems());
    // Only after the boxes are filled: setCurrentText on a box that is not editable picks an item
    // that exists and otherwise changes nothing.
    setDefaultSettings();

    // No device notices here: the list is polled.
    m_devices = listedDevices();
    // m_devices is filled first, so the first tick, after 3000 ms, rebuilds the list only if a
    // device came or went since.
    connect(m_pollTimer, &QTimer::timeout, this, &QDialogConnectionSetting::pollDevices);
    m_pollTimer->start(3000);
}

lumoTrackerLineSettings QDialogConnectionSetting::readSettings() const
{
    lumoTrackerLineSettings s;
    s.baudRate = m_comboBoxBaudRate->currentText().toInt();
    s.dataBits = m_comboBoxDataBits->currentText().toInt();
    s.parity = m_comboBoxParity->currentText();
    s.stopBits = m_comboBoxStopBits->currentText();
    s.flow = m_comboBoxFlowType->currentText();
    return s;
}

void QDialogConnectionSetting::setDefaultSettings()
{
    // The defaults are those of a freshly made lumoTrackerLineSettings, so a change there also
    // changes what this dialog starts with.
    const lumoTrackerLineSettings d;
    m_comboBoxBaudRate->setCurrentText(QString::number(d.baudRate));
    m_comboBoxDataBits->setCurrentText(QString::number(d.dataBits));
    m_comboBoxParity->setCurrentText(d.parity);
    m_comboBoxStopBits->setCurrentText(d.stopBits);
    m_comboBoxFlowType->setCurrentText(d.flow);
}

bool QDialogConnectionSetting::connectPort(QString* error)
{
    return m_tracker->connectPort(m_comboBoxEnumerator->currentText().trimmed(), readSettings(), error);
}

void QDialogConnectionSetting::closePort()
{
    m_tracker->closePort();
}

void QDialogConnectionSetting::updatePorts()
{
    // Both names are read before the box is cleared below, as clearing it also drops the edited
    // text.
    const QString openPort = m_tracker->isOpen() ? m_tracker->portName() : QString();
    const QString chosen = m_comboBoxEnumerator->currentText();
    m_plainTextEditMessage->clear();
    m_availablePorts.clear();
    QStringList devices, virtuals;
    // The open tracker port stays open: it is listed without a probe.
    auto found = [&](const QString& name) { return samePort(name, openPort) || canOpen(name); };
    for (const QString& name : listedDevices())
        if (found(name))
            devices << name;
    for (const QString& name : virtualPortNames())
        if (!devices.contains(name) && found(name))
            virtuals << name;
    m_availablePorts = devices + virtuals;
    m_comboBoxEnumerator->clear();
    QLineEdit* portField = m_digitizer ? m_digitizer->m_lineEditPortDevice : nullptr;
    if (m_availablePorts.isEmpty()) {
        m_plainTextEditMessage->setPlainText("No available ports found.");
        // The same text marks an empty list: passPortToOwner compares the box with it, so the
        // wording must stay equal in both places.
        m_comboBoxEnumerator->addItem("No found");
        if (portField && openPort.isEmpty())
            portField->setText("No found");
        return;
    }
    QString text = "Available COM ports found\n\n Device:\n";
    for (const QString& n : devices)
        text += n + "\n";
    text += "\nVirtual:\n";
    for (const QString& n : virtuals)
        text += n + "\n";
    m_plainTextEditMessage->setPlainText(text);
    m_comboBoxEnumerator->addItems(m_availablePorts);
    // The open port wins over the earlier choice. If neither is in the new list, the first entry
    // added to the empty box stays selected.
    const QString keep = !openPort.isEmpty() ? openPort : chosen;
    for (const QString& n : m_availablePorts)
        if (samePort(n, keep))
            m_comboBoxEnumerator->setCurrentText(n);
    // With a port open, the field and the Connect button belong to the running connection and are
    // not touched.
    if (m_digitizer && openPort.isEmpty()) {
        portField->setText(m_comboBoxEnumerator->currentText());
        m_digitizer->m_pushButtonConnect->setEnabled(true);
    }
}

void QDialogConnectionSetting::pollDevices()
{
    // The raw system list is compared, not the probed one, so ports are opened only when a device
    // comes or goes and not at each tick. A different order also counts as a change.
    const QStringList now = listedDevices();
    if (now == m_devices)
        return;
    m_devices = now;
    updatePorts();
}

void QDialogConnectionSetting::on_pushButton_clicked()
{
    updatePorts();
}

void QDialogConnectionSetting::on_m_pushButtonDefaultSettings_clicked()
{
    setDefaultSettings();
}

void QDialogConnectionSetting::passPortToOwner()
{
    if (!m_digitizer)
        return;
    if (m_comboBoxEnumerator->currentText() == "No found") {
        m_digitizer->m_pushButtonConnect->setEnabled(false);
        return;
    }
    if (m_tracker->isOpen())
        return;
    m_digitizer->m_lineEditPortDevice->setText(m_comboBoxEnumerator->currentText());
    m_digitizer->m_pushButtonConnect->setEnabled(true);
}

void QDialogConnectionSetting::on_m_pushButtonOKSettings_clicked()
{
    // close leads to closeEvent, which hands the port on, so this button and the window's own
    // close button take the same path.
    close();
}

void QDialogConnectionSetting::closeEvent(QCloseEvent* event)
{
    passPortToOwner();
    QDialog::closeEvent(event);
}
