#pragma once

#include "modes/profile_rules.h"

#include <QList>
#include <QString>

// The profile file: one answer a line, only ever appended to. Main thread only, no lock.
namespace ProfileStore {

// Appends one line (after a line feed when the file's last line was left torn). A failure tells the
// user "프로필 저장 실패: " and the reason; the answer is then lost, nothing else is touched.
// Returns whether the line was written.
bool append(const QString& path, const ProfileRecord& record);

// Every readable record in file order; a damaged line (also one that is not UTF-8) is skipped alone.
// Empty when the file is missing or unreadable.
QList<ProfileRecord> load(const QString& path);

inline const QString failurePrefix = QStringLiteral("프로필 저장 실패: ");

} // namespace ProfileStore
