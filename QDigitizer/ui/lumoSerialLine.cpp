/*
 * Turns the input of a serial port into a queue of stamped, numbered chunks that the owner empties
 * with take. Work on the port goes through onPortThread, which blocks until it is done, while
 * m_mutex guards the queue, its counters and the open flag. readPort fills the queue and posts
 * arrived once until the next take; portError saves the last bytes, closes the port and posts
 * lost.
 */
#include "QDigitizer/ui/lumoSerialLine.h"

#include "utilities/lumoThreadStart.h"

#include <QSerialPort>
#include <QThread>

#include <algorithm>
#include <chrono>

#include <poll.h>

lumoSerialLine::lumoSerialLine(QObject* parent) : QObject(parent)
{
    m_clock.start();
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("serial line"));
    if (lumoThreadStart(*thread)) {
        m_thread = thread;
    } else {
        delete thread;
    }
    // Without a parent, since Qt does not move an object that has one to another thread. As the
    // receiver of the port's signals it makes their handlers run on the port's thread.
    m_context = new QObject;
    if (m_thread != nullptr)
        m_context->moveToThread(m_thread);
    onPortThread([this] {
        m_port = new QSerialPort(m_context);
        connect(m_port, &QSerialPort::readyRead, m_context, [this] { readPort(); });
        connect(m_port, &QSerialPort::errorOccurred, m_context,
                [this](QSerialPort::SerialPortError e) { portError(int(e)); });
    });
}

lumoSerialLine::~lumoSerialLine()
{
    // Before quit: once the thread's event loop has ended, a blocking call to it would never
    // return.
    onPortThread([this] {
        if (m_port->isOpen())
            m_port->close();
        delete m_context; // and the port with it
        m_context = nullptr;
    });
    if (m_thread != nullptr) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
}

// A blocking queued call to the current thread would deadlock, hence the direct call. Blocking
// also lets f capture the caller's locals by reference. Do not hold m_mutex here, as f may lock
// it.
void lumoSerialLine::onPortThread(const std::function<void()>& f)
{
    if (m_thread == nullptr || QThread::currentThread() == m_thread)
        f();
    else
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
}

bool lumoSerialLine::open(const QString& name, const std::function<QString(QSerialPort&)>& setup, QString* error)
{
    close();
    QString why;
    onPortThread([&] {
        m_port->setPortName(name);
        if (!m_port->open(QIODevice::ReadWrite)) {
            why = QStringLiteral("The port %1 does not open: %2").arg(name, m_port->errorString());
            return;
        }
        why = setup(*m_port);
        if (!why.isEmpty()) {
            m_port->close();
            return;
        }
        // Discards bytes that came in before setup had finished. m_reads is not reset below, so
        // seq goes on rising from one opening to the next.
        m_port->clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.clear();
        m_untaken = 0;
        m_dropped = 0;
        m_open = true;
        m_name = name;
    });
    if (!why.isEmpty() && error != nullptr)
        *error = why;
    return why.isEmpty();
}

void lumoSerialLine::close()
{
    onPortThread([this] {
        if (m_port->isOpen())
            m_port->close();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
        m_chunks.clear();
        m_untaken = 0;
        m_dropped = 0;
    });
    // Wakes a waitForRead, which gives up once m_open is false.
    m_read.notify_all();
}

bool lumoSerialLine::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

QString lumoSerialLine::portName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

quint64 lumoSerialLine::write(const QByteArray& bytes)
{
    quint64 before = 0;
    onPortThread([&] {
        // What came in before these bytes: what the port holds, and what
        // the system holds for it.
        readPort();
        // Each wait pulls in what the system holds, and readyRead queues it through readPort. The
        // bound of 64 keeps a steady stream from holding up the write; an error on the way may
        // close the port.
        for (int i = 0; i < 64 && m_port->isOpen() && m_port->waitForReadyRead(0); ++i) {
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // With reads 0 to 2 queued so far this is 3, so an answer to the bytes has seq 3 or
            // more.
            before = m_reads;
        }
        if (!m_port->isOpen())
            return;
        m_port->write(bytes);
        m_port->waitForBytesWritten(100);
    });
    return before;
}

void lumoSerialLine::readPort()
{
    if (!m_port->isOpen())
        return;
    QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty())
        return;
    bool tell = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A flood the owner does not take in time: what passes the bound
        // goes, and the next read the owner takes says how much.
        const int room = kMaxUntaken - m_untaken;
        if (room <= 0) {
            m_dropped += bytes.size();
            return;
        }
        // The earlier loss came before these bytes and goes with them; a cut made now is left for
        // the next chunk. With 262000 bytes untaken the room is 144, so a read of 200 keeps 144
        // and leaves m_dropped at 56.
        const qint64 before = m_dropped;
        m_dropped = 0;
        if (bytes.size() > room) {
            m_dropped = bytes.size() - room;
            bytes.truncate(room);
        }
        m_untaken += bytes.size();
        m_chunks.push_back({std::move(bytes), m_clock.elapsed(), m_reads++, before});
        tell = !m_told;
        m_told = true;
    }
    m_read.notify_all();
    if (tell)
        QMetaObject::invokeMethod(
            this, [this] { emit arrived(); }, Qt::QueuedConnection);
}

void lumoSerialLine::portError(int error)
{
    if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError) || !m_port->isOpen())
        return;
    // A read that found nothing (the bytes were taken by another read just
    // before) leaves the line as it was; a hang-up shows on it.
    pollfd p{int(m_port->handle()), POLLIN, 0};
    // A zero timeout only looks at the line's state and does not wait.
    const bool polled = ::poll(&p, 1, 0) >= 0;
    const bool hungUp = polled && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    if (error == QSerialPort::ReadError && polled && !hungUp) {
        m_port->clearError();
        return;
    }
    // The port's own words for a hang-up name the call that met it.
    const QString reason = hungUp ? QStringLiteral("the device hung up") : m_port->errorString();
    // What came before is the owner's still.
    m_port->clearError();
    // Must come before close, since readPort does nothing on a closed port. Unlike close(), this
    // path leaves the queue for the owner to take.
    readPort();
    m_port->close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    m_read.notify_all();
    QMetaObject::invokeMethod(
        this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
}

void lumoSerialLine::take(std::deque<Chunk>& out, qint64* at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Chunk& c : m_chunks)
        out.push_back(std::move(c));
    m_chunks.clear();
    m_untaken = 0;
    // Still set here, the count belongs to bytes lost after the last chunk. The empty chunk does
    // not raise m_reads, so the next real read has the same seq.
    if (m_dropped > 0) {
        // The last bytes went: an empty read says so.
        out.push_back({QByteArray(), m_clock.elapsed(), m_reads, m_dropped});
        m_dropped = 0;
    }
    // Cleared under the lock that emptied the queue, so the next read to be queued posts arrived
    // again.
    m_told = false;
    if (at != nullptr)
        *at = m_clock.elapsed();
}

bool lumoSerialLine::waitForRead(int ms)
{
    if (ms < 0)
        ms = 0;
    // With no port thread nobody would signal m_read while this thread slept on it.
    if (m_thread == nullptr) {
        // The port is this thread's: its own wait reads it.
        if (!m_chunks.empty())
            return true;
        if (m_port->isOpen() && m_port->waitForReadyRead(ms))
            readPort();
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_chunks.empty();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A close or a loss ends the wait early, but chunks left by a lost port still give true.
    return m_read.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_chunks.empty() || !m_open; }) &&
           !m_chunks.empty();
}

int lumoSerialLine::untakenBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const Chunk& c : m_chunks)
        n += c.bytes.size();
    return n;
}
