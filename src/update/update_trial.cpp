#include "update/update_trial.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/json_read.h"
#include "platform/program_launch.h"
#include "update/update_install.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <cstdio>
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
    t.title = o.value(QStringLiteral("title")).toString();
    t.message = o.value(QStringLiteral("message")).toString();
    return t;
}

QString write(const QString& path, const UpdateTrial& t) {
    const QJsonObject o{
        {QStringLiteral("phase"), QLatin1String(kPhases[int(t.phase)])},
        {QStringLiteral("program"), t.program},
        {QStringLiteral("staged"), t.staged},
        {QStringLiteral("previous"), t.previous},
        {QStringLiteral("version"), t.version},
        {QStringLiteral("pid"), t.pid},
        {QStringLiteral("pidTicks"), qint64(t.pidTicks)},
        {QStringLiteral("since"), t.since},
        {QStringLiteral("title"), t.title},
        {QStringLiteral("message"), t.message},
    };
    AppPaths::makePrivateFolder(QFileInfo(path).absolutePath());
    return AtomicFile::write(path, QJsonDocument(o).toJson());
}

void remove(const QString& path) {
    QFile::remove(path);
}

QString takeOver(const QString& path, UpdateTrial t, qint64 now) {
    if (const std::optional<QString> problem = putStagedInPlace(t.staged, t.program, t.previous))
        return *problem;
    t.phase = UpdateTrial::Phase::installed;
    t.since = now;
    t.pid = 0;
    t.pidTicks = 0;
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

LaunchStep atLaunch(const QString& path, const QString& program, qint64 self,
                    const std::optional<QDateTime>& crashTime, qint64 now) {
    const std::optional<UpdateTrial> t = read(path);
    if (!t) return {};
    if (t->phase == UpdateTrial::Phase::told) {
        remove(path);
        return tell(t->title, t->message);
    }
    if (program.isEmpty() || (program != t->program && program != t->staged)) return {};
    switch (t->phase) {
    case UpdateTrial::Phase::installing:
        removeOwnFile(t->staged);
        remove(path);
        return tell(QStringLiteral("새 버전을 설치하지 못했습니다"),
                    QStringLiteral("업데이트를 설치하는 동안 프로그램이 끝나 새 버전 v%1 은 설치하지 "
                                   "않았습니다. 지금까지 쓰던 버전을 그대로 씁니다.")
                        .arg(t->version));
    case UpdateTrial::Phase::trying:
        if (t->pid > 0 && ProgramLaunch::isSameOrUnder(pid_t(self), pid_t(t->pid)) &&
            ProgramLaunch::startTicks(pid_t(t->pid)) == t->pidTicks) {
            // This is the started program, and the one that started it ended before it could give it
            // P's name.
            const QString problem = takeOver(path, *t, now);
            if (problem.isEmpty()) return LaunchStep{LaunchStep::Kind::onTrial, {}, {}};
            ErrorLog::record(QStringLiteral("업데이트 자기교체 실패: ") + problem);
            return {};
        }
        if (t->pid > 0) ProgramLaunch::killLeftOver(pid_t(t->pid), t->pidTicks);
        removeOwnFile(t->staged);
        remove(path);
        return tell(QStringLiteral("새 버전을 시작하지 못했습니다"),
                    QStringLiteral("새 버전 v%1 이 시작을 마치기 전에 프로그램이 끝나, 지금까지 쓰던 "
                                   "버전을 그대로 씁니다.")
                        .arg(t->version));
    case UpdateTrial::Phase::installed: {
        if (program != t->program || !QFileInfo::exists(t->previous)) {
            if (program == t->program) remove(path);
            return {};
        }
        if (!crashTime || crashTime->toSecsSinceEpoch() < t->since)
            return LaunchStep{LaunchStep::Kind::onTrial, {}, {}};
        if (::rename(QFile::encodeName(t->previous).constData(), QFile::encodeName(t->program).constData()) !=
            0) {
            remove(path);
            return tell(QStringLiteral("이전 버전으로 되돌리지 못했습니다"),
                        QStringLiteral("새 버전 v%1 이 실행 중에 비정상 종료되었지만 이전 버전을 제자리에 "
                                       "두지 못했습니다. 이전 버전은 %2 에 있습니다.")
                            .arg(t->version, t->previous));
        }
        UpdateTrial told;
        told.phase = UpdateTrial::Phase::told;
        told.program = t->program;
        told.version = t->version;
        told.title = QStringLiteral("이전 버전으로 되돌렸습니다");
        told.message = QStringLiteral("새 버전 v%1 이 실행 중에 비정상 종료되어 이전 버전을 다시 제자리에 "
                                      "두고 시작했습니다. 지금까지 쓰던 버전을 그대로 씁니다.")
                           .arg(t->version);
        ErrorLog::record(QStringLiteral("업데이트 되돌림: ") + told.message);
        // Written for the former program, which says it at its launch; when it cannot be written the
        // former program still runs, only without the reason.
        write(path, told);
        return LaunchStep{LaunchStep::Kind::restartPrevious, {}, {}};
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

std::optional<QDateTime> crashTimeOf(const QString& marker) {
    const QString first = marker.section(u'\t', 0, 0).trimmed();
    QDateTime t = QDateTime::fromString(first, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t;
}

} // namespace UpdateTrials
