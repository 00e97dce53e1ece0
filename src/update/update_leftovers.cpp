#include "update/update_leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateLeftovers {

namespace {
void removeIn(const QString& folder, const QStringList& patterns, const QDateTime& now,
              QStringList& removed) {
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // The change time moves with every write and with a second name made for the file.
        const qint64 touched = std::max<qint64>(st.st_mtime, st.st_ctime);
        if (now.toSecsSinceEpoch() - touched < quietSeconds) continue;
        if (::unlink(encoded.constData()) == 0) removed.append(path);
    }
}
} // namespace

QStringList removeStale(const QString& tempDir, const QString& program, const QDateTime& now) {
    QStringList removed;
    removeIn(tempDir, {QStringLiteral("lumora-update-*.bin")}, now, removed);
    if (!program.isEmpty()) {
        const QString real = QFileInfo(program).canonicalFilePath();
        if (!real.isEmpty())
            removeIn(QFileInfo(real).absolutePath(),
                     {QStringLiteral(".ZovidaRodode-*.new"), QStringLiteral(".ZovidaRodode-*.old")}, now,
                     removed);
    }
    return removed;
}

} // namespace UpdateLeftovers
