#include "QDigitizer/ui/lumoTrackerProtocol.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// A press record: 45 bytes before its line end (47 with CR LF).
constexpr int kPressBody = 45;
constexpr int kMaxTail = 4096;
// Most queries kept on the ledger; past it the oldest status query goes.
constexpr size_t kMaxSent = 4096;
// Status queries kept after the last position query: any of them settles
// the same position queries.
constexpr int kMaxTrailingProbes = 4;
// Most presses and refusals waiting to be handed on.
constexpr size_t kMaxDeliveries = 4096;
// Characters of a discarded record shown in its message.
constexpr int kShownRecord = 60;

bool acceptStatus(const QByteArray& record)
{
    return lumoTracker::parseStatus(record).recognised;
}

// The record without its line end.
QByteArray body(const QByteArray& record)
{
    QByteArray b = record;
    while (!b.isEmpty() && (b.endsWith('\n') || b.endsWith('\r')))
        b.chop(1);
    return b;
}

// A position reply the program can use: the press record's form.
bool acceptPosition(const QByteArray& record)
{
    glm::vec3 p;
    return lumoTracker::isPressRecord(record) && lumoTracker::parsePosition(record, p);
}

// The record as a message shows it: printable, and not too long.
QString shown(const QByteArray& b)
{
    QString out;
    for (char c : b.left(kShownRecord))
        out += (c >= 32 && c < 127) ? QChar(c) : QChar('?');
    if (b.size() > kShownRecord)
        out += "...";
    return out;
}
} // namespace

namespace lumoTracker
{
QList<int> baudRates()
{
    return {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
}

QList<int> dataBits()
{
    return {5, 6, 7, 8};
}

QStringList parityItems()
{
    return {"NONE", "ODD", "EVEN", "MARK", "SPACE"};
}

QStringList stopBitItems()
{
    return {"1", "1.5", "2"};
}

QStringList flowItems()
{
    return {"OFF", "HARDWARE", "XONXOFF"};
}

bool parityFromItem(const QString& item, QSerialPort::Parity& out)
{
    static const QList<QPair<QString, QSerialPort::Parity>> table = {
        {"NONE", QSerialPort::NoParity},   {"ODD", QSerialPort::OddParity},    {"EVEN", QSerialPort::EvenParity},
        {"MARK", QSerialPort::MarkParity}, {"SPACE", QSerialPort::SpaceParity}};
    for (const auto& e : table)
        if (e.first == item) {
            out = e.second;
            return true;
        }
    return false;
}

bool stopBitsFromItem(const QString& item, QSerialPort::StopBits& out)
{
    static const QList<QPair<QString, QSerialPort::StopBits>> table = {
        {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}};
    for (const auto& e : table)
        if (e.first == item) {
            out = e.second;
            return true;
        }
    return false;
}

bool flowFromItem(const QString& item, QSerialPort::FlowControl& out)
{
    static const QList<QPair<QString, QSerialPort::FlowControl>> table = {
        {"OFF", QSerialPort::NoFlowControl},
        {"HARDWARE", QSerialPort::HardwareControl},
        {"XONXOFF", QSerialPort::SoftwareControl}};
    for (const auto& e : table)
        if (e.first == item) {
            out = e.second;
            return true;
        }
    return false;
}

QString unitsFromCharacter(char c)
{
    switch (c) {
    case '0': case '1': case '4': case '5': case '8': case '9': case 'C': case 'D':
        return QStringLiteral("in.");
    default:
        return QStringLiteral("cm.");
    }
}

lumoTrackerStatus parseStatus(const QByteArray& record)
{
    lumoTrackerStatus s;
    const QByteArray b = body(record);
    if (b.size() < 3 || b[2] != 'S' || b[1] < '0' || b[1] > '9')
        return s;
    s.recognised = true;
    s.station = b[1] - '0';
    s.text = b.size() > 15 ? QString::fromLatin1(b.mid(15)) : QString();
    if (b.size() > 5)
        s.units = unitsFromCharacter(b[5]);
    return s;
}

bool parsePosition(const QByteArray& record, glm::vec3& p, QString* why)
{
    const QByteArray b = body(record);
    if (b.size() < 24) {
        if (why)
            *why = QStringLiteral("Position record too short (%1 bytes).").arg(b.size());
        return false;
    }
    glm::vec3 v;
    for (int i = 0; i < 3; ++i) {
        const QByteArray field = b.mid(3 + 7 * i, 7).trimmed();
        bool ok = false;
        const float f = field.toFloat(&ok);
        if (field.isEmpty() || !ok || !std::isfinite(f)) {
            if (why)
                *why = QStringLiteral("Position field %1 is not a number: \"%2\".")
                           .arg(i + 1)
                           .arg(QString::fromLatin1(field));
            return false;
        }
        v[i] = f;
    }
    p = v;
    return true;
}

bool isPressRecord(const QByteArray& record)
{
    return pressRecordProblem(record).isEmpty();
}

QString pressRecordProblem(const QByteArray& record)
{
    const QByteArray b = body(record);
    // A part record joined to a whole one shifts every field: only the
    // length of one record is one.
    if (b.size() != kPressBody)
        return QStringLiteral("Discarded %1 bytes from the tracker, not a press record of %2: \"%3\".")
            .arg(b.size())
            .arg(kPressBody)
            .arg(shown(b));
    if (!b.startsWith('0'))
        return QStringLiteral("Discarded a record from the tracker that does not start with \"0\": \"%1\".")
            .arg(shown(b));
    return QString();
}
} // namespace lumoTracker

lumoTrackerProtocol::lumoTrackerProtocol(QObject* parent)
    : QObject(parent), m_line(new lumoSerialLine(this)), m_probeTimer(new QTimer(this))
{
    m_probeTimer->setSingleShot(true);
    connect(m_probeTimer, &QTimer::timeout, this, &lumoTrackerProtocol::onProbeTimer);
    connect(m_line, &lumoSerialLine::arrived, this, &lumoTrackerProtocol::onArrived);
    connect(m_line, &lumoSerialLine::lost, this, &lumoTrackerProtocol::onLost);
}

lumoTrackerProtocol::~lumoTrackerProtocol() = default;

bool lumoTrackerProtocol::connectPort(const QString& name, const lumoTrackerLineSettings& s, QString* error)
{
    m_line->close();
    forgetLine();
    // A new connection reports no presses until it is told to.
    m_stylusButtonMode = false;
    const auto setup = [&s](QSerialPort& port) -> QString {
        QSerialPort::Parity parity;
        QSerialPort::StopBits stopBits;
        QSerialPort::FlowControl flow;
        if (!port.setBaudRate(s.baudRate))
            return QStringLiteral("The port refuses the baud rate %1.").arg(s.baudRate);
        if (s.dataBits < 5 || s.dataBits > 8 || !port.setDataBits(QSerialPort::DataBits(s.dataBits)))
            return QStringLiteral("The port refuses %1 data bits: %2").arg(s.dataBits).arg(port.errorString());
        if (!lumoTracker::parityFromItem(s.parity, parity) || !port.setParity(parity))
            return QStringLiteral("The port refuses the parity %1.").arg(s.parity);
        if (!lumoTracker::stopBitsFromItem(s.stopBits, stopBits) || !port.setStopBits(stopBits))
            return QStringLiteral("The port refuses %1 stop bits.").arg(s.stopBits);
        if (!lumoTracker::flowFromItem(s.flow, flow) || !port.setFlowControl(flow))
            return QStringLiteral("The port refuses the flow control %1.").arg(s.flow);
        return QString();
    };
    if (!m_line->open(name, setup, error))
        return false;
    setAsciiFormat();
    setUnits("cm.");
    return true;
}

void lumoTrackerProtocol::closePort()
{
    m_line->close();
    forgetLine();
}

void lumoTrackerProtocol::forgetLine()
{
    m_buffer.clear();
    m_pending.clear();
    m_sent.clear();
    m_probeTimer->stop();
    m_deliveries.clear();
    m_droppedDeliveries = 0;
    m_droppedBytes = 0;
    m_lossPending = false;
}

bool lumoTrackerProtocol::isOpen() const
{
    return m_line->isOpen();
}

QString lumoTrackerProtocol::portName() const
{
    return m_line->portName();
}

int lumoTrackerProtocol::owedReplies() const
{
    return int(std::count_if(m_sent.begin(), m_sent.end(),
                             [this](const Sent& e) { return e.kind == 'P' && e.id != m_waiting; }));
}

void lumoTrackerProtocol::write(const QByteArray& command)
{
    if (!m_line->isOpen())
        return;
    m_writeSeq = m_line->write(command);
    m_writtenAt = m_line->now();
}

void lumoTrackerProtocol::markRecordStart(quint64 seq)
{
    m_recordSeq = seq;
    m_recordContext = m_context;
}

void lumoTrackerProtocol::process(const lumoSerialLine::Chunk& chunk)
{
    if (chunk.droppedBefore > 0) {
        // The record in hand lost its continuation. Said at the next turn,
        // however many records wait.
        m_buffer.clear();
        m_droppedBytes += chunk.droppedBefore;
    }
    if (m_buffer.isEmpty())
        markRecordStart(chunk.seq);
    m_buffer += chunk.bytes;
    // Every record completed by this read arrived with it, whenever it is
    // classed. One that began before the last command went out is classed
    // as it would have been then: it is no answer to that command; so is
    // one that began while a command was answered.
    int from = 0;
    QByteArray record;
    while (takeRecord(from, record)) {
        const bool beganBefore = m_recordSeq < m_writeSeq;
        const bool asBegun = beganBefore || m_recordContext == Context::Command;
        classify(record, chunk.arrival, asBegun ? m_recordContext : m_context, beganBefore);
        // The rest of the read begins the next record.
        markRecordStart(chunk.seq);
    }
    m_buffer.remove(0, from);
    if (m_buffer.size() > kMaxTail) {
        notice(QStringLiteral("Discarded %1 bytes from the tracker without a line end.").arg(m_buffer.size()));
        m_buffer.clear();
    }
}

template <class Pred>
void lumoTrackerProtocol::processWhile(Pred pred)
{
    while (!m_pending.empty() && pred(m_pending.front())) {
        const lumoSerialLine::Chunk chunk = std::move(m_pending.front());
        m_pending.pop_front();
        process(chunk);
    }
}

void lumoTrackerProtocol::receive()
{
    m_line->take(m_pending);
    processWhile([](const lumoSerialLine::Chunk&) { return true; });
}

void lumoTrackerProtocol::receiveBeforeWrite()
{
    m_line->take(m_pending);
    const quint64 before = m_writeSeq;
    processWhile([before](const lumoSerialLine::Chunk& c) { return c.seq < before; });
}

bool lumoTrackerProtocol::takeRecord(int& from, QByteArray& record)
{
    // A record ends at CR, LF or CR LF. The LF of a CR LF that arrives
    // later makes an empty record, which every reader passes over.
    int end = -1;
    for (int i = from; i < m_buffer.size(); ++i)
        if (m_buffer[i] == '\n' || m_buffer[i] == '\r') {
            end = i;
            break;
        }
    if (end < 0)
        return false;
    if (m_buffer[end] == '\r' && end + 1 < m_buffer.size() && m_buffer[end + 1] == '\n')
        ++end;
    record = m_buffer.mid(from, end + 1 - from);
    from = end + 1;
    const int zero = record.indexOf('\0');
    if (zero >= 0)
        record.truncate(zero);
    return true;
}

void lumoTrackerProtocol::classify(const QByteArray& record, qint64 arrival, Context context, bool beganBefore)
{
    if (body(record).isEmpty())
        return;
    if (acceptStatus(record)) {
        settleThroughStatus(record, beganBefore);
        return;
    }
    // Any other record may be a position reply: while a position query is
    // owed, it is that reply, however late, and never a press.
    const auto owed = std::find_if(m_sent.begin(), m_sent.end(), [](const Sent& e) { return e.kind == 'P'; });
    if (owed != m_sent.end()) {
        if (owed->id == m_waiting && !beganBefore && acceptPosition(record)) {
            m_reply = record;
            m_sent.erase(owed);
            m_waiting = 0;
            return;
        }
        if (owed->id != m_waiting) {
            refuse(QStringLiteral("A late reply to an earlier position query: not taken as a press."));
            return;
        }
    }
    if (!m_stylusButtonMode)
        return;
    if (m_deliveries.size() >= kMaxDeliveries) {
        // A flood: counted without the cost of its message.
        ++m_droppedDeliveries;
        return;
    }
    const QString problem = lumoTracker::pressRecordProblem(record);
    if (!problem.isEmpty()) {
        refuse(problem);
        return;
    }
    if (context == Context::Command) {
        // The answer of a command whose reply is not read.
        refuse(QStringLiteral("A record that came while the tracker answered a command: not taken as a press."));
        return;
    }
    glm::vec3 p;
    QString why;
    if (!lumoTracker::parsePosition(record, p, &why)) {
        refuse(why);
        return;
    }
    const qint64 gap = m_lastPressArrival < 0 ? -1 : arrival - m_lastPressArrival;
    m_lastPressArrival = arrival;
    if (m_deliveries.size() >= kMaxDeliveries) {
        ++m_droppedDeliveries;
        return;
    }
    m_deliveries.push_back({true, p, QString(), gap, arrival, 0});
}

void lumoTrackerProtocol::settleThroughStatus(const QByteArray& record, bool beganBefore)
{
    // The query's own answer: the first status record in its wait.
    if (m_waitingKind == 'S' && m_waiting != 0 && !beganBefore) {
        m_reply = record;
        m_waiting = 0;
    }
    // The ledger: the oldest status query is answered, or lost with every
    // earlier one; either way the position queries before it will get
    // nothing more. Taking the oldest never settles a query too early.
    const auto s = std::find_if(m_sent.begin(), m_sent.end(), [](const Sent& e) { return e.kind == 'S'; });
    if (s == m_sent.end())
        return;
    m_sent.erase(m_sent.begin(), s + 1);
    if (owedReplies() == 0)
        m_probeTimer->stop();
    else
        // Position queries after it still owe: ask again now rather than
        // at the next probe time.
        m_probeTimer->start(0);
}

void lumoTrackerProtocol::refuse(const QString& why)
{
    if (m_stylusButtonMode)
        notice(why);
}

void lumoTrackerProtocol::notice(const QString& why)
{
    if (m_deliveries.size() >= kMaxDeliveries) {
        ++m_droppedDeliveries;
        return;
    }
    m_deliveries.push_back({false, glm::vec3(0.0f), why, -1, m_line->now(), 0});
}

void lumoTrackerProtocol::sendProbe()
{
    if (!m_line->isOpen())
        return;
    // Status queries after the last position query are alike: keep a few.
    int trailing = 0;
    for (auto it = m_sent.rbegin(); it != m_sent.rend() && it->kind == 'S'; ++it)
        ++trailing;
    if (trailing >= kMaxTrailingProbes)
        m_sent.erase(m_sent.end() - trailing);
    if (m_sent.size() >= kMaxSent) {
        const auto s = std::find_if(m_sent.begin(), m_sent.end(), [](const Sent& e) { return e.kind == 'S'; });
        if (s != m_sent.end())
            m_sent.erase(s);
    }
    write("S\n");
    m_sent.push_back({'S', m_nextId++});
    m_probeTimer->start(kProbeMs);
}

void lumoTrackerProtocol::onProbeTimer()
{
    if (m_inExchange || !m_line->isOpen() || owedReplies() == 0)
        return;
    // Whatever came meanwhile counts first.
    receive();
    if (owedReplies() > 0)
        sendProbe();
    postDelivery();
}

template <class Done>
void lumoTrackerProtocol::readUntil(qint64 end, Done done)
{
    for (;;) {
        qint64 at = 0;
        m_line->take(m_pending, &at);
        processWhile([&](const lumoSerialLine::Chunk& c) { return !done() && c.arrival <= end; });
        // Whatever is left came after the end; nothing later can come before it.
        if (done() || !m_pending.empty() || at >= end || !m_line->isOpen())
            break;
        m_line->waitForRead(int(end - at));
    }
}

void lumoTrackerProtocol::pauseAndRead()
{
    if (!m_line->isOpen())
        return;
    m_inExchange = true;
    // What came before the command is no answer to it.
    receiveBeforeWrite();
    m_context = Context::Command;
    readUntil(m_writtenAt + m_pause, [] { return false; });
    m_context = Context::Idle;
    // What came after the pause is read as any other record.
    receive();
    m_inExchange = false;
    postDelivery();
}

QByteArray lumoTrackerProtocol::query(const QByteArray& command, char kind)
{
    if (!m_line->isOpen())
        return {};
    m_inExchange = true;
    receive();
    write(command);
    // Whatever came before the command is no answer to it.
    receiveBeforeWrite();
    if (m_sent.size() >= kMaxSent) {
        const auto s = std::find_if(m_sent.begin(), m_sent.end(), [](const Sent& e) { return e.kind == 'S'; });
        if (s != m_sent.end())
            m_sent.erase(s);
    }
    const quint64 id = m_nextId++;
    m_sent.push_back({kind, id});
    m_waiting = id;
    m_waitingKind = kind;
    m_reply.clear();
    m_context = Context::Query;
    // The wait ends at its time on the line's clock, however late this
    // thread looks: a reply counts when it came in time.
    readUntil(m_writtenAt + m_queryWait, [this] { return m_waiting == 0; });
    const bool answered = m_waiting == 0;
    m_waiting = 0;
    m_waitingKind = 0;
    m_context = Context::Idle;
    if (!answered) {
        std::fprintf(stderr, "The waiting time was exceeded.\n");
        m_reply.clear();
        // The reply is owed: a status query behind it tells when it will
        // not come.
        if (kind == 'P')
            sendProbe();
    }
    const QByteArray reply = m_reply;
    // What came after the wait is read as any other record.
    receive();
    m_inExchange = false;
    postDelivery();
    return reply;
}

void lumoTrackerProtocol::postDelivery()
{
    if (m_deliveries.empty() && m_droppedDeliveries == 0 && m_droppedBytes == 0 && !m_lossPending)
        return;
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
}

void lumoTrackerProtocol::handOn(const Delivery& d)
{
    if (!d.press)
        emit pressRefused(d.why);
    else if (m_refuseQuickRepeats && d.gapMs >= 0 && d.gapMs < kRepeatMs)
        emit pressRefused(
            QStringLiteral("A press %1 ms after the one before: not taken. Press once for each point.").arg(d.gapMs));
    else
        emit buttonPressed(d.point);
}

void lumoTrackerProtocol::deliver()
{
    m_deliveryPosted = false;
    // A handler's own event loop: the outer delivery goes on afterwards.
    if (m_delivering)
        return;
    // What was read since the last turn waits for the next: input that came
    // before it and is queued behind it goes first.
    ++m_turn;
    for (auto it = m_deliveries.rbegin(); it != m_deliveries.rend() && it->seen == 0; ++it)
        it->seen = m_turn;
    m_delivering = true;
    if (m_droppedBytes > 0) {
        const qint64 n = m_droppedBytes;
        m_droppedBytes = 0;
        emit pressRefused(
            QStringLiteral("%1 bytes from the tracker were dropped: they came faster than the program could read them.")
                .arg(n));
    }
    if (m_droppedDeliveries > 0) {
        const int n = m_droppedDeliveries;
        m_droppedDeliveries = 0;
        emit pressRefused(QStringLiteral("%1 records from the tracker were discarded: too many were waiting.").arg(n));
    }
    QElapsedTimer turn;
    turn.start();
    for (int n = 0; n < kPressBatch && !m_deliveries.empty() && m_deliveries.front().seen < m_turn &&
                    (n == 0 || turn.elapsed() < kBatchMs);
         ++n) {
        const Delivery d = m_deliveries.front();
        m_deliveries.pop_front();
        handOn(d);
    }
    m_delivering = false;
    reportLossWhenDelivered();
    // The rest waits for the next turn: input and repaints come first.
    postDelivery();
}

void lumoTrackerProtocol::handOnArrivedBefore(qint64 monotonicMs)
{
    if (m_delivering || m_inExchange)
        return;
    const qint64 before = m_line->fromMonotonic(monotonicMs);
    // A press the line has read may not be classed yet.
    receive();
    if (m_deliveries.empty() || m_deliveries.front().arrival >= before)
        return;
    m_delivering = true;
    while (!m_deliveries.empty() && m_deliveries.front().arrival < before) {
        const Delivery d = m_deliveries.front();
        m_deliveries.pop_front();
        handOn(d);
    }
    m_delivering = false;
    reportLossWhenDelivered();
}

void lumoTrackerProtocol::reportLossWhenDelivered()
{
    if (!m_lossPending || !m_deliveries.empty() || m_droppedDeliveries > 0 || m_droppedBytes > 0)
        return;
    m_lossPending = false;
    emit deviceLost(m_lossReason);
}

void lumoTrackerProtocol::onArrived()
{
    if (m_inExchange)
        return;
    receive();
    if (!m_deliveryPosted)
        deliver();
}

void lumoTrackerProtocol::onLost(const QString& reason)
{
    // What the line read before it went came from the tracker: it is
    // handed on, then the loss is reported.
    receive();
    m_buffer.clear();
    m_pending.clear();
    m_sent.clear();
    m_probeTimer->stop();
    m_lossPending = true;
    m_lossReason = reason;
    if (!m_deliveryPosted)
        deliver();
}

void lumoTrackerProtocol::setAsciiFormat()
{
    write("F\n");
    pauseAndRead();
}

void lumoTrackerProtocol::setUnits(const QString& units)
{
    write(units == QLatin1String("cm.") ? "u\n" : "U\n");
    pauseAndRead();
}

void lumoTrackerProtocol::reinitialize()
{
    // Replies still owed stay owed: the status queries of the reset cycle
    // settle them.
    write(QByteArray("\x19\n", 2));
    pauseAndRead();
}

void lumoTrackerProtocol::setStylusButtonMode(bool on)
{
    m_stylusButtonMode = on;
    write(on ? "e1,1\r" : "e1,0\r");
    pauseAndRead();
}

void lumoTrackerProtocol::sendWake()
{
    write("W\n");
    pauseAndRead();
}

bool lumoTrackerProtocol::isTrackerReady()
{
    return !query("S\n", 'S').isEmpty();
}

bool lumoTrackerProtocol::getTrackerState(int& station, QString& text)
{
    const lumoTrackerStatus s = lumoTracker::parseStatus(query("S\n", 'S'));
    station = s.station;
    text = s.text;
    return s.recognised;
}

bool lumoTrackerProtocol::getUnits(QString& units)
{
    const lumoTrackerStatus s = lumoTracker::parseStatus(query("S\n", 'S'));
    if (s.units.isEmpty())
        return false;
    units = s.units;
    return true;
}

bool lumoTrackerProtocol::getPosition(glm::vec3& p, QString* why)
{
    const QByteArray reply = query("P\n", 'P');
    if (reply.isEmpty()) {
        if (why)
            *why = owedReplies() > 1 ? QStringLiteral("No position record from the tracker; it still owes the reply "
                                                      "to an earlier query.")
                                     : QStringLiteral("No position record from the tracker.");
        return false;
    }
    return lumoTracker::parsePosition(reply, p, why);
}

bool lumoTrackerProtocol::getPositionText(QString& text)
{
    const QByteArray reply = query("P\n", 'P');
    text = QString::fromLatin1(body(reply));
    return !reply.isEmpty();
}
