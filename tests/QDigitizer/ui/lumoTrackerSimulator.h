#ifndef LUMO_TRACKER_SIMULATOR_H
#define LUMO_TRACKER_SIMULATOR_H

// A stylus tracker on a pseudo-terminal: its own thread serves the master
// end, answers "S\n" and "P\n", takes the other commands and logs them.

#include <glm/glm.hpp>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

class lumoTrackerSimulator
{
public:
    enum class Mode { Answering, Silent, Late };

    lumoTrackerSimulator();
    ~lumoTrackerSimulator();

    // "/dev/pts/N"; empty when no pty could be made.
    std::string portPath() const { return m_path; }
    // Makes this port the one the program lists, with a quick tracker tick.
    void offerToTheProgram() const
    {
        setenv("LUMO_SERIAL_PORTS", m_path.c_str(), 1);
        setenv("LUMO_TRACKER_TICK_MS", "10", 1);
    }
    int slaveFd() const { return m_slave; }

    void setMode(Mode mode) { m_mode = mode; }
    void setPosition(const glm::vec3& p);
    void setStation(int station) { m_station = station; }
    // Milliseconds a "Late" device waits before its answer.
    void setLateMs(int ms) { m_lateMs = ms; }
    // Milliseconds a "Late" device waits before a status answer; -1: as
    // for the others.
    void setLateStatusMs(int ms) { m_lateStatusMs = ms; }
    // A late reply also waits until the host has written another command
    // (for a position query, the status query it sends once it gives the
    // reply up), so it never comes in time, however slow the host is.
    void setLateUntilNextCommand(bool on) { m_lateUntilNextCommand = on; }
    // Waits before the next replies, one each, in whatever mode but Silent;
    // a negative wait loses that reply, and kHold keeps it until release().
    static constexpr int kHold = -1000;
    // A "Late" device that answers each command its wait after the
    // command came, whatever it is still to answer: replies overlap, in
    // order.
    void setLateFromEachCommand(bool on) { m_lateFromEachCommand = on; }
    void delayNextReplies(const std::vector<int>& ms);
    void release() { m_held = false; }
    // The position moves by step after each reply to "P\n".
    void setPositionStep(const glm::vec3& step);
    glm::vec3 position() const;
    // Replies written so far (lost ones count as sent), and of them the
    // position replies.
    int repliesSent() const { return m_repliesSent; }
    int positionRepliesSent() const { return m_positionRepliesSent; }
    // Bytes written to the host that it has not read yet.
    int unread() const;
    // The line end of its replies and presses ("\r\n" by default).
    void setLineEnd(const std::string& end);

    // A position record of 47 bytes, as sent for a press.
    static std::string positionRecord(const glm::vec3& p, int station = 1);
    std::string statusRecord() const;

    void press(const glm::vec3& p);
    void writeRaw(const std::string& bytes);
    // Closes the device end: the host sees a hang-up.
    void hangUp();

    // Everything received, in order.
    std::string received() const;
    void clearReceived();
    // Each command received, split at its terminator.
    std::vector<std::string> commands() const;

private:
    void serve();
    void answer(const std::string& command, long long receivedAt);
    void writeDue();
    // record (ending in CR LF) with the device's line end.
    std::string withLineEnd(const std::string& record) const;

    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::atomic<Mode> m_mode{Mode::Answering};
    std::atomic<int> m_station{1};
    std::atomic<int> m_lateMs{200};
    std::atomic<int> m_lateStatusMs{-1};
    std::atomic<bool> m_lateUntilNextCommand{false};
    std::atomic<bool> m_lateFromEachCommand{false};
    // Replies due at a time (ms on the steady clock), in order.
    struct Due
    {
        long long at;
        std::string reply;
        bool status;
    };
    std::vector<Due> m_due;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_cmUnits{true};
    std::atomic<long long> m_silentUntil{0};
    std::atomic<int> m_repliesSent{0};
    std::atomic<int> m_positionRepliesSent{0};
    mutable std::mutex m_mutex;
    glm::vec3 m_position{0.0f};
    glm::vec3 m_positionStep{0.0f};
    std::vector<int> m_nextDelays;
    std::string m_received;
    std::string m_pending;
    std::string m_lineEnd = "\r\n";
    std::thread m_thread;
};

#endif
