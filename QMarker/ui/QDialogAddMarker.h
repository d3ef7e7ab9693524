#ifndef QDIALOG_ADD_MARKER_H
#define QDIALOG_ADD_MARKER_H

#include <QDialog>

class QGridLayout;
class QPushButton;

// "Selection Marker": steps through taking one point ("Start", then
// "Input marker" or "Reset/Cancel"). Closing it cancels.
class QDialogAddMarker : public QDialog
{
    Q_OBJECT

public:
    explicit QDialogAddMarker(QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_start; }
    QPushButton* inputButton() const { return m_input; }
    QPushButton* resetButton() const { return m_resetCancel; }

signals:
    void sigStartMarkerSelection();
    void sigInputMarkerSelection();
    void sigReset_CancelMarkerSelection();
    void startEnable(bool);

public slots:
    void startMarkerSelection();
    void inputMarkerSelection();
    void reset_cancelMarkerSelection();

protected:
    void showEvent(QShowEvent*) override {}
    void hideEvent(QHideEvent*) override {}

private:
    QGridLayout* m_gridLayout;
    QPushButton* m_start;
    QPushButton* m_input;
    QPushButton* m_resetCancel;
};

// The window flags of the marker dialogs.
Qt::WindowFlags markerDialogFlags();

#endif
