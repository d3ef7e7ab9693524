#ifndef LUMO_SERIAL_LINE_H
#define LUMO_SERIAL_LINE_H

// A serial port read on a thread of its own. Every read is stamped with the
// time its bytes came in, however busy the owner's thread is; the owner
// takes the reads in order and hears of them through arrived(). Opening,
// settings, writes and closing run on the port's thread and return when
// done. When no thread can be started the port stays on the owner's thread
// and reads are stamped when that thread reads them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QSerialPort;
class QThread;

class lumoSerialLine : public QObject
{
    Q_OBJECT

public:
    // Bytes read at one time.
    struct Chunk
    {
        QByteArray bytes;
        qint64 arrival; // ms on clock()
        quint64 seq;    // reads before it
        // Bytes dropped just before these: the reads held as much as they
        // may while the owner did not take them.
        qint64 droppedBefore = 0;
    };

    // Most bytes kept for the owner, read and not taken yet.
    static constexpr int kMaxUntaken = 256 * 1024;

    explicit lumoSerialLine(QObject* parent = nullptr);
    ~lumoSerialLine() override;

    // Opens name and runs setup on the open port (on the port's thread);
    // setup returns an error text or an empty one. On an error the port is
    // closed and false returned with error set.
    bool open(const QString& name, const std::function<QString(QSerialPort&)>& setup, QString* error);
    void close();
    bool isOpen() const;
    QString portName() const;
    // Writes bytes; returns the number of reads taken before them, so that
    // a read with a lower seq came before the bytes went out.
    quint64 write(const QByteArray& bytes);

    // Milliseconds since the line was made: the clock of the stamps.
    qint64 now() const { return m_clock.elapsed(); }
    // A time of the system's monotonic clock (ms, as QElapsedTimer's
    // msecsSinceReference) on the line's clock.
    qint64 fromMonotonic(qint64 ms) const { return ms - m_clock.msecsSinceReference(); }
    // Appends every read not taken yet to out; at sets the clock as the
    // reads were taken: whatever comes later is stamped later.
    void take(std::deque<Chunk>& out, qint64* at = nullptr);
    // Waits up to ms for a read not taken yet; true when one is there.
    bool waitForRead(int ms);
    // Runs f with the port on the port's thread.
    void withPort(const std::function<void(QSerialPort&)>& f)
    {
        onPortThread([&] { f(*m_port); });
    }
    // Bytes read and not taken yet.
    int untakenBytes() const;

signals:
    // Reads are waiting to be taken (queued to the owner's thread; once
    // until take() is called).
    void arrived();
    // The port went away while open.
    void lost(QString reason);

private:
    void onPortThread(const std::function<void()>& f);
    void readPort();
    void portError(int error);

    QElapsedTimer m_clock;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr; // lives on the port's thread
    QSerialPort* m_port = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_read;
    std::deque<Chunk> m_chunks;
    int m_untaken = 0;
    qint64 m_dropped = 0;
    quint64 m_reads = 0;
    bool m_told = false;
    bool m_open = false;
    QString m_name;
};

#endif
