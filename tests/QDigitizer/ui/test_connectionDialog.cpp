// The connection dialog's port box shows the whole name of a port, listed or
// typed (pseudo-terminals and their links have long paths).
#include "QDigitizer/ui/QDialogConnectionSetting.h"
#include "lumoTrackerSimulator.h"
#include "tests/support/lumoTestGL.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(ConnectionDialog, PortBoxShowsTheWholePortName)
{
    lumoTest::application();
    lumoTrackerSimulator device;
    ASSERT_FALSE(device.portPath().empty());
    const std::string link = lumoTest::scratchDir() + "/ttyLumoSimulatedStylusTracker0";
    // A link left by a run that stopped at a failed assertion would make symlink() fail.
    QFile::remove(QString::fromStdString(link));
    ASSERT_EQ(symlink(device.portPath().c_str(), link.c_str()), 0);
    // Set before the dialog is built; the findText() check below confirms that the link reached
    // the list.
    setenv("LUMO_SERIAL_PORTS", (device.portPath() + ":" + link).c_str(), 1);

    QDialogConnectionSetting dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(lumoTest::waitFor([&] { return dialog.isVisible(); }));
    QComboBox* box = dialog.m_comboBoxEnumerator;
    // A combo box has a line edit only when it is editable, which the typed case needs.
    ASSERT_NE(box->lineEdit(), nullptr);
    ASSERT_GE(box->findText(QString::fromStdString(link)), 0);

    const QString typed = QStringLiteral("/dev/serial/by-id/usb-Stylus_Tracker_0001-if00-port0");
    const struct {
        const char* name;
        QString port;
        bool type;
    } cases[] = {
        {"pseudo-terminal", QString::fromStdString(device.portPath()), false},
        {"long link", QString::fromStdString(link), false},
        {"typed name", typed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.type)
            box->setEditText(c.port);
        else
            box->setCurrentText(c.port);
        // The condition never holds, so the wait runs to its limit before the width is measured.
        lumoTest::waitFor([] { return false; }, 50);
        // Stops here if the box holds another text, since the width below is worked out from
        // c.port.
        ASSERT_EQ(box->currentText(), c.port);
        QLineEdit* edit = box->lineEdit();
        // Width of the name in the edit's own font. With 4 pixels taken off, a name 300 pixels
        // wide needs a contents rectangle of at least 304.
        const int needed = edit->fontMetrics().horizontalAdvance(c.port);
        EXPECT_GE(edit->contentsRect().width() - 4, needed) << edit->width();
    }
    QFile::remove(QString::fromStdString(link));
}
