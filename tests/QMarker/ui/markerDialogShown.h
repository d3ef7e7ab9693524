#ifndef TEST_MARKER_DIALOG_SHOWN_H
#define TEST_MARKER_DIALOG_SHOWN_H

// The marker dialog of a main window shown with "Enable markers" ticked, as a
// user does first, and the current tab's four views drawn.

#include "QMarker/ui/QDialogMarker.h"
#include "tests/ui/test_app_dialogs_common.h"
#include "ui/QMainWindowLumo.h"

#include <QGroupBox>

namespace dialogsTest {

inline QDialogMarker* shownMarkerDialog(QMainWindowLumo* window)
{
    QDialogMarker* d = window->dialogMarker();
    if (!d->isVisible()) {
        d->show();
        auto* box = d->findChild<QGroupBox*>("m_groupBoxMarker");
        box->setChecked(true);
        emit box->clicked(true);
        processEvents(50);
    }
    renderView(window->datasetTabs().volumeViews3D().value(0));
    for (int focus : {LUMO_FOCUS_AXIAL, LUMO_FOCUS_SAGITTAL, LUMO_FOCUS_CORONAL})
        renderView(window->datasetTabs().volumeViews2D(focus).value(0));
    return d;
}

} // namespace dialogsTest

#endif
