/*
 * Lays out three buttons in one row and turns their clicks into signals for whoever does the
 * selecting; the dialog holds no point itself. Each slot emits its own signal first and then
 * startEnable, so directly connected listeners have reacted before the buttons switch. A rejected
 * dialog takes the same path as the reset button.
 */
#include "QMarker/ui/QDialogAddMarker.h"

#include <QGridLayout>
#include <QPushButton>

// QDialogCustomizeMarker uses these flags too, so a change here alters both windows.
Qt::WindowFlags markerDialogFlags()
{
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
           Qt::NoDropShadowWindowHint;
}

QDialogAddMarker::QDialogAddMarker(QWidget* parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QDialogAddMarker"));
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setSpacing(2);
    m_gridLayout->setContentsMargins(3, 3, 3, 3);
    auto makeButton = [this](const char* name, const char* text, int column) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        button->setText(tr(text));
        m_gridLayout->addWidget(button, 0, column);
        return button;
    };
    m_start = makeButton("start", "Start", 0);
    m_input = makeButton("input", "Input marker", 1);
    m_resetCancel = makeButton("reset_cancel", "Reset/Cancel", 2);
    // The state before a selection: nothing can be input until Start is pressed, while the reset
    // button stays enabled throughout.
    m_input->setEnabled(false);
    m_resetCancel->setEnabled(true);
    setWindowTitle(tr("Selection Marker"));
    setWindowFlags(markerDialogFlags());

    connect(m_start, &QPushButton::clicked, this, &QDialogAddMarker::startMarkerSelection);
    connect(m_resetCancel, &QPushButton::clicked, this, &QDialogAddMarker::reset_cancelMarkerSelection);
    connect(m_input, &QPushButton::clicked, this, &QDialogAddMarker::inputMarkerSelection);
    // One flag drives both buttons in opposite ways: startEnable(true) disables Start and enables
    // Input marker, and false does the reverse.
    connect(this, &QDialogAddMarker::startEnable, m_start, &QPushButton::setDisabled);
    connect(this, &QDialogAddMarker::startEnable, m_input, &QPushButton::setEnabled);
    // Escape and the window's close button reject a visible dialog, so both cancel without code of
    // their own.
    connect(this, &QDialog::rejected, this, &QDialogAddMarker::reset_cancelMarkerSelection);
}

void QDialogAddMarker::startMarkerSelection()
{
    emit sigStartMarkerSelection();
    emit startEnable(true);
}

void QDialogAddMarker::inputMarkerSelection()
{
    emit sigInputMarkerSelection();
    emit startEnable(false);
}

void QDialogAddMarker::reset_cancelMarkerSelection()
{
    emit sigReset_CancelMarkerSelection();
    emit startEnable(false);
}
