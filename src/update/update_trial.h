#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// An installation in place, from its first file to the day the new program has proved itself, kept
// in "update-trial.json" in the data folder. Whatever ends a run on the way (a quit, a kill, a crash
// of the new program), the next launch reads it and ends the update one way: the program that works
// is in place, nothing the update made is left beside it, and the user is told. It also names every
// file the update made beside the program, so that nothing else is ever removed.
struct UpdateTrial {
    enum class Phase {
        installing, // the new program is being written as `staged`; P untouched
        trying,     // `staged` was started (`pid`) and has not yet taken over; P untouched
        installed,  // the new program took over and P's name; P's former program kept as `previous`
        told,       // the update ended; the next launch says `message` under `title`
    };
    Phase phase = Phase::installing;
    QString program;  // P
    QString staged;   // the new program beside P until it takes P's name
    QString previous; // P's former program, kept until the new one has proved itself
    QString version;  // the version being installed
    qint64 pid = 0;   // trying: the started program
    quint64 pidTicks = 0;
    qint64 since = 0; // installed: when the new program took P's name (seconds since 1970)
    QString title;
    QString message;
    bool operator==(const UpdateTrial&) const = default;
};

namespace UpdateTrials {

// A run of the new program this long, or one clean quit, proves it; the kept program goes then.
inline constexpr int provenAfterSeconds = 60;

QString defaultPath(); // the data folder's "update-trial.json"
std::optional<UpdateTrial> read(const QString& path);
QString write(const QString& path, const UpdateTrial& trial); // empty on success, else why
void remove(const QString& path);

// Puts the started program in P's place once it has taken over, keeping P's program as `previous`,
// and records it. Empty on success, else why (P is then as it was).
QString takeOver(const QString& path, UpdateTrial trial, qint64 now);

// What a launch of `program` (this process is `self`) does with what earlier runs left. The files
// are settled here; the caller shows what to tell, keeps the trial running, or starts P again.
struct LaunchStep {
    enum class Kind {
        none,
        tell,            // show title and message
        onTrial,         // this run is the new program's trial: prove() once it has run a while
        restartPrevious, // P holds the former program again: start it and end this process
    };
    Kind kind = Kind::none;
    QString title;
    QString message;
};
LaunchStep atLaunch(const QString& path, const QString& program, qint64 self,
                    const std::optional<QDateTime>& crashTime, qint64 now);

// The new program ran long enough or quit cleanly: the kept program and the record go. With
// `since`, only the record of that take-over: one this run wrote for a later update stays on trial.
void prove(const QString& path, std::optional<qint64> since = std::nullopt);

// The time of a crash marker's text ("2026-12-05T14:22:42Z\t신호 11"), when it has one.
std::optional<QDateTime> crashTimeOf(const QString& marker);

} // namespace UpdateTrials
