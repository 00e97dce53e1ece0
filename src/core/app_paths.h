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
} // namespace AppPaths
