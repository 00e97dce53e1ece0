#include "app/error_log.h"

#include "app/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStringList>

namespace ErrorLog {

void record(const QString& message) {
    static QMutex lock;
    QMutexLocker guard(&lock);
    const QString path = AppPaths::errorLogPath();
    QStringList lines;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.append(QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + ' ' + message);
    while (lines.size() > 50)
        lines.removeFirst();
    QDir().mkpath(AppPaths::appDataDir());
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write((lines.join('\n') + '\n').toUtf8());
        out.commit();
    }
}

} // namespace ErrorLog
