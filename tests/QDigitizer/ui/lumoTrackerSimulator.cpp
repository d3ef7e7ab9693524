/*
 * Plays a serial tracker on a pseudo-terminal pair. A worker thread in serve() polls the master
 * end, logs what the host writes, cuts it into commands and passes each to answer(), which replies
 * at once, waits first, or queues the reply in m_due for writeDue() on a later turn. The mutex
 * covers the positions, delays, log and due replies shared with the caller's thread, while modes
 * and counters are atomics. It is not recursive, so writeRaw(), withLineEnd() and received() must
 * be called with it free.
 */
#include "lumoTrackerSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Steady clock, so a change of the wall time cannot shift the due times or the silent spell.
long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

lumoTrackerSimulator::lumoTrackerSimulator()
{
    char name[256] = {0};
    // On failure the path stays empty and no thread starts, hence the joinable() test in the
    // destructor. The slave end is kept open so that the master does not see a hang-up while no
    // host has the port open.
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return;
    termios t;
    tcgetattr(m_slave, &t);
    // Without raw mode the terminal would echo the replies back to the master, where serve() would
    // log them as commands, and would translate line ends.
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    m_path = name;
    m_thread = std::thread([this] { serve(); });
}

lumoTrackerSimulator::~lumoTrackerSimulator()
{
    // The thread ends before the descriptors close, since serve() polls a copy of m_master outside
    // the lock. The flag also breaks the open-ended waits in answer(); a plain delay is slept out
    // first.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        close(m_master);
    if (m_slave >= 0)
        close(m_slave);
}

void lumoTrackerSimulator::setPosition(const glm::vec3& p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_position = p;
}

glm::vec3 lumoTrackerSimulator::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

void lumoTrackerSimulator::setPositionStep(const glm::vec3& step)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_positionStep = step;
}

// Replaces any waits still queued. In Answering mode {0, -1, 50} sends one reply at once, loses
// the next and delays the third by 50 ms.
void lumoTrackerSimulator::delayNextReplies(const std::vector<int>& ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextDelays = ms;
    // Held from now on: a release may come before the reply is due.
    if (std::find(ms.begin(), ms.end(), kHold) != ms.end())
        m_held = true;
}

// With a one-digit station: 3 + 6 * 7 + 2 = 47 bytes. The widths are minimums, so 1000.0 prints as
// 8 characters and makes the record longer.
std::string lumoTrackerSimulator::positionRecord(const glm::vec3& p, int station)
{
    char line[128];
    std::snprintf(line, sizeof line, "0%d %7.3f%7.3f%7.3f%7.2f%7.2f%7.2f\r\n", station, p.x, p.y, p.z, 0.0, 0.0, 0.0);
    return line;
}

std::string lumoTrackerSimulator::statusRecord() const
{
    char line[128];
    std::snprintf(line, sizeof line, "0%dS00%c000000000Tracker ready\r\n", int(m_station), m_cmUnits ? '2' : 'C');
    return line;
}

void lumoTrackerSimulator::setLineEnd(const std::string& end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lineEnd = end;
}

// Cuts exactly two bytes: with "\n" set, a 47-byte record goes out as 46.
std::string lumoTrackerSimulator::withLineEnd(const std::string& record) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return record.substr(0, record.size() - 2) + m_lineEnd;
}

void lumoTrackerSimulator::press(const glm::vec3& p)
{
    writeRaw(withLineEnd(positionRecord(p, m_station)));
}

// The lock keeps a press and a reply from different threads apart, and hangUp() from closing the
// descriptor during a write. After a hang-up the bytes are dropped.
void lumoTrackerSimulator::writeRaw(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_master >= 0)
        (void)::write(m_master, bytes.data(), bytes.size());
}

void lumoTrackerSimulator::hangUp()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_slave >= 0) {
        close(m_slave);
        m_slave = -1;
    }
    if (m_master >= 0) {
        int fd = m_master;
        m_master = -1;
        close(fd);
    }
}

int lumoTrackerSimulator::unread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    if (m_slave < 0 || ioctl(m_slave, FIONREAD, &n) != 0)
        return 0;
    return n;
}

std::string lumoTrackerSimulator::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void lumoTrackerSimulator::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received.clear();
}

// Either terminator ends a command, so "P\r\n" gives "P\r" and "\n". An unfinished tail is
// returned last.
std::vector<std::string> lumoTrackerSimulator::commands() const
{
    const std::string all = received();
    std::vector<std::string> out;
    std::string cur;
    for (char c : all) {
        cur += c;
        if (c == '\n' || c == '\r') {
            out.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

void lumoTrackerSimulator::answer(const std::string& command, long long receivedAt)
{
    // For 300 ms after the \x19 command, commands are logged but have no effect, unit changes
    // included.
    if (nowMs() < m_silentUntil)
        return;
    std::string reply;
    if (command == "S\n")
        reply = statusRecord();
    else if (command == "P\n") {
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = positionRecord(m_position, m_station);
        // Moved after the record is made: from x = 1 with a step of 0.5, replies give 1.0, then
        // 1.5. A Silent device moves too, as its mode is tested later.
        m_position += m_positionStep;
    } else if (command == "u\n")
        m_cmUnits = true;
    else if (command == "U\n")
        m_cmUnits = false;
    else if (command == std::string("\x19\n", 2))
        m_silentUntil = nowMs() + 300;
    if (reply.empty() || m_mode == Mode::Silent)
        return;
    reply = withLineEnd(reply);
    const bool status = command == "S\n";
    int delay = 0;
    if (m_mode == Mode::Late)
        delay = status && m_lateStatusMs >= 0 ? int(m_lateStatusMs) : int(m_lateMs);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A queued wait overrides the mode's own and is used up by one reply.
        if (!m_nextDelays.empty()) {
            delay = m_nextDelays.front();
            m_nextDelays.erase(m_nextDelays.begin());
        }
    }
    // Timed from arrival: with a 60 ms wait, commands read at 0 and 20 ms are due at 60 and 80.
    // Negative waits go on below, to be held or lost.
    if (m_mode == Mode::Late && m_lateFromEachCommand && delay >= 0) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_due.push_back({receivedAt + delay, reply, status});
        return;
    }
    if (delay > 0 && m_lateUntilNextCommand) {
        while (!m_stop) {
            int fd;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                fd = m_master;
            }
            // Polls without reading, so the next command is left for serve(). The delay itself
            // still follows.
            pollfd p{fd, POLLIN, 0};
            if (fd < 0 || poll(&p, 1, 5) > 0)
                break;
        }
    }
    // kHold is negative, so it becomes 0 once released; otherwise the reply would count as lost
    // below.
    if (delay == kHold) {
        while (m_held && !m_stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        delay = 0;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (delay >= 0)
        writeRaw(reply);
    if (!status)
        ++m_positionRepliesSent;
    ++m_repliesSent;
}

// Takes the due replies out under the lock and writes them after it, as writeRaw() locks again. It
// stops at the first one not yet due, which keeps the order: with 100 queued before 90, neither
// goes at 95.
void lumoTrackerSimulator::writeDue()
{
    std::vector<Due> now;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const long long t = nowMs();
        size_t n = 0;
        while (n < m_due.size() && m_due[n].at <= t)
            now.push_back(m_due[n++]);
        m_due.erase(m_due.begin(), m_due.begin() + long(n));
    }
    for (const Due& d : now) {
        writeRaw(d.reply);
        if (!d.status)
            ++m_positionRepliesSent;
        ++m_repliesSent;
    }
}

void lumoTrackerSimulator::serve()
{
    while (!m_stop) {
        writeDue();
        int fd;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fd = m_master;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 1 ms limit brings the loop back to writeDue() even when the host is quiet.
        if (poll(&p, 1, 1) <= 0 || !(p.revents & POLLIN))
            continue;
        const long long receivedAt = nowMs();
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        std::vector<std::string> done;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buf, size_t(n));
            for (ssize_t i = 0; i < n; ++i) {
                // Kept between reads: "P" in one and "\n" in the next still make "P\n".
                m_pending += buf[i];
                if (buf[i] == '\n' || buf[i] == '\r') {
                    done.push_back(m_pending);
                    m_pending.clear();
                }
            }
        }
        for (const std::string& c : done)
            answer(c, receivedAt);
    }
}
