#include "account/sync_ledger.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/json_read.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

struct LedgerFile {
    QString owner;
    QHash<QString, QJsonObject> map;
    QList<SyncLedgerStore::Deletion> deletions;
};

// "deleted": [{"id": String, "ts": Double, "owner": String (absent: whoever logs in next)}]
QList<SyncLedgerStore::Deletion> readDeletions(const QJsonValue& v) {
    QList<SyncLedgerStore::Deletion> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        if (!o.value("id").isString() || !o.value("ts").isDouble()) continue;
        out.append({o.value("owner").toString(), o.value("id").toString(), o.value("ts").toDouble()});
    }
    return out;
}

// A missing, unreadable or malformed file gives nothing; entries are taken all or none.
std::optional<LedgerFile> readLedgerFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = readJsonKeepingFeff(f.readAll());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject top = doc.object();
    LedgerFile out;
    out.owner = top.value("owner").isString() ? top.value("owner").toString() : QString();
    out.deletions = readDeletions(top.value("deleted"));
    const QJsonValue notes = top.value("notes");
    if (!notes.isObject()) return out;
    const QJsonObject entries = notes.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject()) {
            out.map.clear();
            return out;
        }
        out.map.insert(it.key(), it.value().toObject());
    }
    return out;
}

QString writeLedgerFile(const QString& path, const QString& owner, const QHash<QString, QJsonObject>& map,
                        const QList<SyncLedgerStore::Deletion>& deletions = {}) {
    QJsonObject notes;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        notes.insert(it.key(), it.value());
    QJsonObject top{{"owner", owner}, {"notes", notes}};
    if (!deletions.isEmpty()) {
        QJsonArray list;
        for (const SyncLedgerStore::Deletion& d : deletions) {
            QJsonObject o{{"id", d.id}, {"ts", d.ts}};
            if (!d.owner.isEmpty()) o.insert("owner", d.owner);
            list.append(o);
        }
        top.insert("deleted", list);
    }
    return AtomicFile::write(path, QJsonDocument(top).toJson(QJsonDocument::Compact));
}

} // namespace

SyncLedgerStore::SyncLedgerStore(std::function<QString()> path) : path_(std::move(path)) {}

void SyncLedgerStore::loadIfNeeded() {
    if (loaded_) return;
    loaded_ = true; // a file that cannot be read is not tried again in this run
    ++revision_;
    if (std::optional<LedgerFile> file = readLedgerFile(path_())) {
        owner_ = file->owner;
        map_ = std::move(file->map);
        deletions_ = std::move(file->deletions);
    }
    readAside();
}

// Beside the ledger: "sync-ledger.<owner as hex>.json".
QString SyncLedgerStore::asidePath(const QString& owner) const {
    QString path = path_();
    if (path.endsWith(QLatin1String(".json"))) path.chop(5);
    return path + '.' + QString::fromLatin1(owner.toUtf8().toHex()) + QLatin1String(".json");
}

void SyncLedgerStore::readAside() {
    ++revision_;
    elsewhere_.clear();
    const QFileInfo main(path_());
    const QString stem = main.completeBaseName();
    const QStringList names =
        main.dir().entryList({stem + QLatin1String(".*.json")}, QDir::Files | QDir::Readable);
    for (const QString& name : names) {
        const std::optional<LedgerFile> file = readLedgerFile(main.dir().filePath(name));
        if (!file || file->owner.isEmpty() || file->owner == owner_) continue;
        for (auto it = file->map.cbegin(); it != file->map.cend(); ++it)
            elsewhere_.insert(it.key(), file->owner);
    }
}

void SyncLedgerStore::bind(const QString& owner) {
    loadIfNeeded();
    if (owner == owner_) return;
    // The previous account's ledger waits for its next log-in; its notes are not this account's.
    if (!owner_.isEmpty() && !map_.isEmpty()) {
        asideUnwritten_.insert(owner_, map_);
        for (auto it = map_.cbegin(); it != map_.cend(); ++it)
            elsewhere_.insert(it.key(), owner_);
    }
    const QString kept = owner.isEmpty() ? QString() : asidePath(owner);
    std::optional<QHash<QString, QJsonObject>> resumed;
    bool resumedFromFile = false;
    if (asideUnwritten_.contains(owner)) {
        resumed = asideUnwritten_.take(owner);
    } else if (!kept.isEmpty()) {
        if (std::optional<LedgerFile> file = readLedgerFile(kept); file && file->owner == owner) {
            resumed = std::move(file->map);
            resumedFromFile = true;
        }
    }
    owner_ = owner;
    map_ = resumed ? std::move(*resumed) : QHash<QString, QJsonObject>();
    elsewhere_.removeIf([&](const auto& it) { return it.value() == owner || map_.contains(it.key()); });
    initialPullDone = false;
    changed_ = true;
    ++revision_;
    persist();
    if (resumedFromFile && !changed_) QFile::remove(kept); // now held by the ledger itself
}

void SyncLedgerStore::reset() {
    loadIfNeeded();
    initialPullDone = false;
    pushAfterPull = false;
    retryDelay = 0;
    persist();
}

void SyncLedgerStore::logWriteFailure(const QString& failure) {
    if (writeFailed) writeFailed();
    if (writeFailureLogged_) return;
    writeFailureLogged_ = true;
    ErrorLog::record(QStringLiteral("동기화 원장 저장 실패: ") + failure);
}

void SyncLedgerStore::persist() {
    if ((!changed_ && asideUnwritten_.isEmpty()) || writesHeld_) return;
    // Another account's entries first: the file keeps naming that account until they are safe.
    for (auto it = asideUnwritten_.begin(); it != asideUnwritten_.end();) {
        const QString failure = writeLedgerFile(asidePath(it.key()), it.key(), it.value());
        if (!failure.isEmpty()) {
            logWriteFailure(failure);
            return;
        }
        it = asideUnwritten_.erase(it);
    }
    if (!changed_) return;
    const QString failure = writeLedgerFile(path_(), owner_, map_, deletions_);
    // The ledger in memory stays right; a stale file only makes notes look changed once more.
    if (!failure.isEmpty()) {
        logWriteFailure(failure);
        return;
    }
    changed_ = false;
}

QList<SyncLedgerStore::Deletion> SyncLedgerStore::deletions() {
    loadIfNeeded();
    return deletions_;
}

void SyncLedgerStore::setDeletions(const QList<Deletion>& deletions) {
    loadIfNeeded();
    if (deletions == deletions_) return;
    deletions_ = deletions;
    changed_ = true;
}

std::optional<QString> SyncLedgerStore::sig(const QString& id) {
    loadIfNeeded();
    const auto it = map_.constFind(id);
    if (it == map_.cend()) return std::nullopt;
    const QJsonValue g = it->value(QLatin1String("g"));
    if (!g.isString()) return std::nullopt;
    return g.toString();
}

std::optional<double> SyncLedgerStore::serverTs(const QString& id) {
    loadIfNeeded();
    const auto it = map_.constFind(id);
    if (it == map_.cend()) return std::nullopt;
    const QJsonValue s = it->value(QLatin1String("s"));
    if (!s.isDouble()) return std::nullopt;
    return s.toDouble();
}

void SyncLedgerStore::record(const QString& id, double serverTs, const std::optional<QString>& sig) {
    loadIfNeeded();
    QJsonObject entry{{"s", serverTs}};
    if (sig) entry.insert("g", *sig);
    auto it = map_.find(id);
    if (it != map_.end() && it->contains(QLatin1String("m")))
        entry.insert("m", it->value(QLatin1String("m")));
    if (it != map_.end() && *it == entry) return;
    if (it == map_.end())
        map_.insert(id, entry);
    else
        *it = entry;
    changed_ = true;
    ++revision_;
}

std::optional<double> SyncLedgerStore::setSince(const QString& id) {
    loadIfNeeded();
    const QJsonValue m = map_.value(id).value(QLatin1String("m"));
    if (!m.isDouble()) return std::nullopt;
    return m.toDouble();
}

void SyncLedgerStore::recordSetSince(const QString& id, double since) {
    loadIfNeeded();
    // Only for a note this account knows: it never makes the note this account's.
    const auto entry = map_.find(id);
    if (entry == map_.end() || entry->value(QLatin1String("m")) == QJsonValue(since)) return;
    entry->insert("m", since);
    changed_ = true;
    ++revision_;
}

void SyncLedgerStore::forget(const QString& id) {
    loadIfNeeded();
    if (!map_.remove(id)) return;
    changed_ = true;
    ++revision_;
}

QString SyncLedgerStore::ownerKnowing(const QString& id) {
    loadIfNeeded();
    return map_.contains(id) ? owner_ : elsewhere_.value(id);
}

bool SyncLedgerStore::belongsElsewhere(const QString& id) {
    loadIfNeeded();
    return !map_.contains(id) && elsewhere_.contains(id);
}

QString SyncLedgerStore::owner() {
    loadIfNeeded();
    return owner_;
}

void SyncLedgerStore::nextRetryDelay() {
    retryDelay = SyncLedger::retryDelayAfter(retryDelay);
}

namespace {

// JSON string text over the UTF-8 bytes: runs that need no escape are copied whole.
void appendString(QByteArray& out, const QString& s) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const char* run = p;
    for (; p != end; ++p) {
        const auto u = static_cast<unsigned char>(*p);
        if (u >= 0x20 && u != '"' && u != '\\' && u != '/') continue;
        out.append(run, p - run);
        run = p + 1;
        switch (u) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '/':
            out.append("\\/", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char esc[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
            out.append(esc, 6);
        }
        }
    }
    out.append(run, p - run);
    out.append('"');
}

// The shortest text that reads back as the same double.
void appendNumber(QByteArray& out, double d) {
    if (!std::isfinite(d)) {
        out.append("null", 4);
        return;
    }
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, result.ptr - buf);
}

void appendInteger(QByteArray& out, qint64 v) {
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, result.ptr - buf);
}

// Keys in ascending order, as the signature's definition sorts them.
void appendKey(QByteArray& out, const char* key, bool& first) {
    if (!first) out.append(',');
    first = false;
    out.append('"').append(key).append("\":");
}

} // namespace

namespace SyncLedger {

QString ledgerPath() {
    const QString dir = AppPaths::appDataDir();
    QDir().mkpath(dir);
    return dir + '/' + QLatin1String(fileName);
}

SyncLedgerStore& shared() {
    static SyncLedgerStore ledger(ledgerPath);
    return ledger;
}

QByteArray signedText(const MemoMergeItem& m) {
    QByteArray out;
    out.reserve(160 + m.text.size() * 3 + m.links.size() * 40);
    bool first = true;
    out.append('{');
    appendKey(out, "a", first);
    appendNumber(out, m.a);
    appendKey(out, "b", first);
    appendNumber(out, m.b);
    if (m.collapsed) {
        appendKey(out, "collapsed", first);
        out.append(*m.collapsed ? "true" : "false");
    }
    appendKey(out, "displayUUID", first);
    appendString(out, m.displayUUID);
    if (m.expandedHeight) {
        appendKey(out, "expandedHeight", first);
        appendNumber(out, *m.expandedHeight);
    }
    appendKey(out, "fontSize", first);
    appendNumber(out, m.fontSize);
    appendKey(out, "g", first);
    appendNumber(out, m.g);
    appendKey(out, "height", first);
    appendNumber(out, m.height);
    appendKey(out, "id", first);
    appendString(out, m.id);
    appendKey(out, "links", first);
    QStringList links = m.links;
    links.sort();
    out.append('[');
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (i) out.append(',');
        appendString(out, links.at(i));
    }
    out.append(']');
    appendKey(out, "offsetX", first);
    appendNumber(out, m.offsetX);
    appendKey(out, "offsetY", first);
    appendNumber(out, m.offsetY);
    appendKey(out, "r", first);
    appendNumber(out, m.r);
    if (m.spaceID) {
        appendKey(out, "spaceID", first);
        appendInteger(out, *m.spaceID);
    }
    if (m.spaceOrderIndex) {
        appendKey(out, "spaceOrderIndex", first);
        appendInteger(out, *m.spaceOrderIndex);
    }
    appendKey(out, "text", first);
    appendString(out, m.text);
    appendKey(out, "width", first);
    appendNumber(out, m.width);
    out.append('}');
    return out;
}

QString signature(const MemoMergeItem& item) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(signedText(item));
    hash.addData(QByteArrayView("|set="));
    if (item.setName) hash.addData(item.setName->toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

PullDecision pullDecision(double remoteTs, std::optional<double> knownServerTs, bool localDirty,
                          bool sameContent, double localUpdatedAt) {
    // Without a known server time nothing tells which side holds lines the other lacks (the ledger
    // was started afresh, or every reply of a first push was lost): the local note stays and goes
    // out without a base time, so the cloud merges both texts.
    Q_UNUSED(localUpdatedAt);
    if (!knownServerTs) return sameContent ? PullDecision::skip : PullDecision::keepLocal;
    if (*knownServerTs >= remoteTs) return PullDecision::skip;
    return localDirty ? PullDecision::keepLocal : PullDecision::apply;
}

double retryDelayAfter(double current) {
    return current == 0 ? 15 : std::min(2 * current, 300.0);
}

} // namespace SyncLedger
