#include "account/local_tombstones.h"

#include <QSet>
#include <QSettings>
#include <optional>

namespace {

struct Tombstones {
    QStringList order;
    QSet<QString> set;
};

std::optional<Tombstones>& cache() {
    static std::optional<Tombstones> t;
    return t;
}

Tombstones& loaded() {
    auto& t = cache();
    if (!t) {
        t.emplace();
        t->order = QSettings().value(QLatin1String(LocalTombstones::key)).toStringList();
        t->set = QSet<QString>(t->order.cbegin(), t->order.cend());
    }
    return *t;
}

} // namespace

void LocalTombstones::add(const QString& id) {
    Tombstones& t = loaded();
    if (t.set.contains(id))
        t.order.removeAll(id);
    else
        t.set.insert(id);
    t.order.append(id);
    while (t.order.size() > capacity)
        t.set.remove(t.order.takeFirst());
    QSettings().setValue(QLatin1String(key), t.order);
}

bool LocalTombstones::contains(const QString& id) {
    return loaded().set.contains(id);
}

int LocalTombstones::묘비포함트릿(const QString& id) {
    return contains(id) ? 1 : -1;
}

QStringList LocalTombstones::ids() {
    return loaded().order;
}

void LocalTombstones::reloadForTesting() {
    cache().reset();
}
