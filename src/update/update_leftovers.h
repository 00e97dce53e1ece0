#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What a download cut short (a kill, a crash, a power cut) leaves in the temporary folder, removed by a
// later run: only names of the very shape the download makes ("lumora-update-" + 16 letters and
// digits + ".bin", `downloadTemplate`), regular files of this user, untouched for `quietSeconds` (another
// instance of this user, with another data folder, may be at work on its own). What an installation
// leaves beside the program is named in its record and settled at the next launch (update_trial.h).
namespace UpdateLeftovers {
inline constexpr qint64 quietSeconds = 300;
inline constexpr const char* downloadTemplate = "lumora-update-XXXXXXXXXXXXXXXX.bin";
// Whether `name` is one the download makes.
bool isDownloadName(const QString& name);
// The files removed.
QStringList removeStale(const QString& tempDir, const QDateTime& now);
} // namespace UpdateLeftovers
