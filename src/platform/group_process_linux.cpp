#include "platform/group_process.h"

#include "platform/session_spawn.h"

#include <QMultiHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace GroupProcess {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto waitInterval = std::chrono::milliseconds(30);
constexpr auto drainTime = std::chrono::milliseconds(200);

// The runs in progress, by child id. A child stays here until it has been reaped, so its id (and
// group id) cannot be taken by another process while the quit may still signal it.
// Every group ever started is remembered by its owner until it is found empty: the shell that led it
// may be gone while its background jobs still run in it. A group id is not handed out again while
// the group has members, so signalling one that was just found alive reaches only its own jobs.
struct Running {
    QMutex lock; // guards everything below
    QSet<pid_t> children;
    QMultiHash<quintptr, pid_t> groups;
    bool closed = false;
};
Running& running() {
    static auto* r = new Running; // never destroyed: runs may still end while the process exits
    return *r;
}

// Keeps the first `head` bytes and the last `tail` bytes of everything appended.
class BoundedOutput {
public:
    BoundedOutput(qsizetype head, qsizetype tail)
        : headLimit_(std::max<qsizetype>(0, head)), tailLimit_(std::max<qsizetype>(0, tail)) {}
    void append(const char* data, qsizetype n) {
        const qsizetype toHead = std::min(n, headLimit_ - head_.size());
        if (toHead > 0) head_.append(data, toHead);
        data += toHead;
        n -= toHead;
        if (n <= 0) return;
        if (n >= tailLimit_) {
            dropped_ += tail_.size() + (n - tailLimit_);
            tail_ = QByteArray(data + (n - tailLimit_), tailLimit_);
            return;
        }
        tail_.append(data, n);
        const qsizetype excess = tail_.size() - tailLimit_;
        if (excess > 0) {
            tail_.remove(0, excess);
            dropped_ += excess;
        }
    }
    void into(Outcome& out) {
        out.head = head_;
        out.tail = tail_;
        out.droppedBytes = dropped_;
    }

private:
    qsizetype headLimit_, tailLimit_;
    QByteArray head_, tail_;
    qint64 dropped_ = 0;
};

// Reads what is there now; false once the write ends are all closed (or on an error).
bool readAvailable(int fd, BoundedOutput& out, std::vector<char>& buffer) {
    for (int rounds = 0; rounds < 64; ++rounds) { // then back to the child check
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            out.append(buffer.data(), n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false; // end of output, or an error that will not go away
    }
    return true;
}

// Reaps the child when it has ended; true then. Under the lock, so the quit never signals an id
// that has been given back.
bool reapIfEnded(pid_t pid) {
    Running& r = running();
    QMutexLocker guard(&r.lock);
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return false;
    r.children.remove(pid);
    return true; // ended, or no longer ours to wait for
}

bool hasMembers(pid_t group) {
    return ::killpg(group, 0) == 0 || errno == EPERM;
}

// Caller holds the lock. The groups still alive; the empty ones are forgotten.
QList<pid_t> takeLiveGroups(Running& r, std::optional<quintptr> owner) {
    QList<pid_t> live;
    for (auto it = r.groups.begin(); it != r.groups.end();) {
        if (owner && it.key() != *owner) {
            ++it;
            continue;
        }
        if (hasMembers(it.value())) live.append(it.value());
        it = r.groups.erase(it);
    }
    return live;
}

void hangUpNow(const QList<pid_t>& groups) {
    for (pid_t g : groups) {
        ::killpg(g, SIGHUP);
        ::killpg(g, SIGCONT); // a stopped job would not see the hang-up
    }
}

// What outlived the hang-up is killed. Under the lock, like every other signal to a group.
void killSurvivors(const QList<pid_t>& groups) {
    Running& r = running();
    QMutexLocker guard(&r.lock);
    for (pid_t g : groups)
        if (hasMembers(g)) ::killpg(g, SIGKILL);
}

void killGroupAndReap(pid_t pid) {
    Running& r = running();
    QMutexLocker guard(&r.lock);
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.children.remove(pid);
}

} // namespace

std::optional<pid_t> spawn(const Request& request, int outFd) {
    SessionSpawn child;
    const bool ok = child.ready() &&
                    posix_spawn_file_actions_addopen(&child.actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                    posix_spawn_file_actions_adddup2(&child.actions, outFd, 1) == 0 &&
                    posix_spawn_file_actions_adddup2(&child.actions, outFd, 2) == 0;

    std::vector<char*> argv, envp;
    for (const QByteArray& a : request.arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    for (const QByteArray& e : request.environment)
        envp.push_back(const_cast<char*>(e.constData()));
    envp.push_back(nullptr);

    std::optional<pid_t> result;
    if (ok) {
        Running& r = running();
        QMutexLocker guard(&r.lock);
        pid_t pid = 0;
        if (!r.closed && child.spawn(&pid, request.program.constData(), argv.data(), envp.data())) {
            r.children.insert(pid);
            r.groups.insert(request.owner, pid);
            result = pid;
        }
    }
    return result;
}

Outcome run(const Request& request) {
    Outcome out;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return out;
    // Only our end reads without blocking; the child's end stays an ordinary blocking pipe.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    const std::optional<pid_t> pid = spawn(request, fds[1]);
    ::close(fds[1]);
    if (!pid) {
        ::close(fds[0]);
        return out;
    }
    out.started = true;

    BoundedOutput output(request.headBytes, request.tailBytes);
    std::vector<char> buffer(64 * 1024);
    bool open = true;
    const double limit = std::max(0.0, request.limitSeconds);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    auto nextCheck = Clock::now();
    bool ended = false;
    while (true) {
        const auto now = Clock::now();
        if (now >= nextCheck) {
            if (reapIfEnded(*pid)) {
                ended = true;
                break;
            }
            nextCheck = now + waitInterval;
        }
        if (now >= deadline) break;
        const auto wake = std::min(nextCheck, deadline);
        const int ms = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1));
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, ms);
            if (ready > 0) open = readAvailable(fds[0], output, buffer);
        } else {
            ::usleep(useconds_t(ms) * 1000);
        }
    }
    if (!ended) {
        out.timedOut = true;
        killGroupAndReap(*pid);
    }
    // What the command wrote just before it ended; never more than a short while, since a process
    // that left the group may hold the pipe open for ever.
    const auto drainUntil = Clock::now() + drainTime;
    while (open) {
        const auto now = Clock::now();
        if (now >= drainUntil) break;
        pollfd p{fds[0], POLLIN, 0};
        const int ms =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(drainUntil - now).count() + 1);
        if (::poll(&p, 1, ms) > 0) open = readAvailable(fds[0], output, buffer);
    }
    ::close(fds[0]);
    output.into(out);
    return out;
}

void hangUp(quintptr owner) {
    Running& r = running();
    QList<pid_t> groups;
    {
        QMutexLocker guard(&r.lock);
        groups = takeLiveGroups(r, owner);
        if (groups.isEmpty()) return;
        hangUpNow(groups);
        // Still remembered, for a quit that comes before the grace is over.
        for (pid_t g : std::as_const(groups))
            r.groups.insert(0, g);
    }
    std::thread([groups] {
        std::this_thread::sleep_for(std::chrono::milliseconds(hangUpGraceMs));
        killSurvivors(groups);
    }).detach();
}

void killAllRunning() {
    Running& r = running();
    QList<pid_t> groups;
    {
        QMutexLocker guard(&r.lock);
        r.closed = true;
        groups = takeLiveGroups(r, std::nullopt);
        for (pid_t pid : std::as_const(r.children))
            if (!groups.contains(pid)) groups.append(pid);
        hangUpNow(groups);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(hangUpGraceMs);
    const auto anyLeft = [&] {
        QMutexLocker guard(&r.lock);
        return std::any_of(groups.cbegin(), groups.cend(), [](pid_t g) { return hasMembers(g); });
    };
    while (Clock::now() < deadline && anyLeft())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    killSurvivors(groups);
    QMutexLocker guard(&r.lock);
    for (pid_t pid : std::as_const(r.children))
        ::kill(pid, SIGKILL);
}

} // namespace GroupProcess
