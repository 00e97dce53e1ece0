#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The application's small diary of failures and its crash marker, two text files in the application
// folder: "errors.log" (the last 50 lines, each an ISO 8601 UTC time, a blank and the message, joined
// by line feeds) and "crash.marker" (time, tab, reason, tab, the crashing program: "v2.0.1 pid 4242"). File
// errors are swallowed: nothing here ever shows the user a message.
//
// Start-up calls installCrashHandlers() first of all, on the main thread, before anything else runs.
// Later it may peekCrashMark() to offer a problem report; only a report that was sent successfully
// calls takeCrashMark(), so every launch until then offers the report again.
namespace ErrorLog {

inline constexpr int maxLines = 50;

// Adds one line to the log and rewrites "errors.log" whole and atomically. Callable from any thread;
// lines keep the order of the calls. The lines of earlier runs are read in before the first new line,
// so the lines that led to a crash survive the next launch. The message also goes to the system log.
void record(const QString& message);

// The last n lines of the log, oldest first (all of them when there are fewer).
QStringList recent(int n);

// Writes "crash.marker": now, a tab, the reason, a tab and this program; a new mark replaces the old one.
void markCrash(const QString& reason);

// What a marker says: a crash belongs to the program that crashed (its version and process), so that
// a launch never blames one program for another's crash. Old markers name no program (pid 0).
struct CrashMark {
    std::optional<QDateTime> time;
    QString reason;
    QString version;
    qint64 pid = 0;
};
CrashMark readCrashMark(const QString& marker);
// "v" + this program's version + " pid " + this process's id, as the marker names it.
QString programMark();

// The marker's whole text when the file exists and is not empty; the file stays.
std::optional<QString> peekCrashMark();

// As peekCrashMark(), and a marker that was returned is removed. Only a sent problem report calls this.
std::optional<QString> takeCrashMark();

// The uncaught-exception handler (marks "예외 <type>: <what>", then aborts by SIGABRT) and one handler
// for SIGILL, SIGABRT, SIGFPE, SIGSEGV and SIGBUS (marks "신호 <number>" with async-signal-safe calls
// only, then re-raises with the default action so the process still dies by that signal). The marker
// path is fixed here, so call it after the data folder is known and before anything can crash.
void installCrashHandlers();

// The rules the above are built from, over plain values.
QString timestamp(const QDateTime& utc);                               // 2026-12-05T14:22:42Z
QString logLine(const QDateTime& utc, const QString& message);         // timestamp, blank, message
QStringList appendCapped(QStringList lines, const QString& line);      // split at line feeds, last 50
QString exceptionReason(const QString& typeName, const QString& what); // "예외 " + type + ": " + what
QString signalReason(int signalNumber);                                // "신호 " + number

} // namespace ErrorLog
