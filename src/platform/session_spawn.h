#pragma once

#include <csignal>
#include <spawn.h>
#include <sys/types.h>

// A child in a session of its own (its own group, no controlling terminal, so a terminal closing on
// this process does not hang it up), with every signal at its default and none blocked: signals the
// application ignores (GLib ignores SIGPIPE) or blocks must not reach the child that way. Only the
// descriptors the caller arranges in `actions` stay open in it.
class SessionSpawn {
public:
    SessionSpawn() {
        if (posix_spawnattr_init(&attr) != 0) return;
        if (posix_spawn_file_actions_init(&actions) != 0) {
            posix_spawnattr_destroy(&attr);
            return;
        }
        inited_ = true;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ready_ = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                     POSIX_SPAWN_SETSIGDEF) == 0 &&
                 posix_spawnattr_setsigmask(&attr, &none) == 0 &&
                 posix_spawnattr_setsigdefault(&attr, &all) == 0;
    }
    ~SessionSpawn() {
        if (!inited_) return;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SessionSpawn(const SessionSpawn&) = delete;
    SessionSpawn& operator=(const SessionSpawn&) = delete;

    bool ready() const { return inited_ && ready_; }

    // Closes every other descriptor last, after the caller's own, then starts the child.
    bool spawn(pid_t* pid, const char* program, char* const argv[], char* const envp[]) {
        return ready() && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
               posix_spawn(pid, program, &actions, &attr, argv, envp) == 0;
    }

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;

private:
    bool inited_ = false;
    bool ready_ = false;
};
