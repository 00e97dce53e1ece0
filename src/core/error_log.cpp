#include "core/error_log.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "platform/system_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringDecoder>

namespace ErrorLog {

namespace {

// The lines of the log file at `path`, as this process knows them. `lock` guards all three: record()
// is called from any thread, and doing the rewrite under the lock on the calling thread keeps the
// order of the calls without needing a running event loop (a line recorded during quit still lands).
struct LogState {
    QMutex lock;
    QString path; // the file the lines belong to; another folder means reading afresh
    bool loaded = false;
    QStringList lines;
    QStringList reportedFailures; // write failures already told to the system log
};

LogState& state() {
    // Never destroyed: a keychain worker whose call returns while the process exits may still record.
    static LogState* s = new LogState;
    return *s;
}

QStringList readLines(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return {};
    // A message may begin with U+FEFF; fromUtf8 would drop it from the first line as a byte-order mark.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(in.readAll());
    return text.split('\n', Qt::SkipEmptyParts);
}

// Caller holds the lock.
void ensureLoaded(LogState& s) {
    const QString path = AppPaths::errorLogPath();
    if (s.loaded && s.path == path) return;
    s.path = path;
    s.lines = readLines(path);
    s.loaded = true;
}

QString writeAtomically(const QString& path, const QByteArray& bytes) {
    AppPaths::makePrivateFolder(AppPaths::appDataDir());
    return AtomicFile::write(path, bytes);
}

} // namespace

QString timestamp(const QDateTime& utc) {
    return utc.toUTC().toString("yyyy-MM-ddTHH:mm:ss") + 'Z';
}

QString logLine(const QDateTime& utc, const QString& message) {
    return timestamp(utc) + ' ' + message;
}

QStringList appendCapped(QStringList lines, const QString& line) {
    // The pieces of a message with line feeds count as lines, as they do when the file is read back,
    // so the file itself never holds more than the limit.
    lines.append(line.split('\n', Qt::SkipEmptyParts));
    if (lines.size() > maxLines) lines.erase(lines.begin(), lines.begin() + (lines.size() - maxLines));
    return lines;
}

QString exceptionReason(const QString& typeName, const QString& what) {
    return QStringLiteral("예외 ") + typeName + QStringLiteral(": ") + what;
}

QString signalReason(int signalNumber) {
    return QStringLiteral("신호 ") + QString::number(signalNumber);
}

void record(const QString& message) {
    const QString line = logLine(QDateTime::currentDateTimeUtc(), message);
    QString failure;
    {
        LogState& s = state();
        QMutexLocker guard(&s.lock);
        ensureLoaded(s);
        s.lines = appendCapped(s.lines, line);
        failure = writeAtomically(s.path, s.lines.join('\n').toUtf8());
        // The log cannot hold its own failure; the system log gets it, once per run and reason.
        if (!failure.isEmpty() && !s.reportedFailures.contains(failure))
            s.reportedFailures.append(failure);
        else
            failure.clear();
    }
    if (!failure.isEmpty()) systemLog(QStringLiteral("errors.log을(를) 쓸 수 없습니다: ") + failure);
    systemLog(QStringLiteral("[기록] ") + message);
}

QStringList recent(int n) {
    LogState& s = state();
    QMutexLocker guard(&s.lock);
    ensureLoaded(s);
    if (n <= 0) return {};
    return n >= s.lines.size() ? s.lines : s.lines.mid(s.lines.size() - n);
}

QString programMark() {
    return QStringLiteral("v") + QCoreApplication::applicationVersion() + QStringLiteral(" pid ") +
           QString::number(QCoreApplication::applicationPid());
}

void markCrash(const QString& reason) {
    writeAtomically(
        AppPaths::crashMarkerPath(),
        (timestamp(QDateTime::currentDateTimeUtc()) + '\t' + reason + '\t' + programMark()).toUtf8());
}

CrashMark readCrashMark(const QString& marker) {
    CrashMark mark;
    const QDateTime time = QDateTime::fromString(marker.section(u'\t', 0, 0).trimmed(), Qt::ISODate);
    if (time.isValid()) mark.time = time;
    // The program is the last field; a reason may hold tabs of its own.
    static const QRegularExpression program(QStringLiteral("^v(\\S*) pid (\\d+)$"));
    const QRegularExpressionMatch m = program.match(marker.section(u'\t', -1).trimmed());
    if (m.hasMatch() && marker.count(u'\t') >= 2) {
        mark.reason = marker.section(u'\t', 1, -2);
        mark.version = m.captured(1);
        mark.pid = m.captured(2).toLongLong();
    } else {
        mark.reason = marker.section(u'\t', 1);
    }
    return mark;
}

std::optional<QString> peekCrashMark() {
    QFile in(AppPaths::crashMarkerPath());
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(in.readAll());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> takeCrashMark() {
    std::optional<QString> mark = peekCrashMark();
    if (mark) QFile::remove(AppPaths::crashMarkerPath());
    return mark;
}

} // namespace ErrorLog
