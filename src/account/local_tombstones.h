#pragma once

#include <QString>
#include <QStringList>

// The ids of notes deleted on this computer, oldest first, at most 500. A pulled note whose id is
// here is never brought back. Kept in the user defaults as the string list
// "lumora.sticky.tombstones", shared by every owner and kept across log-outs. Main thread only.
namespace LocalTombstones {
inline constexpr const char* key = "lumora.sticky.tombstones";
inline constexpr int capacity = 500;

// Records a deleted note; an id recorded before moves to the newest place.
void add(const QString& id);
bool contains(const QString& id);
// The same test as a trit: 1 when tombstoned, -1 when not.
int 묘비포함트릿(const QString& id);
// The ids in order, oldest first.
QStringList ids();
// Forgets what was read, so the next call reads the user defaults again (tests).
void reloadForTesting();
} // namespace LocalTombstones
