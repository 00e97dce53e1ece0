/*
 * Turns the JSON objects of the memo and messenger services into typed records and back. Each
 * reader checks the type of a value before taking it and reports trouble through its return value:
 * an empty optional, or a failed Result for StickerBody. Merge items, inbox entries and users are
 * read leniently, with fallbacks for many bad fields, while StickerBody refuses a wrongly typed
 * one. A note goes out through fromNote and toDict and comes back through from and toNoteData, and
 * some fields are dropped on each leg. The only state kept between calls is the computer's name,
 * worked out once.
 */
#include "core/exchange_records.h"

#include "core/clock.h"
#include "core/memo_token.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSysInfo>
#include <cmath>

namespace {

// Lenient reading of service replies: JSON true and false count as the numbers 1 and 0.
std::optional<double> anyNumber(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    if (v.isBool()) return v.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// A double that fits a signed 64-bit integer once its fraction is cut off toward zero.
std::optional<qint64> truncatedInt64(double d) {
    // This has to come before the range test: NaN compares false with both limits and would reach
    // the cast, which is undefined for it.
    if (!std::isfinite(d)) return std::nullopt;
    const double t = std::trunc(d);
    // 2^63 is exact in a double; everything below it down to -2^63 fits.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<qint64>(t);
}

// Any number, fraction cut off; integers the parser kept exact stay exact.
std::optional<qint64> anyInteger(const QJsonValue& v) {
    if (v.isDouble()) {
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
        return truncatedInt64(v.toDouble());
    }
    if (v.isBool()) return v.toBool() ? 1 : 0;
    return std::nullopt;
}

std::optional<QString> string(const QJsonValue& v) {
    // toString() alone answers a wrong type with an empty string, so the check keeps "not a
    // string" apart from a string that is empty.
    if (v.isString()) return v.toString();
    return std::nullopt;
}

std::optional<QStringList> stringArray(const QJsonValue& v) {
    if (!v.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        // One element of another type rejects the whole list, so callers never get a shortened
        // one. An empty array is a valid, empty list.
        if (!e.isString()) return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

QJsonArray toArray(const QStringList& list) {
    QJsonArray out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

// An exact whole number within 64 signed bits, as the strict record rules demand.
std::optional<qint64> exactInteger(const QJsonValue& v) {
    // Booleans stop here, unlike in anyInteger.
    if (!v.isDouble()) return std::nullopt;
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    const double d = v.toDouble();
    // 5.0 passes as 5 and 5.5 is refused. An infinity equals its own truncation, so it is left to
    // truncatedInt64 to turn away.
    if (std::trunc(d) != d) return std::nullopt;
    return truncatedInt64(d);
}

QString prettyHostName() {
    QFile f(QStringLiteral("/etc/machine-info"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // The first line with this key decides, even when its value is empty; computerName() then
        // falls back to the host name.
        if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
        QByteArray value = line.mid(int(qstrlen("PRETTY_HOSTNAME=")));
        // Quotes go only as a matching pair. The size test keeps a value that is a single quote
        // character from being taken for both ends of one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return {};
}

} // namespace

// The name is worked out on the first call and kept for the run, so renaming the computer shows
// only after a restart.
QString computerName() {
    // The pretty name is what the desktop shows as the computer's name; the host name otherwise.
    static const QString name = [] {
        const QString n = prettyHostName();
        return n.isEmpty() ? QSysInfo::machineHostName() : n;
    }();
    return name;
}

QString deviceName() {
    const QString n = computerName();
    return n.isEmpty() ? QStringLiteral("맥") : n;
}

// MARK: MemoMergeItem

QJsonObject MemoMergeItem::toDict() const {
    // setName, mergedAt and mergedFrom are not part of the request, so a dictionary made here and
    // read back by from() has lost them.
    QJsonObject d{
        {"id", id},
        {"ts", ts},
        {"text", text},
        {"r", r},
        {"g", g},
        {"b", b},
        {"a", a},
        {"offsetX", offsetX},
        {"offsetY", offsetY},
        {"width", width},
        {"height", height},
        {"fontSize", fontSize},
        {"links", toArray(links)},
        {"displayUUID", displayUUID},
    };
    // An unset optional leaves its key out altogether; no null is sent in its place.
    if (spaceID) d.insert("spaceID", *spaceID);
    if (spaceOrderIndex) d.insert("spaceOrderIndex", *spaceOrderIndex);
    if (collapsed) d.insert("collapsed", *collapsed);
    if (expandedHeight) d.insert("expandedHeight", *expandedHeight);
    if (baseTs) d.insert("baseTs", *baseTs);
    if (setSince) d.insert("setSince", *setSince);
    d.insert("device", deviceName());
    return d;
}

std::optional<MemoMergeItem> MemoMergeItem::from(const QJsonObject& d) {
    const auto id = string(d.value("id"));
    if (!id) return std::nullopt;
    MemoMergeItem m;
    m.id = *id;
    // The fallback also replaces a value of the wrong type, not just a missing one: a width of
    // "300" in quotes gives 240. The numbers passed below repeat the defaults of the struct in the
    // header, so change both together.
    const auto num = [&](const char* key, double fallback) {
        return anyNumber(d.value(key)).value_or(fallback);
    };
    m.ts = num("ts", 0);
    m.text = string(d.value("text")).value_or(QString());
    m.r = num("r", 1.0);
    m.g = num("g", 0.96);
    m.b = num("b", 0.62);
    m.a = num("a", 1.0);
    m.offsetX = num("offsetX", 0);
    m.offsetY = num("offsetY", 0);
    m.width = num("width", 240);
    m.height = num("height", 220);
    m.fontSize = num("fontSize", 14);
    m.links = stringArray(d.value("links")).value_or(QStringList());
    m.displayUUID = string(d.value("displayUUID")).value_or(QStringLiteral("main"));
    // These stay unset when missing or unreadable, but a fraction is merely cut off: 3.7 is read
    // as 3.
    m.spaceID = anyInteger(d.value("spaceID"));
    m.spaceOrderIndex = anyInteger(d.value("spaceOrderIndex"));
    const QJsonValue collapsed = d.value("collapsed");
    if (collapsed.isBool()) {
        m.collapsed = collapsed.toBool();
    } else if (collapsed.isDouble()) {
        // Only a whole number counts as a flag here (0 false, anything else true).
        const double c = collapsed.toDouble();
        // A value such as 0.5 leaves collapsed unset, where anyNumber would have let it through as
        // a number.
        if (std::isfinite(c) && std::trunc(c) == c) m.collapsed = c != 0;
    }
    m.expandedHeight = anyNumber(d.value("expandedHeight"));
    // baseTs is ours to send, never the server's to set.
    m.mergedAt = anyNumber(d.value("mergedAt"));
    m.mergedFrom = string(d.value("mergedFrom"));
    m.setName = string(d.value("setName"));
    m.setSince = anyNumber(d.value("setSince"));
    return m;
}

MemoMergeItem MemoMergeItem::fromNote(const NoteData& n) {
    MemoMergeItem m;
    m.id = n.id;
    m.ts = n.updatedAt.value_or(nowSeconds());
    m.text = n.text;
    m.r = n.r;
    m.g = n.g;
    m.b = n.b;
    m.a = n.a;
    m.offsetX = n.offsetX;
    m.offsetY = n.offsetY;
    m.width = n.width;
    m.height = n.height;
    m.fontSize = n.fontSize.value_or(14);
    m.links = n.links.value_or(QStringList());
    m.displayUUID = n.displayUUID;
    m.spaceID = n.spaceID;
    m.spaceOrderIndex = n.spaceOrderIndex;
    m.collapsed = n.collapsed;
    m.expandedHeight = n.expandedHeight;
    m.baseTs = n.updatedAt;
    m.setName = n.setName;
    return m;
}

NoteData MemoMergeItem::toNoteData() const {
    // baseTs, setSince, mergedAt and mergedFrom have no place in the result; a caller that needs
    // them must read them from the item first. ts becomes updatedAt, so a later fromNote yields it
    // as both ts and baseTs. A font size or link list that was unset before fromNote comes back
    // set, to 14 or an empty list.
    NoteData n;
    n.id = id;
    n.text = text;
    n.r = r;
    n.g = g;
    n.b = b;
    n.a = a;
    n.displayUUID = displayUUID;
    n.offsetX = offsetX;
    n.offsetY = offsetY;
    n.width = width;
    n.height = height;
    n.fontSize = fontSize;
    n.links = links;
    n.updatedAt = ts;
    n.spaceID = spaceID;
    n.spaceOrderIndex = spaceOrderIndex;
    n.collapsed = collapsed;
    n.expandedHeight = expandedHeight;
    n.setName = setName;
    return n;
}

// MARK: StickerBody

Result<QByteArray, QString> StickerBody::encode() const {
    // JSON has no notation for NaN or infinity and Qt writes null for them, which decode()
    // refuses. Failing here tells the sender instead of producing a message the receiver cannot
    // read.
    for (double v : {r, g, b, a, width, height, fontSize})
        if (!std::isfinite(v))
            return Result<QByteArray, QString>::failure(QStringLiteral("non-finite number"));
    QJsonObject o{{"text", text}, {"r", r},         {"g", g},           {"b", b},
                  {"a", a},       {"width", width}, {"height", height}, {"fontSize", fontSize}};
    if (reply_to) o.insert("reply_to", *reply_to);
    if (attachments) o.insert("attachments", toArray(*attachments));
    return Result<QByteArray, QString>::success(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

Result<StickerBody, QString> StickerBody::decode(const QByteArray& json) {
    using R = Result<StickerBody, QString>;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError) return R::failure(err.errorString());
    if (!doc.isObject()) return R::failure(QStringLiteral("not an object"));
    const QJsonObject o = doc.object();

    StickerBody s;
    const QJsonValue text = o.value("text");
    if (!text.isString()) return R::failure(QStringLiteral("text"));
    s.text = text.toString();
    // Each key is paired with the member it fills, and the pointers lead into s, which must stay
    // in place until the loop ends. The first bad key in this order becomes the failure text.
    const std::pair<const char*, double*> floats[] = {{"r", &s.r},
                                                      {"g", &s.g},
                                                      {"b", &s.b},
                                                      {"a", &s.a},
                                                      {"width", &s.width},
                                                      {"height", &s.height},
                                                      {"fontSize", &s.fontSize}};
    for (const auto& [key, field] : floats) {
        const QJsonValue v = o.value(key);
        // Integers pass, since isDouble() is true for every JSON number; true, null and a missing
        // key do not.
        if (!v.isDouble()) return R::failure(QString::fromLatin1(key));
        *field = v.toDouble();
    }
    const QJsonValue reply = o.value("reply_to");
    // Missing and null both mean "no reply". Anything else must be an exact integer: 12 is taken,
    // while 12.5, true and "12" fail the whole body.
    if (!reply.isUndefined() && !reply.isNull()) {
        s.reply_to = exactInteger(reply);
        if (!s.reply_to) return R::failure(QStringLiteral("reply_to"));
    }
    const QJsonValue att = o.value("attachments");
    if (!att.isUndefined() && !att.isNull()) {
        // An empty array is kept as an empty list, distinct from no attachments at all, and
        // encode() writes the two differently.
        s.attachments = stringArray(att);
        if (!s.attachments) return R::failure(QStringLiteral("attachments"));
    }
    return R::success(s);
}

// MARK: StickerInboxItem

std::optional<StickerInboxItem> StickerInboxItem::fromDict(const QJsonObject& d) {
    StickerInboxItem item;
    item.ts = anyNumber(d.value("ts")).value_or(0);
    const QJsonValue f = d.value("friend");
    // Only true or exactly 1 marks a friend. A 2 or the text "true" makes the entry a stranger's,
    // which then needs a rid to be kept.
    item.friend_ = (f.isBool() && f.toBool()) || (f.isDouble() && f.toDouble() == 1.0);
    if (item.friend_) {
        // The fraction is cut before the sign is tested, so 7.9 becomes 7 and -0.5 becomes 0 and
        // passes, while -1 is refused.
        const auto seq = anyInteger(d.value("seq"));
        const auto room = string(d.value("room"));
        const auto from = string(d.value("from"));
        const auto body = string(d.value("body"));
        // A seq that is not a number, negative, or beyond 64 bits is no message we can point to.
        if (!seq || *seq < 0 || !room || !from || !body) return std::nullopt;
        item.room = room;
        item.seq = seq;
        item.from = from;
        item.body = body;
        return item;
    }
    const auto rid = string(d.value("rid"));
    // Without a rid there is nothing to identify a stranger's entry by, so an empty one is refused
    // as well. The strings of a friend's entry may be empty.
    if (!rid || rid->isEmpty()) return std::nullopt;
    item.rid = rid;
    return item;
}

// MARK: LumoraUser

std::optional<LumoraUser> LumoraUser::from(const QJsonObject& d) {
    const auto id = string(d.value("id"));
    if (!id) return std::nullopt;
    // The id stands in for a name that is missing or not a string; an empty name is kept as it is.
    return LumoraUser{*id, string(d.value("name")).value_or(*id),
                      string(d.value(QStringLiteral("아바타색")))};
}
