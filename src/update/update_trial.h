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
        told,       // the update ended; the next launch says `message` under `title`; with
                    // `previous` still there, P has yet to get the former program back
    };
    Phase phase = Phase::installing;
    QString program;  // P
    QString staged;   // the new program beside P until it takes P's name
    QString previous; // P's former program, kept until the new one has proved itself
    QString version;  // the version being installed
    // The run on trial: the started program, recorded the moment it was started, until it proves
    // itself. A run that ended without proof failed, however it ended.
    qint64 pid = 0;
    quint64 pidTicks = 0;
    qint64 since = 0;   // installed: when the new program took P's name (seconds since 1970)
    bool drawn = false; // the run on trial has drawn the notes on screen
    QString ended;      // how the run on trial ended, when it could still say so ("종료 코드 1")
    QString spared;     // how an earlier run on trial ended by no fault of its own: spared once only
    QString title;
    QString message;
    bool operator==(const UpdateTrial&) const = default;
};

namespace UpdateTrials {

// A run of the new program that has drawn the notes on screen and then runs this long, or is quit
// with status 0, proves it; the kept program goes then. Nothing else does: a run that ended before
// drawing them failed however it ended, and so did one that ended afterwards by its own fault.
inline constexpr int provenAfterSeconds = 60;

QString defaultPath(); // the data folder's "update-trial.json"
std::optional<UpdateTrial> read(const QString& path);
QString write(const QString& path, const UpdateTrial& trial); // empty on success, else why
void remove(const QString& path);

// Puts the started program in P's place once it has taken over, keeping P's program as `previous`,
// and records it. Empty on success, else why (P is then as it was).
QString takeOver(const QString& path, UpdateTrial trial, qint64 now);

// The first thing a launch of `program` (this process is `self`) does, before it connects to the
// display, waits for the data folder or anything else that can fail: when the run on trial has ended
// without proving itself (whatever ended it: a status, a signal, a crash before the crash handlers)
// and the kept program is there, that program goes back to P's name; what was put back and why is
// recorded (and the version remembered) before P changes, so a roll-back cut short anywhere is
// finished, or told, by the next launch. Nothing of the failing version's beyond the record and the
// rename runs on the way: the former program remembers the version once it runs. The caller then
// starts P and ends. A record with no run yet makes this launch the run on trial, until it hands over
// or stands aside. `crashMarker` names the reason when the crash was that run's own.
struct StartStep {
    enum class Kind {
        none,
        restartPrevious, // P holds the former program again: start it and end this process
    };
    Kind kind = Kind::none;
};
StartStep atStart(const QString& path, const QString& program, qint64 self,
                  const std::optional<QString>& crashMarker);

// What a launch of `program` does with what earlier runs left, once it holds the data folder (every
// earlier process of the update has ended). The files are settled here; the caller shows what to
// tell, keeps the trial running, or starts P again.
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
                    const std::optional<QString>& crashMarker, qint64 now);

// The new program ran long enough or quit with status 0: the kept program and the record go. With
// `since`, only the record of that take-over: one this run wrote for a later update stays on trial.
void prove(const QString& path, std::optional<qint64> since = std::nullopt);

// The run on trial has drawn the notes on screen: from now on a minute or a quit with status 0
// proves it, and an ending that is not its own fault is not held against it.
void markDrawn(const QString& path, qint64 since);

// The run on trial ends without proof (before it drew the notes, or by its own fault): `ended` says
// how, in the user's words, for the launch that puts the former program back.
void endWithoutProof(const QString& path, qint64 since, const QString& ended);

// The run on trial, having drawn the notes, ended by no fault of its own as the machine showed it
// (`what`: the X session ended, the data folder refused a small write): it proved nothing either way,
// the program stays, and the next launch of P is the run on trial. Once only: a second such ending
// fails the trial as any other ending. Written even where the data folder takes no new file.
void notHeldAgainst(const QString& path, qint64 since, const QString& what);

// This launch is not the running program (it handed its request over, or another one holds the
// notes): when it is named as the run on trial it proved nothing either way, and the next launch of P
// is the run on trial instead.
void standAside(const QString& path, qint64 self);

// Whether `folder` refuses a small new file for want of space or permission: only then is a failed
// save the machine's and not the program's.
bool refusesSmallWrite(const QString& folder);

// Versions that were put back after their trial: the automatic checks no longer offer them.
void rememberFailed(const QString& version);
bool failedBefore(const QString& version);

} // namespace UpdateTrials
