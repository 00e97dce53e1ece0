#pragma once

#include "core/note_set_names.h"

#include <QString>
#include <QStringList>

// The sets this computer shows besides the shared and the host set, in the order they were added,
// kept in the user defaults under LoadedSets::key. Main thread only.
namespace LoadedSets {
inline constexpr const char* key = "lumora.sticky.loadedSets";
QStringList get();                  // a missing entry reads as empty
void set(const QStringList& names); // replaces the stored list
bool contains(const QString& name); // exact text
void add(const QString& name);      // appends when absent; writes nothing otherwise
void remove(const QString& name);   // drops every equal entry; always writes the rest
} // namespace LoadedSets

// Set names known from the cloud's set registry, for this run only.
namespace SetRegistryCache {
QStringList& known();
} // namespace SetRegistryCache
