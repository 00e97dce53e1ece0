#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <sys/types.h>

// Shell commands in a session and process group of their own, with bounded output and a hard limit.
// The Linux backend is group_process_linux.cpp.
namespace GroupProcess {

// What a run asks for: the program and its arguments, the whole environment ("KEY=VALUE"), the
// limit after which the group is killed, and how much of the output is kept.
struct Request {
    QByteArray program;
    QList<QByteArray> arguments; // the program's name first
    QList<QByteArray> environment;
    double limitSeconds = 10;
    qsizetype headBytes = 64 * 1024; // the beginning of the output...
    qsizetype tailBytes = 4 * 1024;  // ...and its end, where a last status line sits
    quintptr owner = 0;              // whose groups these are, for hangUp(); 0 for nobody's
};

// What came out. When more was printed than head and tail hold, the bytes between them were read
// and dropped: `head` is the beginning and `tail` the end of the output, `droppedBytes` the gap.
struct Outcome {
    bool started = false;
    bool timedOut = false;
    QByteArray head;
    QByteArray tail;
    qint64 droppedBytes = 0;
};

// Starts the program with standard input from /dev/null and standard output and error on `outFd`,
// in a new session (so in its own group, without a controlling terminal), every signal at its
// default and none blocked, holding no descriptor but 0 to 2. The child's id, or nothing.
std::optional<pid_t> spawn(const Request& request, int outFd);

// Runs the request to its end on the calling thread (never the main one): reads the output as it
// comes, checks the child every 30 ms, kills the whole group at the limit, then reads 200 ms more
// at most. It never waits for the end of the output, which a process outside the group may hold open.
Outcome run(const Request& request);

// Hangs up every group started for `owner` that still has members (background jobs outlive the
// shell that started them): SIGHUP now, SIGKILL to what is left after a short grace. Returns at once.
void hangUp(quintptr owner);

// Refuses runs from now on, and hangs up every group ever started that still has members, the
// running ones included; returns once they are gone or killed. For the quit.
void killAllRunning();

// The grace between SIGHUP and SIGKILL.
inline constexpr int hangUpGraceMs = 400;

} // namespace GroupProcess
