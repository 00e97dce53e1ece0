/*
 * Sweeps one folder for download files that an interrupted run left behind: a glob finds
 * candidates, then name shape, file type, owner and age decide, and the paths really unlinked go
 * back to the caller.
 */
#include "update/update_leftovers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdateLeftovers {

namespace {
void removeIn(const QString& folder, const QDateTime& now, QStringList& removed) {
    // QDir takes an empty path as the current directory, which must not be swept.
    if (folder.isEmpty()) return;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("lumora-update-*.bin")}, QDir::Files | QDir::Hidden | QDir::System)) {
        // The glob's `*` lets through any run of characters, so the exact shape is checked too.
        if (!isDownloadName(name)) continue;
        const QString path = dir.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // The change time moves with every write and with a second name made for the file.
        const qint64 touched = std::max<qint64>(st.st_mtime, st.st_ctime);
        // Touched 299 seconds ago, a file stays; 300 seconds ago, it goes. A time later than `now`
        // gives a negative age, so that file stays.
        if (now.toSecsSinceEpoch() - touched < quietSeconds) continue;
        if (::unlink(encoded.constData()) == 0) removed.append(path);
    }
}
} // namespace

bool isDownloadName(const QString& name) {
    static const QRegularExpression shape(QStringLiteral("^lumora-update-[A-Za-z0-9]{16}\\.bin$"));
    return shape.match(name).hasMatch();
}

QStringList removeStale(const QString& tempDir, const QDateTime& now) {
    QStringList removed;
    removeIn(tempDir, now, removed);
    return removed;
}

} // namespace UpdateLeftovers
