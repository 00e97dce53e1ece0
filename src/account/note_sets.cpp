#include "account/note_sets.h"

#include "core/user_defaults.h"

namespace LoadedSets {
QStringList get() {
    return userDefaults()->value(key).toStringList();
}

void set(const QStringList& names) {
    userDefaults()->setValue(key, names);
}

bool contains(const QString& name) {
    return get().contains(name);
}

void add(const QString& name) {
    QStringList names = get();
    if (names.contains(name)) return;
    names.append(name);
    set(names);
}

void remove(const QString& name) {
    QStringList names = get();
    names.removeAll(name);
    set(names);
}
} // namespace LoadedSets

namespace SetRegistryCache {
QStringList& known() {
    static QStringList names;
    return names;
}
} // namespace SetRegistryCache
