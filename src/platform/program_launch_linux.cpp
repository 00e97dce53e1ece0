/*
 * Starts a child in its own session and follows it by polling, with waitpid for this process's
 * children and /proc for other processes. The id from start() goes to ended() or stop(); whichever
 * sees the end reaps the child, and the id may then be reused. killLeftOver() therefore compares
 * start ticks before it signals.
 */
#include "platform/program_launch.h"

#include "platform/session_spawn.h"

#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramLaunch {

std::optional<pid_t> start(const QString& path) {
    const QByteArray program = QFile::encodeName(path);
    SessionSpawn child;
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    if (!child.spawn(&pid, program.constData(), argv, environ)) return std::nullopt;
    return pid;
}

std::optional<int> ended(pid_t pid) {
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    if (r < 0) return -1; // not ours (any more): nothing to wait for
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

namespace {
// The fields of /proc/<pid>/stat after the command's closing parenthesis (state is the first).
QList<QByteArray> statFields(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return {};
    // The command may itself hold spaces and parentheses, so the last one counts: "7 (a) b) S 1"
    // gives "S" and "1".
    return line.mid(close + 2).split(' ');
}
} // namespace

int stop(pid_t pid, int graceMs) {
    // Negated below, a zero or negative id would not name this child's group.
    if (pid <= 0) return -1;
    if (const std::optional<int> status = ended(pid)) return *status;
    // The child leads a group of its own; a launcher's children go with it.
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    // With graceMs 50 the child is checked at about 0, 20 and 40 ms and killed at about 60.
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (const std::optional<int> status = ended(pid)) {
            ::kill(-pid, SIGKILL);
            return *status;
        }
        QThread::msleep(20);
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do
        r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::optional<quint64> startTicks(pid_t pid) {
    const QList<QByteArray> fields = statFields(pid);
    // starttime is field 22 of the whole line, the 20th after the command.
    if (fields.size() < 20 || fields[0] == "Z") return std::nullopt;
    bool ok = false;
    const quint64 ticks = fields[19].toULongLong(&ok);
    return ok ? std::optional(ticks) : std::nullopt;
}

bool isSameOrUnder(pid_t pid, pid_t ancestor) {
    // Climbs by parent id through at most eight processes, pid itself included, and stops at 1 or
    // below, so an ancestor of 1 is never found.
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        const QList<QByteArray> fields = statFields(pid);
        if (fields.size() < 2) return false;
        pid = pid_t(fields[1].toInt());
    }
    return false;
}

bool killLeftOver(pid_t pid, quint64 ticks) {
    // Without a running process there are no ticks, which compares unequal to every number, so
    // nothing is signalled.
    if (pid <= 1 || startTicks(pid) != ticks) return false;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    return true;
}

} // namespace ProgramLaunch
