#ifndef LUMO_TRACKER_PROTOCOL_H
#define LUMO_TRACKER_PROTOCOL_H

// The stylus tracker's ASCII protocol on a serial line, without widgets.
// One receive buffer frames records at their line end; each command drops
// stale input first and takes only a reply of the expected form.
//
// The tracker answers its queries in order, late or never. Every query
// written stays on a ledger until it is settled. While a position query is
// owed its reply, every position record is taken for that reply, however
// late it comes, and never for a press; a status record settles the oldest
// status query on the ledger and every position query written before it,
// since a reply that has not come before a later one never will. A position query
// left without a reply is followed by a status query at once, and by one
// more every kProbeMs while it stays unsettled. Presses are the complete
// press records that nothing asked for; a status record is never one.
//
// Records are stamped when their bytes came in, on the line's own thread,
// and judged by those stamps: a record that came before a command went out
// is no answer to it, a wait ends at its time whenever the program looks,
// and the interval between two presses is that of their arrival. A
// position record taken as a late reply settles its query; a status reply
// that leaves replies owed is followed by the next status query at once.
// Presses and refusals are handed on at most kPressBatch per turn of the
// event loop, and no more once kBatchMs have gone on them, so a burst of
// presses never holds the program. Each waits one turn after it is read, so
// that a user's input that came before it, queued while the program was
// busy, acts first; input whose time is known hands on at once the presses
// that came before it (handOnArrivedBefore). What the line read before it
// went is handed on before the loss is reported.

#include "QDigitizer/ui/lumoSerialLine.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <glm/glm.hpp>

#include <deque>

class QTimer;

// A status record (reply to "S\n").
struct lumoTrackerStatus
{
    bool recognised = false;
    int station = 0;
    QString text = QStringLiteral("Unrecognized");
    QString units; // "cm." or "in."; empty when the record is too short
};

// Line settings as the settings dialog offers them: item texts.
struct lumoTrackerLineSettings
{
    int baudRate = 115200;
    int dataBits = 8;
    QString parity = QStringLiteral("NONE");
    QString stopBits = QStringLiteral("1");
    QString flow = QStringLiteral("OFF");
};

namespace lumoTracker
{
// The combo boxes' item texts, in order.
QList<int> baudRates();
QList<int> dataBits();
QStringList parityItems();
QStringList stopBitItems();
QStringList flowItems();
// Item text to QSerialPort value; false for an unknown text.
bool parityFromItem(const QString& item, QSerialPort::Parity& out);
bool stopBitsFromItem(const QString& item, QSerialPort::StopBits& out);
bool flowFromItem(const QString& item, QSerialPort::FlowControl& out);

// "cm." or "in." for the units character of a status record.
QString unitsFromCharacter(char c);
lumoTrackerStatus parseStatus(const QByteArray& record);
// The three 7-character fields at 3, 10 and 17. False, with why set, for a
// record too short or with a blank, non-numeric or non-finite field.
bool parsePosition(const QByteArray& record, glm::vec3& p, QString* why = nullptr);
// A record the tracker sends by itself for a button press: exactly 45
// bytes before its line end (47 with CR LF), starting with "0".
bool isPressRecord(const QByteArray& record);
// Why record is no press record; empty when it is one.
QString pressRecordProblem(const QByteArray& record);
} // namespace lumoTracker

class lumoTrackerProtocol : public QObject
{
    Q_OBJECT

public:
    explicit lumoTrackerProtocol(QObject* parent = nullptr);
    ~lumoTrackerProtocol() override;

    // Opens name with the settings; false with error set when the port does
    // not open or refuses a setting (the port is then closed). On success
    // the ASCII format and centimetres are selected.
    bool connectPort(const QString& name, const lumoTrackerLineSettings& settings, QString* error = nullptr);
    void closePort();
    bool isOpen() const;
    QString portName() const;
    lumoSerialLine* line() const { return m_line; }

    void setAsciiFormat();
    void setUnits(const QString& units);
    void reinitialize();
    void setStylusButtonMode(bool on);
    bool stylusButtonMode() const { return m_stylusButtonMode; }
    // "W\n" once a reset has succeeded.
    void sendWake();

    bool isTrackerReady();
    bool getTrackerState(int& station, QString& text);
    // False, units untouched, when no status record came.
    bool getUnits(QString& units);
    // False, p untouched and why set, when no valid position record came.
    bool getPosition(glm::vec3& p, QString* why = nullptr);
    bool getPositionText(QString& text);

    // Query wait in ms (50 by default) and the pause after a command that
    // gets no reply (20 ms).
    void setQueryWait(int ms) { m_queryWait = ms; }
    void setPause(int ms) { m_pause = ms; }

    // Position queries still owed their reply.
    int owedReplies() const;
    // While a position reply is owed, a status query goes out this often.
    static constexpr int kProbeMs = 1000;
    // Presses and refusals handed on per turn of the event loop.
    static constexpr int kPressBatch = 16;
    // Time a turn hands presses on for (the first is always handed on).
    static constexpr int kBatchMs = 20;
    // Presses closer than this to the press before, by arrival.
    static constexpr int kRepeatMs = 50;
    // While on, a press that arrives within kRepeatMs of the press before is
    // refused with a message (one touch, one point).
    void setRefuseQuickRepeats(bool on) { m_refuseQuickRepeats = on; }
    // Bytes the line has read that are not classed yet.
    int unreadBytes() const { return m_line->untakenBytes(); }
    // Presses and refusals read but not handed on yet.
    int undelivered() const { return int(m_deliveries.size()); }
    // Hands on at once, in order, every press and refusal that came before
    // a time of the system's monotonic clock (ms): a user's input at that
    // time acts after them. Nothing happens while presses are being handed
    // on or an exchange runs.
    void handOnArrivedBefore(qint64 monotonicMs);

signals:
    // A button press of the stylus in the tracker's units.
    void buttonPressed(glm::vec3 point);
    // A press record that could not be used.
    void pressRefused(QString why);
    // The port went away while open (hang-up, unplugged adapter).
    void deviceLost(QString reason);

private slots:
    void onArrived();
    void onLost(const QString& reason);

private:
    // A query on the ledger: 'P' position, 'S' status.
    struct Sent
    {
        char kind;
        quint64 id;
    };
    // A press or a refusal, in the order the records came.
    struct Delivery
    {
        bool press;
        glm::vec3 point;
        QString why;
        // Arrival after the press before, ms; -1 for the first.
        qint64 gapMs;
        // When its record came, on the line's clock.
        qint64 arrival;
        // The turn of delivery that first saw it (0: none yet).
        quint64 seen;
    };
    // What the program is doing when a record comes.
    enum class Context { Idle, Command, Query };

    // Writes command; notes what came before it and when it went out.
    void write(const QByteArray& command);
    // Reads the answer of the command just written for the pause; it is
    // not taken as presses.
    void pauseAndRead();
    // Writes command and waits up to the query time for its reply (a
    // position or a status record as kind is 'P' or 'S'). Empty when none.
    QByteArray query(const QByteArray& command, char kind);
    // Takes what the line read and classes every complete record.
    void receive();
    // Notes where the record being read begins: the read and the context.
    void markRecordStart(quint64 seq);
    // Classes the records each read held, in order, while pred holds.
    template <class Pred>
    void processWhile(Pred pred);
    void process(const lumoSerialLine::Chunk& chunk);
    // Classes the reads that came up to end (the line's clock) until done()
    // holds, waiting for them; the later ones stay pending.
    template <class Done>
    void readUntil(qint64 end, Done done);
    // Takes the reads that came before the last command went out.
    void receiveBeforeWrite();
    // The next record of the buffer from from on; from moves past it.
    bool takeRecord(int& from, QByteArray& record);
    // beganBefore: the record's first bytes came before the last command
    // went out, so it answers no query sent since.
    void classify(const QByteArray& record, qint64 arrival, Context context, bool beganBefore);
    void settleThroughStatus(const QByteArray& record, bool beganBefore);
    void sendProbe();
    void onProbeTimer();
    // A refusal while presses are reported; a notice in any case.
    void refuse(const QString& why);
    void notice(const QString& why);
    void deliver();
    void handOn(const Delivery& d);
    // The loss is reported once what came before it has been handed on.
    void reportLossWhenDelivered();
    void postDelivery();
    // Forgets the ledger and what was not handed on: the line is gone.
    void forgetLine();

    lumoSerialLine* m_line;
    QTimer* m_probeTimer;
    // Reads taken from the line and not classed yet.
    std::deque<lumoSerialLine::Chunk> m_pending;
    // Reads before the last command, and the time it went out.
    quint64 m_writeSeq = 0;
    qint64 m_writtenAt = 0;
    QByteArray m_buffer;
    // Where the record in the buffer began: the read's seq and the context.
    quint64 m_recordSeq = 0;
    Context m_recordContext = Context::Idle;
    bool m_inExchange = false;
    bool m_stylusButtonMode = false;
    int m_queryWait = 50;
    int m_pause = 20;
    std::deque<Sent> m_sent;
    quint64 m_nextId = 1;
    Context m_context = Context::Idle;
    // The query whose reply is awaited, and that reply once it came.
    quint64 m_waiting = 0;
    char m_waitingKind = 0;
    QByteArray m_reply;
    std::deque<Delivery> m_deliveries;
    int m_droppedDeliveries = 0;
    // Bytes the line dropped in a flood, not said yet.
    qint64 m_droppedBytes = 0;
    bool m_deliveryPosted = false;
    quint64 m_turn = 0;
    bool m_delivering = false;
    bool m_refuseQuickRepeats = false;
    qint64 m_lastPressArrival = -1;
    // The line went: reported once what it read has been handed on.
    bool m_lossPending = false;
    QString m_lossReason;
};

#endif
