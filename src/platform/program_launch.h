#pragma once

#include <QString>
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

} // namespace ProgramLaunch
