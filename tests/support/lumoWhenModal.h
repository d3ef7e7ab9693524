#ifndef LUMO_WHEN_MODAL_H
#define LUMO_WHEN_MODAL_H

// Acts on the real modal dialogs a call opens: polled from the dialog's own
// event loop, as a user would meet them.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace lumoTest {

// While it lives, runs `act` on the modal widget that is up until `act`
// returns true.
class WhenModal
{
public:
    explicit WhenModal(std::function<bool(QWidget*)> act)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this, act]() {
            QWidget* w = QApplication::activeModalWidget();
            if (w && act(w))
                m_timer.stop();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// The result of call(), with `act` run on the dialogs it opens.
template <class Call> auto withModal(std::function<bool(QWidget*)> act, Call call)
{
    WhenModal modal(std::move(act));
    return call();
}

// What a real message box showed, as the user saw it; Ok (or its only
// button) closes it once it is seen. Its text is selected and copied with
// Ctrl+C, as the user can.
struct ShownMessageBox
{
    bool seen = false;
    int width = 0;       // without the window frame
    int screenWidth = 0; // of the screen it is on
    QString text;
    bool selectable = false; // the user can select its text and copy it
    QString copied;          // what selecting it all and Ctrl+C copied
};

inline std::function<bool(QWidget*)> closeMessageBox(ShownMessageBox& shown)
{
    return [&shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible())
            return false;
        shown.seen = true;
        shown.width = box->width();
        shown.screenWidth = box->screen()->availableGeometry().width();
        shown.text = box->text();
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            shown.selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
            label->setSelection(0, label->text().size());
            QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
            QApplication::sendEvent(label, &copy);
            shown.copied = QGuiApplication::clipboard()->text();
        }
        QAbstractButton* close = box->button(QMessageBox::Ok);
        if (!close && !box->buttons().isEmpty())
            close = box->buttons().first();
        if (close)
            close->click();
        return true;
    };
}

} // namespace lumoTest

#endif // LUMO_WHEN_MODAL_H
