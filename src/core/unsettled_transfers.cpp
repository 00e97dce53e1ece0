#include "core/unsettled_transfers.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/json_read.h"
#include "core/text_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

namespace UnsettledTransfers {
namespace {

std::optional<Entry> entryFrom(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    const QStringList texts{"account", "to", "asset", "memo", "idem"};
    for (const QString& k : texts)
        if (!o.value(k).isString()) return std::nullopt;
    const std::optional<qint64> amount =
        readInteger(o.value("amount").toString(), 1, std::numeric_limits<qint64>::max());
    if (!amount || o.value("idem").toString().isEmpty()) return std::nullopt;
    return Entry{{o.value("account").toString(), o.value("to").toString(), *amount,
                  o.value("asset").toString(), o.value("memo").toString()},
                 o.value("idem").toString()};
}

// Keys settled or checked in this run whose removal could not be written yet: they are settled all the
// same, and the next write that lands leaves them out.
QSet<QString>& doneHere() {
    static QSet<QString> keys;
    return keys;
}

struct Listener {
    QPointer<QObject> owner;
    std::function<void(const Settlement&)> heard;
};
QList<Listener>& listeners() {
    static QList<Listener> list;
    return list;
}

Reading readFile() {
    Reading r;
    QFile f(path());
    if (!f.exists()) return r;
    if (!f.open(QIODevice::ReadOnly)) {
        ErrorLog::record(QStringLiteral("미확인 송금 기록을 읽지 못함: ") + f.errorString());
        r.problem = Reading::Problem::unreadable;
        return r;
    }
    const QJsonDocument doc = readJsonKeepingFeff(f.readAll());
    f.close();
    bool usable = doc.isObject() && doc.object().value("transfers").isArray();
    if (usable) {
        for (const QJsonValue& v : doc.object().value("transfers").toArray()) {
            const std::optional<Entry> e = entryFrom(v);
            if (!e) {
                usable = false;
                break;
            }
            if (!doneHere().contains(e->key)) r.entries << *e;
        }
    }
    if (usable) return r;
    r.entries.clear();
    r.aside = path() + QStringLiteral(".unusable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    if (!QFile::rename(path(), r.aside)) {
        // Neither used nor moved: it stays where it is, and nothing overwrites it.
        ErrorLog::record(QStringLiteral("미확인 송금 기록을 읽지 못함: 옆에 둘 수 없음"));
        r.problem = Reading::Problem::unreadable;
        r.aside.clear();
        return r;
    }
    ErrorLog::record(QStringLiteral("미확인 송금 기록을 쓸 수 없어 옆에 둠: ") + r.aside);
    r.problem = Reading::Problem::setAside;
    return r;
}

QString writeFile(const QList<Entry>& entries) {
    if (!AppPaths::makePrivateFolder(AppPaths::appDataDir())) return QStringLiteral("폴더를 만들 수 없음");
    QJsonArray list;
    for (const Entry& e : entries)
        list.append(QJsonObject{{"account", e.intent.account},
                                {"to", e.intent.to},
                                {"amount", QString::number(e.intent.amount)},
                                {"asset", e.intent.asset},
                                {"memo", e.intent.memo},
                                {"idem", e.key}});
    const QString failure = AtomicFile::write(
        path(), QJsonDocument(QJsonObject{{"transfers", list}}).toJson(QJsonDocument::Compact));
    if (failure.isEmpty()) doneHere().clear();
    return failure;
}

// Takes the keys out of the store; what cannot be written stays settled for this run.
void drop(const QStringList& keys) {
    for (const QString& k : keys)
        doneHere().insert(k);
    const Reading r = readFile();
    if (r.problem != Reading::Problem::none) return;
    if (const QString failure = writeFile(r.entries); !failure.isEmpty())
        ErrorLog::record(QStringLiteral("미확인 송금 기록 저장 실패: ") + failure);
}

QString shownTransfer(const WalletIntent& t) {
    return neutraliseControls(graphemeCut(t.to, 40)) + u' ' + QString::number(t.amount) + u' ' +
           neutraliseControls(graphemeCut(t.asset, 10));
}

} // namespace

QString path() {
    return QDir(AppPaths::appDataDir()).filePath(QString::fromLatin1(fileName));
}

Reading read() {
    return readFile();
}

std::optional<Entry> latestFor(const Reading& reading, const WalletIntent& intent) {
    for (qsizetype i = reading.entries.size() - 1; i >= 0; --i)
        if (reading.entries[i].intent == intent) return reading.entries[i];
    return std::nullopt;
}

Result<QString, QString> newKey(const WalletIntent& intent) {
    Reading r = readFile();
    // An unreadable store is never overwritten: the keys in it may still be the only record.
    if (r.problem == Reading::Problem::unreadable) return Result<QString, QString>::failure(notReadText);
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    r.entries << Entry{intent, key};
    if (const QString failure = writeFile(r.entries); !failure.isEmpty()) {
        ErrorLog::record(QStringLiteral("미확인 송금 기록 저장 실패: ") + failure);
        return Result<QString, QString>::failure(notSavedText);
    }
    return Result<QString, QString>::success(key);
}

void settled(const Settlement& settlement) {
    drop({settlement.key});
    auto& all = listeners();
    all.removeIf([](const Listener& l) { return !l.owner; });
    // A listener may add listeners or close windows: walk a copy, skipping owners gone meanwhile.
    const QList<Listener> now = all;
    for (const Listener& l : now)
        if (l.owner) l.heard(settlement);
}

void forget(const QStringList& keys) {
    if (!keys.isEmpty()) drop(keys);
}

void onSettled(QObject* owner, std::function<void(const Settlement&)> listener) {
    listeners().append({owner, std::move(listener)});
}

QStringList launchKeys(const Reading& reading, const std::optional<QString>& account) {
    QStringList keys;
    if (!account) return keys;
    for (const Entry& e : reading.entries)
        if (e.intent.account == *account) keys << e.key;
    return keys;
}

QString launchNotice(const Reading& reading, const std::optional<QString>& account) {
    switch (reading.problem) {
    case Reading::Problem::unreadable:
        return QStringLiteral("확인되지 않은 송금 기록을 읽지 못했습니다 — 잔액을 확인하세요");
    case Reading::Problem::setAside:
        return QStringLiteral("확인되지 않은 송금 기록이 손상되어 옆에 두었습니다(") +
               QFileInfo(reading.aside).fileName() + QStringLiteral(") — 잔액을 확인하세요");
    case Reading::Problem::none:
        break;
    }
    QList<WalletIntent> mine;
    for (const Entry& e : reading.entries)
        if (account && e.intent.account == *account) mine << e.intent;
    if (mine.isEmpty()) return {};
    constexpr int shown = 3;
    QStringList parts;
    for (qsizetype i = 0; i < mine.size() && i < shown; ++i)
        parts << shownTransfer(mine[i]);
    if (mine.size() > shown) parts << QStringLiteral("외 %1건").arg(mine.size() - shown);
    return QStringLiteral("확인되지 않은 송금이 있습니다: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(" — 잔액을 확인하세요");
}

} // namespace UnsettledTransfers
