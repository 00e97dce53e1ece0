#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a download or an installation cut short (a kill, a crash, a power cut) leaves behind, removed
// by a later run: the download in the temporary folder ("lumora-update-*.bin") and the staged and
// kept copies beside the program (".ZovidaRodode-*.new", ".ZovidaRodode-*.old"). Only regular files
// of this user by those names are removed, and only once nothing has touched them for
// `quietSeconds`: another instance of this user (another data folder) may be at work on its own.
namespace UpdateLeftovers {
inline constexpr qint64 quietSeconds = 300;
// The files removed. `program` is the running AppImage (empty when there is none).
QStringList removeStale(const QString& tempDir, const QString& program, const QDateTime& now);
} // namespace UpdateLeftovers
