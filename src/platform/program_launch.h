#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <sys/types.h>

// Starting another program that outlives this process (the new version after an update), while
// this process can still see whether it failed at once. The Linux backend is
// program_launch_linux.cpp.
namespace ProgramLaunch {

// Starts `path` without arguments in a session of its own, with this process's environment and
// standard streams, every signal at its default and none blocked, holding no descriptor but 0 to 2.
// It stays this process's child until this process ends. Its id, or nothing when it cannot start.
std::optional<pid_t> start(const QString& path);

// Whether the child has ended, without waiting: its exit status (128 + the signal's number when a
// signal ended it), or nothing while it runs. Once reported, the child is gone.
std::optional<int> ended(pid_t pid);

// Ends a child started by start() and everything in its session's group: asked to end (SIGTERM),
// then, after `graceMs` without an end, killed. The child is reaped; its exit status as ended() gives
// it (-1 when it was not this process's child).
int stop(pid_t pid, int graceMs);

// When a process started, in the kernel's clock ticks since boot: with the id, it names one process
// even after the id is reused. Nothing when no such process runs.
std::optional<quint64> startTicks(pid_t pid);

// Whether `pid` is `ancestor` or runs under it (a launcher that starts the program as its own child).
bool isSameOrUnder(pid_t pid, pid_t ancestor);

// Kills a process that is not this process's child (left by an earlier run), and its group, only
// while the id still names the process that started at `ticks`. Whether it was found.
bool killLeftOver(pid_t pid, quint64 ticks);

} // namespace ProgramLaunch
