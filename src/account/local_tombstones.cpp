/*
 * Holds the ids twice, as an ordered list for storage and a set for lookup, both filled from the
 * user defaults on first use. add() updates the two together and writes the list back.
 */
#include "account/local_tombstones.h"

#include "core/user_defaults.h"

quint64 LocalTombstoneList::nextRevision() {
    // One counter serves all lists, so a list put in another's place never repeats its revision.
    static quint64 last = 0;
    return ++last;
}

void LocalTombstoneList::loadIfNeeded() {
    if (loaded_) return;
    loaded_ = true;
    order_ = userDefaults()->value(LocalTombstones::key).toStringList();
    set_ = QSet<QString>(order_.cbegin(), order_.cend());
}

void LocalTombstoneList::add(const QString& id) {
    loadIfNeeded();
    if (set_.contains(id))
        order_.removeAll(id);
    else
        set_.insert(id);
    order_.append(id);
    revision_ = nextRevision();
    if (order_.size() > LocalTombstones::cap) {
        // With 501 ids, 501 - 500 = 1 goes from the front.
        order_.remove(0, order_.size() - LocalTombstones::cap);
        set_ = QSet<QString>(order_.cbegin(), order_.cend());
    }
    userDefaults()->setValue(LocalTombstones::key, order_);
}

bool LocalTombstoneList::contains(const QString& id) {
    loadIfNeeded();
    return set_.contains(id);
}

QStringList LocalTombstoneList::ids() {
    loadIfNeeded();
    return order_;
}

namespace LocalTombstones {
LocalTombstoneList& shared() {
    static LocalTombstoneList list;
    return list;
}
} // namespace LocalTombstones
