#include "update/update_trial.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/json_read.h"
#include "core/user_defaults.h"
#include "platform/program_launch.h"
#include "update/update_install.h"
#include "update/update_policy.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateTrials {

namespace {
const char* const kPhases[] = {"installing", "trying", "installed", "told"};

// Only a regular file of this user's goes: the record names it, but the name alone is no proof.
void removeOwnFile(const QString& path) {
    if (path.isEmpty()) return;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    ::unlink(name.constData());
}

LaunchStep tell(const QString& title, const QString& message) {
    ErrorLog::record(QStringLiteral("업데이트 정리: ") + message);
    return LaunchStep{LaunchStep::Kind::tell, title, message};
}

void syncFolderOf(const QString& path) {
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

QString defaultPath() {
    return AppPaths::appDataDir() + QStringLiteral("/update-trial.json");
}

std::optional<UpdateTrial> read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject o = readJsonKeepingFeff(f.read(1 << 16)).object();
    UpdateTrial t;
    const QString phase = o.value(QStringLiteral("phase")).toString();
    bool known = false;
    for (int i = 0; i < 4; ++i)
        if (phase == QLatin1String(kPhases[i])) {
            t.phase = UpdateTrial::Phase(i);
            known = true;
        }
    if (!known) return std::nullopt;
    t.program = o.value(QStringLiteral("program")).toString();
    t.staged = o.value(QStringLiteral("staged")).toString();
    t.previous = o.value(QStringLiteral("previous")).toString();
    t.version = o.value(QStringLiteral("version")).toString();
    t.pid = o.value(QStringLiteral("pid")).toInteger();
    t.pidTicks = quint64(o.value(QStringLiteral("pidTicks")).toInteger());
    t.since = o.value(QStringLiteral("since")).toInteger();
    t.drawn = o.value(QStringLiteral("drawn")).toBool();
    t.ended = o.value(QStringLiteral("ended")).toString();
    t.spared = o.value(QStringLiteral("spared")).toString();
    t.title = o.value(QStringLiteral("title")).toString();
    t.message = o.value(QStringLiteral("message")).toString();
    return t;
}

namespace {
QByteArray encode(const UpdateTrial& t) {
    const QJsonObject o{
        {QStringLiteral("phase"), QLatin1String(kPhases[int(t.phase)])},
        {QStringLiteral("program"), t.program},
        {QStringLiteral("staged"), t.staged},
        {QStringLiteral("previous"), t.previous},
        {QStringLiteral("version"), t.version},
        {QStringLiteral("pid"), t.pid},
        {QStringLiteral("pidTicks"), qint64(t.pidTicks)},
        {QStringLiteral("since"), t.since},
        {QStringLiteral("drawn"), t.drawn},
        {QStringLiteral("ended"), t.ended},
        {QStringLiteral("spared"), t.spared},
        {QStringLiteral("title"), t.title},
        {QStringLiteral("message"), t.message},
    };
    return QJsonDocument(o).toJson();
}

// The end of a run on trial is recorded even when the data folder takes no new file (made read-only,
// a full disk): over the record's own bytes, padded with blanks to at least their length, which
// needs no new file and, for a record this small, no new block.
QString writeEvenInPlace(const QString& path, const UpdateTrial& t) {
    const QString problem = write(path, t);
    if (problem.isEmpty()) return problem;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return problem;
    struct stat st {};
    QByteArray bytes = encode(t);
    if (::fstat(fd, &st) == 0 && bytes.size() < st.st_size)
        bytes.append(QByteArray(st.st_size - bytes.size(), ' '));
    const bool done =
        ::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    return done ? QString() : problem;
}

// Holds the record against the other launches of the moment while one reads and changes it. The lock
// is on the record's own file, which needs no new one; a replace that came in between is locked again.
class RecordLock {
public:
    explicit RecordLock(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        for (int tries = 0; tries < 100; ++tries) {
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd_ < 0) return;
            struct stat held {
            }, now{};
            if (::flock(fd_, LOCK_EX) == 0 && ::fstat(fd_, &held) == 0 &&
                ::stat(name.constData(), &now) == 0 && held.st_dev == now.st_dev && held.st_ino == now.st_ino)
                return;
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RecordLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    int fd_ = -1;
};

// This launch becomes the run on trial: no run was on it.
void claim(const QString& path, UpdateTrial& t, qint64 self) {
    t.pid = self;
    t.pidTicks = ProgramLaunch::startTicks(pid_t(self)).value_or(0);
    writeEvenInPlace(path, t);
}
} // namespace

QString write(const QString& path, const UpdateTrial& t) {
    AppPaths::makePrivateFolder(QFileInfo(path).absolutePath());
    return AtomicFile::write(path, encode(t));
}

void remove(const QString& path) {
    QFile::remove(path);
}

namespace {

// Whether the run on trial still runs. Ticks name the very process, so a reused id is not taken for it.
bool runs(const UpdateTrial& t) {
    if (t.pid <= 0) return false;
    const std::optional<quint64> ticks = ProgramLaunch::startTicks(pid_t(t.pid));
    return ticks && (t.pidTicks == 0 || *ticks == t.pidTicks);
}

bool sameFile(const QString& a, const QString& b) {
    struct stat sa {
    }, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The staged program already has P's name and the former one is kept: the take-over got past its
// rename, even when nothing recorded it.
bool renamed(const UpdateTrial& t) {
    return !t.staged.isEmpty() && !QFileInfo::exists(t.staged) && QFileInfo::exists(t.previous) &&
           !sameFile(t.previous, t.program);
}

// How the run on trial ended, in words: its own crash when the marker names it, how it ended when
// it could say so, else only that it ended; and whether that was before the notes were on screen.
QString howItEnded(const UpdateTrial& t, const std::optional<QString>& crashMarker) {
    if (crashMarker) {
        const ErrorLog::CrashMark crash = ErrorLog::readCrashMark(*crashMarker);
        if (t.pid > 0 && crash.pid == t.pid)
            return QStringLiteral("실행 중에 비정상 종료되어(%1)").arg(crash.reason);
    }
    const QString when =
        t.drawn ? QStringLiteral("자리잡기 전에 끝나") : QStringLiteral("메모를 화면에 띄우기 전에 끝나");
    if (!t.ended.isEmpty()) return QStringLiteral("%1(%2)").arg(when, t.ended);
    return QStringLiteral("%1(강제 종료되었거나 시작 중 오류가 났습니다)").arg(when);
}

// Gives P the former program of a roll-back already recorded; the former program, started by the
// caller, says why at its launch.
LaunchStep finishPuttingBack(const QString& path, const UpdateTrial& told) {
    if (::rename(QFile::encodeName(told.previous).constData(), QFile::encodeName(told.program).constData()) !=
        0) {
        // Another launch put it back a moment ago; this one starts P as well and the single instance
        // keeps one of them.
        if (errno == ENOENT && !QFileInfo::exists(told.previous))
            return LaunchStep{LaunchStep::Kind::restartPrevious, {}, {}};
        // P keeps running the new program, whose launch says so.
        UpdateTrial failed = told;
        failed.previous.clear();
        failed.title = QStringLiteral("이전 버전으로 되돌리지 못했습니다");
        failed.message =
            QStringLiteral("새 버전 v%1 을 되돌리려 했으나 이전 버전을 제자리에 두지 못했습니다. "
                           "이전 버전은 %2 에 있습니다.")
                .arg(told.version, told.previous);
        ErrorLog::record(QStringLiteral("업데이트 정리: ") + failed.message);
        writeEvenInPlace(path, failed);
        return {};
    }
    syncFolderOf(told.program);
    return LaunchStep{LaunchStep::Kind::restartPrevious, {}, {}};
}

// Puts the former program back in P's place for a run on trial that ended without proof. What is
// put back and why is on disk before P changes: a death anywhere after leaves the next launch either
// finishing the rename or telling it, with the version remembered either way.
LaunchStep putPreviousBack(const QString& path, const UpdateTrial& t,
                           const std::optional<QString>& crashMarker) {
    const QString how = howItEnded(t, crashMarker);
    UpdateTrial told;
    told.phase = UpdateTrial::Phase::told;
    told.program = t.program;
    told.previous = t.previous;
    told.version = t.version;
    told.title = QStringLiteral("이전 버전으로 되돌렸습니다");
    told.message = QStringLiteral("새 버전 v%1 이 %2 이전 버전을 다시 제자리에 두고 시작했습니다. 지금까지 "
                                  "쓰던 버전을 그대로 씁니다. 이 버전은 자동 업데이트로 다시 권하지 "
                                  "않습니다.")
                       .arg(t.version, how);
    ErrorLog::record(QStringLiteral("업데이트 되돌림: ") + told.message);
    // When it cannot be written the former program still goes back, only without the reason. Nothing
    // else of the failing version's runs first: its settings code may be what fails.
    writeEvenInPlace(path, told);
    return finishPuttingBack(path, told);
}

// For a launch already under way: a roll-back that could not rename is told by this launch.
LaunchStep putBackOrTell(const QString& path, const UpdateTrial& t,
                         const std::optional<QString>& crashMarker) {
    const LaunchStep step = putPreviousBack(path, t, crashMarker);
    if (step.kind != LaunchStep::Kind::none) return step;
    const std::optional<UpdateTrial> failed = read(path);
    if (!failed || failed->phase != UpdateTrial::Phase::told) {
        remove(path);
        return step;
    }
    rememberFailed(failed->version);
    remove(path);
    return LaunchStep{LaunchStep::Kind::tell, failed->title, failed->message};
}

// A roll-back recorded, whose rename has not happened: P still holds the program that failed.
bool puttingBack(const UpdateTrial& t) {
    return t.phase == UpdateTrial::Phase::told && !t.previous.isEmpty() && QFileInfo::exists(t.previous) &&
           !sameFile(t.previous, t.program);
}

} // namespace

QString takeOver(const QString& path, UpdateTrial t, qint64 now) {
    // After a rename that nobody recorded (both processes ended inside the take-over), only the
    // record is missing: keeping P's program again would keep the new one and lose the former.
    if (!renamed(t)) {
        if (const std::optional<QString> problem = putStagedInPlace(t.staged, t.program, t.previous))
            return *problem;
    }
    t.phase = UpdateTrial::Phase::installed;
    t.since = now;
    const QString problem = write(path, t);
    if (!problem.isEmpty()) {
        // Without the record nobody would put the former program back after a crash: undo.
        ::rename(QFile::encodeName(t.previous).constData(), QFile::encodeName(t.program).constData());
        return problem;
    }
    ErrorLog::record(QStringLiteral("업데이트 새 버전 시작됨 v") + t.version +
                     QStringLiteral(": 이전 버전은 새 버전이 자리잡을 때까지 보관합니다"));
    return {};
}

StartStep atStart(const QString& path, const QString& program, qint64 self,
                  const std::optional<QString>& crashMarker) {
    const RecordLock lock(path);
    std::optional<UpdateTrial> t = read(path);
    if (!t || program.isEmpty() || program != t->program) return {};
    if (puttingBack(*t))
        return finishPuttingBack(path, *t).kind == LaunchStep::Kind::restartPrevious
                   ? StartStep{StartStep::Kind::restartPrevious}
                   : StartStep{};
    const bool installed = t->phase == UpdateTrial::Phase::installed && QFileInfo::exists(t->previous);
    // Trying, and past the rename: both processes ended inside the take-over, and P holds a program
    // that never proved itself.
    const bool untriedInPlace = t->phase == UpdateTrial::Phase::trying && t->pid > 0 && renamed(*t);
    if (!installed && !untriedInPlace) return {};
    if (t->pid <= 0) {
        // No run is on trial yet (the last one stood aside or was spared): this one is, so that a
        // release dying before it holds the data folder is still put back.
        claim(path, *t, self);
        return {};
    }
    // The run on trial goes on: this is that run, or a second launch that it answers.
    if (runs(*t)) return {};
    return putPreviousBack(path, *t, crashMarker).kind == LaunchStep::Kind::restartPrevious
               ? StartStep{StartStep::Kind::restartPrevious}
               : StartStep{};
}

LaunchStep atLaunch(const QString& path, const QString& program, qint64 self,
                    const std::optional<QString>& crashMarker, qint64 now) {
    const RecordLock lock(path);
    std::optional<UpdateTrial> t = read(path);
    if (!t) return {};
    if (t->phase == UpdateTrial::Phase::told) {
        // The former program runs again: it remembers the version that failed, from the record.
        if (!t->version.isEmpty()) rememberFailed(t->version);
        remove(path);
        return tell(t->title, t->message);
    }
    // The run is known by its process: an AppImage's runtime names it by the file it was started
    // from, which has P's name by now.
    const bool isTheRun = t->pid > 0 && ProgramLaunch::isSameOrUnder(pid_t(self), pid_t(t->pid)) && runs(*t);
    if (!isTheRun && (program.isEmpty() || (program != t->program && program != t->staged))) return {};
    switch (t->phase) {
    case UpdateTrial::Phase::installing:
        removeOwnFile(t->staged);
        remove(path);
        return tell(QStringLiteral("새 버전을 설치하지 못했습니다"),
                    QStringLiteral("업데이트를 설치하는 동안 프로그램이 끝나 새 버전 v%1 은 설치하지 "
                                   "않았습니다. 지금까지 쓰던 버전을 그대로 씁니다.")
                        .arg(t->version));
    case UpdateTrial::Phase::trying:
        if (isTheRun) {
            // This is the started program, and the one that started it ended before it could give it
            // P's name.
            const QString problem = takeOver(path, *t, now);
            if (problem.isEmpty()) return LaunchStep{LaunchStep::Kind::onTrial, {}, {}};
            ErrorLog::record(QStringLiteral("업데이트 자기교체 실패: ") + problem);
            return {};
        }
        if (t->pid > 0) ProgramLaunch::killLeftOver(pid_t(t->pid), t->pidTicks);
        if (program == t->program && renamed(*t)) return putBackOrTell(path, *t, crashMarker);
        removeOwnFile(t->staged);
        // P was not replaced: a kept second name of it (or its copy) is all that is left of the
        // take-over, and nothing hidden stays beside P.
        if (!renamed(*t)) removeOwnFile(t->previous);
        remove(path);
        return tell(QStringLiteral("새 버전을 시작하지 못했습니다"),
                    QStringLiteral("새 버전 v%1 이 시작을 마치기 전에 프로그램이 끝나, 지금까지 쓰던 "
                                   "버전을 그대로 씁니다.")
                        .arg(t->version));
    case UpdateTrial::Phase::installed: {
        if (!QFileInfo::exists(t->previous)) {
            if (program == t->program || isTheRun) remove(path);
            return {};
        }
        if (isTheRun) return LaunchStep{LaunchStep::Kind::onTrial, {}, {}};
        if (program != t->program) return {};
        // Nobody on trial yet is no run that ended: this launch, the running program, is the run.
        if (t->pid <= 0) {
            claim(path, *t, self);
            return LaunchStep{LaunchStep::Kind::onTrial, {}, {}};
        }
        if (runs(*t)) return {};
        return putBackOrTell(path, *t, crashMarker);
    }
    case UpdateTrial::Phase::told:
        break;
    }
    return {};
}

void prove(const QString& path, std::optional<qint64> since) {
    const std::optional<UpdateTrial> t = read(path);
    if (!t || t->phase != UpdateTrial::Phase::installed) return;
    if (since && t->since != *since) return;
    removeOwnFile(t->previous);
    remove(path);
    ErrorLog::record(QStringLiteral("업데이트 완료 v") + t->version +
                     QStringLiteral(": 이전 버전을 지웠습니다"));
}

void markDrawn(const QString& path, qint64 since) {
    std::optional<UpdateTrial> t = read(path);
    if (!t || t->phase != UpdateTrial::Phase::installed || t->since != since || t->drawn) return;
    t->drawn = true;
    writeEvenInPlace(path, *t);
}

void endWithoutProof(const QString& path, qint64 since, const QString& ended) {
    std::optional<UpdateTrial> t = read(path);
    if (!t || t->phase != UpdateTrial::Phase::installed || t->since != since) return;
    t->ended = ended;
    writeEvenInPlace(path, *t);
}

void notHeldAgainst(const QString& path, qint64 since, const QString& what) {
    std::optional<UpdateTrial> t = read(path);
    if (!t || t->phase != UpdateTrial::Phase::installed || t->since != since) return;
    if (!t->spared.isEmpty()) {
        // Spared once already: this ending fails the trial, and the next launch puts it back.
        t->ended = QStringLiteral("%1 다시 끝남").arg(what);
        writeEvenInPlace(path, *t);
        ErrorLog::record(QStringLiteral("업데이트 시험 실패: 새 버전 v%1 이 메모를 띄운 뒤 또 %2 끝났습니다")
                             .arg(t->version, what));
        return;
    }
    t->spared = what;
    t->pid = 0;
    t->pidTicks = 0;
    t->drawn = false;
    t->ended.clear();
    writeEvenInPlace(path, *t);
    ErrorLog::record(
        QStringLiteral("업데이트 시험 계속: 새 버전 v%1 이 메모를 띄운 뒤 %2 끝났습니다. 새 버전의 "
                       "탓이 아니어서 그대로 두고, 다음 실행에서 다시 확인합니다")
            .arg(t->version, what));
}

void standAside(const QString& path, qint64 self) {
    const RecordLock lock(path);
    std::optional<UpdateTrial> t = read(path);
    if (!t || t->pid <= 0 || !ProgramLaunch::isSameOrUnder(pid_t(self), pid_t(t->pid))) return;
    t->pid = 0;
    t->pidTicks = 0;
    writeEvenInPlace(path, *t);
}

bool refusesSmallWrite(const QString& folder) {
    const QByteArray name = QFile::encodeName(
        folder + QStringLiteral("/.write-check-%1").arg(QCoreApplication::applicationPid()));
    int error = 0;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        // A full disk may take the bytes and refuse them only at the sync.
        if (::write(fd, "check\n", 6) != 6 || ::fsync(fd) != 0) error = errno;
        ::close(fd);
        ::unlink(name.constData());
    }
    return error == ENOSPC || error == EDQUOT || error == EACCES || error == EPERM || error == EROFS;
}

void rememberFailed(const QString& version) {
    const auto defaults = userDefaults();
    const QString key = QString::fromLatin1(UpdateRules::failedVersionsKey);
    QStringList versions = defaults->value(key).toStringList();
    if (versions.contains(version)) return;
    versions.append(version);
    // A handful is plenty: a release that failed is followed by a newer one.
    while (versions.size() > 20)
        versions.removeFirst();
    defaults->setValue(key, versions);
    defaults->sync();
}

bool failedBefore(const QString& version) {
    return userDefaults()
        ->value(QString::fromLatin1(UpdateRules::failedVersionsKey))
        .toStringList()
        .contains(version);
}

} // namespace UpdateTrials
