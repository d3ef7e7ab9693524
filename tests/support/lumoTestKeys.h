#ifndef LUMO_TEST_KEYS_H
#define LUMO_TEST_KEYS_H

// Keys as the user presses them: sent to the widget that has the focus, and
// on to its parents when it leaves them (Return in a spin box reaches its
// dialog).

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QString>

namespace lumoTest {

inline void pressKey(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &up);
}

// Replaces a spin box's text by typing a number key by key; Return ends it
// when asked.
inline void typeNumber(QAbstractSpinBox* box, const QString& text, bool thenReturn)
{
    box->setFocus();
    box->selectAll();
    for (QChar c : text)
        pressKey(box, c == '-' ? Qt::Key_Minus : (c == '.' ? Qt::Key_Period : Qt::Key_0 + (c.unicode() - '0')),
                 QString(c));
    if (thenReturn)
        pressKey(box, Qt::Key_Return);
}

} // namespace lumoTest

#endif // LUMO_TEST_KEYS_H
