#include "platform/program_launch.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramLaunch {

std::optional<pid_t> start(const QString& path) {
    const QByteArray program = QFile::encodeName(path);
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attr) != 0) return std::nullopt;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return std::nullopt;
    }
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A session of its own: a terminal closing on this process does not hang it up.
    const bool ready = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF) == 0 &&
                       posix_spawnattr_setsigmask(&attr, &none) == 0 &&
                       posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
                       posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    const bool started = ready && posix_spawn(&pid, program.constData(), &actions, &attr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (!started) return std::nullopt;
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
