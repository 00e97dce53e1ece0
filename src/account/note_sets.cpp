#include "account/note_sets.h"

#include "core/user_defaults.h"

namespace LoadedSets {
namespace {
// Every pull reads the list; it is written only here, so the defaults are read once per file.
struct Read {
    QString path;
    QStringList names;
};
Read& lastRead() {
    static Read read;
    return read;
}
} // namespace

QStringList get() {
    Read& read = lastRead();
    const QString path = userDefaultsPath();
    if (read.path != path) read = {path, userDefaults()->value(key).toStringList()};
    return read.names;
}

void set(const QStringList& names) {
    userDefaults()->setValue(key, names);
    lastRead() = {userDefaultsPath(), names};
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
