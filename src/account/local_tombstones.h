#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// Ids of notes deleted on this computer, oldest first: a pulled note with such an id never comes
// back. At most 500; shared by every owner and kept across log-outs, in the user defaults under
// LocalTombstones::key. Main thread only.
class LocalTombstoneList {
public:
    // A re-added id becomes the newest; past the cap the oldest go. Writes the list every time.
    void add(const QString& id);
    bool contains(const QString& id);
    QStringList ids(); // oldest first
    // Changes whenever the list may have changed, in whichever list of the process.
    quint64 revision() const { return revision_; }

private:
    void loadIfNeeded();
    static quint64 nextRevision();
    bool loaded_ = false;
    quint64 revision_ = nextRevision();
    QStringList order_;
    QSet<QString> set_;
};

namespace LocalTombstones {
inline constexpr const char* key = "lumora.sticky.tombstones";
inline constexpr int cap = 500;

LocalTombstoneList& shared();
inline void add(const QString& id) {
    shared().add(id);
}
inline bool contains(const QString& id) {
    return shared().contains(id);
}
inline QStringList ids() {
    return shared().ids();
}
// Forgets what was read, so the next call reads the user defaults again (tests).
inline void reloadForTesting() {
    shared() = LocalTombstoneList();
}
// The same test as a trit: 1 tombstoned, -1 not (never 0).
inline int 묘비포함트릿(const QString& id) {
    return contains(id) ? 1 : -1;
}
} // namespace LocalTombstones
