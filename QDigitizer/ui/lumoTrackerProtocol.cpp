#include "QDigitizer/ui/lumoTrackerProtocol.h"

#include <QElapsedTimer>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// A press record: 45 bytes before its line end (47 with CR LF).
constexpr int kPressBody = 45;
constexpr int kMaxTail = 4096;
// Most position replies owed at once.
constexpr int kMaxOwed = 64;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool acceptStatus(const QByteArray& record)
{
    return lumoTracker::parseStatus(record).recognised;
}

bool acceptPosition(const QByteArray& record)
{
    glm::vec3 p;
    return lumoTracker::parsePosition(record, p);
}

// The record without its line end.
QByteArray body(const QByteArray& record)
{
    QByteArray b = record;
    while (!b.isEmpty() && (b.endsWith('\n') || b.endsWith('\r')))
        b.chop(1);
    return b;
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
    return body(record).size() >= kPressBody && record.startsWith('0');
}
} // namespace lumoTracker

lumoTrackerProtocol::lumoTrackerProtocol(QObject* parent) : QObject(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &lumoTrackerProtocol::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &lumoTrackerProtocol::onError);
}

lumoTrackerProtocol::~lumoTrackerProtocol() = default;

bool lumoTrackerProtocol::connectPort(const QString& name, const lumoTrackerLineSettings& s, QString* error)
{
    auto fail = [&](const QString& message) {
        if (m_port->isOpen())
            m_port->close();
        if (error)
            *error = message;
        return false;
    };
    if (m_port->isOpen())
        m_port->close();
    m_buffer.clear();
    forgetOwed();
    m_port->setPortName(name);
    if (!m_port->open(QIODevice::ReadWrite))
        return fail(QStringLiteral("The port %1 does not open: %2").arg(name, m_port->errorString()));
    QSerialPort::Parity parity;
    QSerialPort::StopBits stopBits;
    QSerialPort::FlowControl flow;
    if (!m_port->setBaudRate(s.baudRate))
        return fail(QStringLiteral("The port refuses the baud rate %1.").arg(s.baudRate));
    if (s.dataBits < 5 || s.dataBits > 8 || !m_port->setDataBits(QSerialPort::DataBits(s.dataBits)))
        return fail(QStringLiteral("The port refuses %1 data bits: %2").arg(s.dataBits).arg(m_port->errorString()));
    if (!lumoTracker::parityFromItem(s.parity, parity) || !m_port->setParity(parity))
        return fail(QStringLiteral("The port refuses the parity %1.").arg(s.parity));
    if (!lumoTracker::stopBitsFromItem(s.stopBits, stopBits) || !m_port->setStopBits(stopBits))
        return fail(QStringLiteral("The port refuses %1 stop bits.").arg(s.stopBits));
    if (!lumoTracker::flowFromItem(s.flow, flow) || !m_port->setFlowControl(flow))
        return fail(QStringLiteral("The port refuses the flow control %1.").arg(s.flow));
    m_port->clear();
    setAsciiFormat();
    setUnits("cm.");
    return true;
}

void lumoTrackerProtocol::closePort()
{
    if (m_port->isOpen())
        m_port->close();
    m_buffer.clear();
    forgetOwed();
}

bool lumoTrackerProtocol::isOpen() const
{
    return m_port->isOpen();
}

QString lumoTrackerProtocol::portName() const
{
    return m_port->portName();
}

void lumoTrackerProtocol::write(const QByteArray& command)
{
    if (!m_port->isOpen())
        return;
    m_port->write(command);
    m_port->waitForBytesWritten(100);
}

// Reads everything that arrives within ms into the buffer.
void lumoTrackerProtocol::pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (m_port->isOpen()) {
        m_buffer += m_port->readAll();
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            break;
        m_port->waitForReadyRead(int(left));
    }
}

bool lumoTrackerProtocol::takeRecord(QByteArray& record)
{
    // A record ends at CR, LF or CR LF. The LF of a CR LF that arrives
    // later makes an empty record, which every reader passes over.
    int end = -1;
    for (int i = 0; i < m_buffer.size(); ++i)
        if (m_buffer[i] == '\n' || m_buffer[i] == '\r') {
            end = i;
            break;
        }
    if (end < 0) {
        if (m_buffer.size() > kMaxTail)
            m_buffer.clear();
        return false;
    }
    if (m_buffer[end] == '\r' && end + 1 < m_buffer.size() && m_buffer[end + 1] == '\n')
        ++end;
    record = m_buffer.left(end + 1);
    m_buffer.remove(0, end + 1);
    const int zero = record.indexOf('\0');
    if (zero >= 0)
        record.truncate(zero);
    return true;
}

void lumoTrackerProtocol::pauseAndRead()
{
    m_inExchange = true;
    pump(m_pause);
    // The command's own answer is ignored; a late reply settles its query.
    QByteArray record;
    while (takeRecord(record))
        takeOwedReply(record);
    m_buffer.clear();
    m_inExchange = false;
}

QByteArray lumoTrackerProtocol::query(const QByteArray& command, bool (*accept)(const QByteArray&))
{
    if (!m_port->isOpen())
        return {};
    m_inExchange = true;
    // Whatever came before the command is no answer to it.
    m_buffer += m_port->readAll();
    handleUnsolicited();
    m_buffer.clear();
    write(command);
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    while (m_port->isOpen()) {
        m_buffer += m_port->readAll();
        QByteArray record;
        // Replies owed to earlier queries come first, even in this one's form.
        while (reply.isEmpty() && takeRecord(record))
            if (!takeOwedReply(record) && accept(record))
                reply = record;
        if (!reply.isEmpty())
            break;
        const qint64 left = m_queryWait - clock.elapsed();
        if (left <= 0)
            break;
        m_port->waitForReadyRead(int(left));
    }
    if (reply.isEmpty()) {
        std::fprintf(stderr, "The waiting time was exceeded.\n");
        if (accept == acceptPosition) {
            if (m_owed == 0)
                m_owedSince = nowMs();
            m_owed = std::min(m_owed + 1, kMaxOwed);
        }
    } else if (accept == acceptPosition) {
        // The tracker answers in order: position replies it still owed
        // before this one will not come.
        forgetOwed();
    }
    m_inExchange = false;
    return reply;
}

bool lumoTrackerProtocol::takeOwedReply(const QByteArray& record)
{
    if (m_owed == 0 || !acceptPosition(record))
        return false;
    if (nowMs() - m_owedSince > kOwedReplyMs) {
        forgetOwed();
        return false;
    }
    --m_owed;
    m_owedSince = nowMs();
    // It looks like a press: it is reported, not taken.
    if (m_stylusButtonMode)
        emit pressRefused(QStringLiteral("A late reply to an earlier position query: not taken as a press."));
    return true;
}

void lumoTrackerProtocol::handleUnsolicited()
{
    QByteArray record;
    while (takeRecord(record)) {
        if (body(record).isEmpty())
            continue;
        // Every reply the program asked for is that query's reply; only
        // records nothing asked for are presses, and a status record never
        // is one.
        if (takeOwedReply(record) || acceptStatus(record))
            continue;
        if (!m_stylusButtonMode)
            continue;
        if (!lumoTracker::isPressRecord(record)) {
            emit pressRefused(QStringLiteral("Incomplete record from the tracker (%1 bytes).").arg(record.size()));
            continue;
        }
        glm::vec3 p;
        QString why;
        if (lumoTracker::parsePosition(record, p, &why))
            emit buttonPressed(p);
        else
            emit pressRefused(why);
    }
}

void lumoTrackerProtocol::onReadyRead()
{
    if (m_inExchange)
        return;
    m_buffer += m_port->readAll();
    handleUnsolicited();
}

void lumoTrackerProtocol::onError(QSerialPort::SerialPortError error)
{
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && m_port->isOpen()) {
        const QString reason = m_port->errorString();
        m_port->close();
        m_buffer.clear();
        forgetOwed();
        emit deviceLost(reason);
    }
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
    write(QByteArray("\x19\n", 2));
    pauseAndRead();
    // A re-initialised tracker answers nothing asked before.
    forgetOwed();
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
    return !query("S\n", acceptStatus).isEmpty();
}

bool lumoTrackerProtocol::getTrackerState(int& station, QString& text)
{
    const lumoTrackerStatus s = lumoTracker::parseStatus(query("S\n", acceptStatus));
    station = s.station;
    text = s.text;
    return s.recognised;
}

bool lumoTrackerProtocol::getUnits(QString& units)
{
    const lumoTrackerStatus s = lumoTracker::parseStatus(query("S\n", acceptStatus));
    if (s.units.isEmpty())
        return false;
    units = s.units;
    return true;
}

bool lumoTrackerProtocol::getPosition(glm::vec3& p, QString* why)
{
    const QByteArray reply = query("P\n", acceptPosition);
    if (reply.isEmpty()) {
        if (why)
            *why = QStringLiteral("No position record from the tracker.");
        return false;
    }
    return lumoTracker::parsePosition(reply, p, why);
}

bool lumoTrackerProtocol::getPositionText(QString& text)
{
    const QByteArray reply = query("P\n", acceptPosition);
    text = QString::fromLatin1(body(reply));
    return !reply.isEmpty();
}
