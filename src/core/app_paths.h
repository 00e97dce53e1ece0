#pragma once

#include <QString>

// The application's folder: $XDG_DATA_HOME/ZovidaRodode (~/.local/share/ZovidaRodode), resolved at
// each call so a process can be pointed at another folder before it starts its work.
namespace AppPaths {
QString appDataDir();
QString notesPath();       // notes.json
QString profilePath();     // 프로필.psv
QString errorLogPath();    // errors.log
QString crashMarkerPath(); // crash.marker

// Makes the folder (and what is missing above it) and keeps it the user's alone (0700): it holds
// every note and the private profile. False when it cannot be made.
bool makePrivateFolder(const QString& folder);
// The mode of every file the application writes there.
inline constexpr unsigned privateFileMode = 0600;
} // namespace AppPaths
