#include "core/unsettled_transfers.h"

#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/error_log.h"
#include "core/json_read.h"
#include "core/text_rules.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <optional>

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

// The entries of the file; a file that cannot be used is set aside (never overwritten: the keys it
// holds may still be needed by hand) and the store starts again.
QList<Entry> readFile() {
    QFile f(path());
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly)) {
        ErrorLog::record(QStringLiteral("미확인 송금 기록을 읽지 못함: ") + f.errorString());
        return {};
    }
    const QJsonDocument doc = readJsonKeepingFeff(f.readAll());
    f.close();
    QList<Entry> out;
    bool usable = doc.isObject() && doc.object().value("transfers").isArray();
    if (usable) {
        for (const QJsonValue& v : doc.object().value("transfers").toArray()) {
            const std::optional<Entry> e = entryFrom(v);
            if (!e) {
                usable = false;
                break;
            }
            out << *e;
        }
    }
    if (usable) return out;
    const QString aside =
        path() + QStringLiteral(".unusable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QFile::rename(path(), aside);
    ErrorLog::record(QStringLiteral("미확인 송금 기록을 쓸 수 없어 옆에 둠: ") + aside);
    return {};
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
    return AtomicFile::write(path(),
                             QJsonDocument(QJsonObject{{"transfers", list}}).toJson(QJsonDocument::Compact));
}

} // namespace

QString path() {
    return QDir(AppPaths::appDataDir()).filePath(QString::fromLatin1(fileName));
}

Result<QString, QString> keyFor(const WalletIntent& intent) {
    QList<Entry> all = readFile();
    for (const Entry& e : all)
        if (e.intent == intent) return Result<QString, QString>::success(e.key);
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    all << Entry{intent, key};
    const QString failure = writeFile(all);
    if (!failure.isEmpty()) {
        ErrorLog::record(QStringLiteral("미확인 송금 기록 저장 실패: ") + failure);
        return Result<QString, QString>::failure(failure);
    }
    return Result<QString, QString>::success(key);
}

void settled(const QString& key) {
    QList<Entry> all = readFile();
    if (all.removeIf([&](const Entry& e) { return e.key == key; }) == 0) return;
    // Left in the file, the key only makes a later repeat of the same intent a no-op at the service.
    if (const QString failure = writeFile(all); !failure.isEmpty())
        ErrorLog::record(QStringLiteral("미확인 송금 기록 저장 실패: ") + failure);
}

QList<Entry> entries() {
    return readFile();
}

QString launchNotice(const QList<Entry>& entries) {
    if (entries.isEmpty()) return {};
    constexpr int shown = 3;
    QStringList parts;
    for (qsizetype i = 0; i < entries.size() && i < shown; ++i) {
        const WalletIntent& t = entries[i].intent;
        parts << neutraliseControls(graphemeCut(t.to, 40)) + u' ' + QString::number(t.amount) + u' ' +
                     neutraliseControls(graphemeCut(t.asset, 10));
    }
    if (entries.size() > shown) parts << QStringLiteral("외 %1건").arg(entries.size() - shown);
    return QStringLiteral("확인되지 않은 송금이 있습니다: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(" — 잔액을 확인하세요");
}

} // namespace UnsettledTransfers
