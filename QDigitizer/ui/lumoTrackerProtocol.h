#ifndef LUMO_TRACKER_PROTOCOL_H
#define LUMO_TRACKER_PROTOCOL_H

// The stylus tracker's ASCII protocol on a serial line, without widgets.
// One receive buffer frames records at their line end; each command drops
// stale input first and takes only a reply of the expected form. A position
// query whose reply does not come within its wait is owed that reply: the
// next position records go to the owed queries, oldest first, however late
// and however many are owed, before any later query or press. Presses are
// the complete position records that nothing asked for; a status record is
// never one.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <glm/glm.hpp>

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
// A record the tracker sends by itself for a button press: at least 45
// bytes before its line end (47 with CR LF), starting with "0".
bool isPressRecord(const QByteArray& record);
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
    QSerialPort* port() const { return m_port; }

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

    // Position replies still owed by the tracker for queries that timed out.
    int owedReplies() const { return m_owed; }
    // Owed replies are given up once the tracker has sent none of them for
    // this long (it answers in order, so it has dropped them), and when it
    // is re-initialised or the port closes.
    static constexpr int kOwedReplyMs = 1000;

signals:
    // A button press of the stylus in the tracker's units.
    void buttonPressed(glm::vec3 point);
    // A press record that could not be used.
    void pressRefused(QString why);
    // The port went away while open (hang-up, unplugged adapter).
    void deviceLost(QString reason);

private slots:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

private:
    void write(const QByteArray& command);
    void pauseAndRead();
    // Writes command and waits up to the query time for a record that
    // accept() takes; records before it are dropped. Empty when none.
    QByteArray query(const QByteArray& command, bool (*accept)(const QByteArray&));
    void pump(int ms);
    bool takeRecord(QByteArray& record);
    void handleUnsolicited();
    // True when record is the reply of an owed query, which it then settles.
    bool takeOwedReply(const QByteArray& record);
    void forgetOwed() { m_owed = 0; }

    QSerialPort* m_port;
    QByteArray m_buffer;
    bool m_inExchange = false;
    bool m_stylusButtonMode = false;
    int m_queryWait = 50;
    int m_pause = 20;
    // Position replies owed, and when the tracker last settled one (or the
    // first became owed).
    int m_owed = 0;
    qint64 m_owedSince = 0;
};

#endif
