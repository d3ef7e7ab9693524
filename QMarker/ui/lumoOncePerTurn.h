#ifndef LUMO_ONCE_PER_TURN_H
#define LUMO_ONCE_PER_TURN_H

// A call made once, at the next turn of the event loop, however often it is
// asked for before then: one repaint for a burst of stylus presses.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

class lumoOncePerTurn
{
public:
    // context owns this object; the call is dropped when it goes first.
    lumoOncePerTurn(QObject* context, std::function<void()> call) : m_context(context), m_call(std::move(call)) {}

    void request()
    {
        if (m_queued)
            return;
        m_queued = true;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_queued = false;
                m_call();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* m_context;
    std::function<void()> m_call;
    bool m_queued = false;
};

#endif
