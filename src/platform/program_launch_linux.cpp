#include "platform/program_launch.h"

#include "platform/session_spawn.h"

#include <QFile>
#include <cerrno>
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

} // namespace ProgramLaunch
