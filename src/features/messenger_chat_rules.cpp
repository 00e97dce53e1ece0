/*
 * Turns the messenger's chat list reply into display lines and decides how often to poll and what
 * to acknowledge. A reply body is first judged by its JSON shape; rows of an accepted list are
 * then read into messages with defaults for missing fields, and each message is formatted as one
 * line. The functions keep no state between calls, so the caller supplies the sequence numbers,
 * the poll count and the zone offset.
 */
#include "features/messenger_chat_rules.h"

#include "core/text_rules.h"
#include "net/json_transport.h"
#include "net/service_reply.h"

#include <QJsonValue>
#include <QVariant>
#include <cmath>
#include <limits>

namespace {

// An integer of the reply: a JSON number that is a whole number within range, or a decimal text with
// an optional sign; nothing otherwise.
std::optional<qint64> intOf(const QJsonValue& v) {
    if (v.isDouble()) {
        const QVariant exact = v.toVariant();
        // Taking the integer directly keeps large values exact, where a double would round beyond
        // 2^53.
        if (exact.typeId() == QMetaType::LongLong) return exact.toLongLong();
        const double d = v.toDouble();
        // The bounds lie just inside the 64-bit range, so the cast below cannot overflow; 3.0
        // passes and 3.5 does not.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<qint64>(d);
    }
    if (v.isString())
        return readInteger(v.toString(), std::numeric_limits<qint64>::min(),
                           std::numeric_limits<qint64>::max());
    return std::nullopt;
}

} // namespace

int featureCidReuse(const QString& storedKey, const QString& newKey) {
    // An empty stored key matches nothing, not even an empty new key.
    if (storedKey.isEmpty()) return -1;
    return storedKey == newKey ? 1 : -1;
}

// Both names are trimmed before comparing, so " bob " is refused as a peer when the user is "bob".
int featurePeerValid(const QString& peer, const QString& me) {
    const QString p = trimSpacesAndTabs(peer);
    if (p.isEmpty() || p == trimSpacesAndTabs(me)) return -1;
    return 1;
}

QString featureChatClassify(const QString& shape, const QString& error) {
    if (shape == QStringLiteral("배열")) return QStringLiteral("목록");
    if (shape == QStringLiteral("객체") && error == QStringLiteral("auth")) return QStringLiteral("auth");
    return QStringLiteral("오류");
}

int featureAckable(int visible, int key) {
    return visible == 1 && key == 1 ? 1 : -1;
}

qint64 featureAckTarget(qint64 lastSeq, qint64 ackedSeq) {
    // With lastSeq 7 and ackedSeq 5 the target is 7; once both are 7 the result is -1, meaning
    // there is nothing to acknowledge.
    return ackedSeq < lastSeq ? lastSeq : -1;
}

qint64 featurePosMod(qint64 a, qint64 m) {
    if (m <= 0) return 0;
    // The remainder takes the sign of the dividend, so -1 modulo 86400 is first -1 and then
    // becomes 86399. The check above keeps a zero modulus from dividing.
    const qint64 r = a % m;
    return r < 0 ? r + m : r;
}

// Expects n to be zero or more; the time text passes only 0 to 59.
QString featureTwoDigits(qint64 n) {
    return n > 9 ? QString::number(n) : QStringLiteral("0") + QString::number(n);
}

QString featureTimeText(qint64 ts, qint64 offset) {
    // Zero is also what a message holds when its row had no usable time.
    if (ts < 1) return QStringLiteral("--:--");
    // Each part is reduced first, so times near the integer limit cannot overflow the sum.
    const qint64 day = 86400;
    // A ts of 82800 (23:00) with an offset of 32400 sums to 115200, which wraps to 28800 and reads
    // 08:00.
    const qint64 s = featurePosMod(featurePosMod(ts, day) + featurePosMod(offset, day), day);
    return featureTwoDigits(s / 3600) + QStringLiteral(":") + featureTwoDigits((s % 3600) / 60);
}

QString featureKindLabel(const QString& kind) {
    // The empty label is the signal to callers that the body itself is to be shown.
    if (kind.isEmpty() || kind == QLatin1String("text") || kind == QLatin1String("reply")) return {};
    if (kind == QLatin1String("emoji")) return QStringLiteral("[이모티콘]");
    if (kind == QLatin1String("file")) return QStringLiteral("[파일]");
    if (kind == QLatin1String("image")) return QStringLiteral("[이미지]");
    if (kind == QLatin1String("tx")) return QStringLiteral("[송금]");
    return QStringLiteral("[") + kind + QStringLiteral("]");
}

QString featureKindBody(const QString& kind, const QString& body) {
    const QString label = featureKindLabel(kind);
    // For a labelled kind the body is dropped and replaced by a fixed hint.
    return label.isEmpty() ? body : label + QStringLiteral(" 벡에서 보기");
}

QString featureChatLineHead(const QString& time, const QString& name, const QString& text) {
    return time + QStringLiteral(" ") + name + QStringLiteral(": ") + text;
}

QString featureReceiptAppend(const QString& line, const QString& mark, const QString& mine) {
    if (mine == QLatin1String("1") && !mark.isEmpty()) return line + QStringLiteral(" ") + mark;
    return line;
}

ChatMessage ChatMessage::from(const QJsonObject& row) {
    ChatMessage m;
    m.seq = intOf(row.value(QLatin1String("seq"))).value_or(0);
    // A time with a fraction of a second is still that second.
    const QJsonValue ts = row.value(QLatin1String("ts"));
    // A whole number is taken as it is; 1700000000.7 fails the first read and is truncated to
    // 1700000000. A time sent as text is not read and stays at the default.
    if (ts.isDouble()) m.ts = intOf(ts).value_or(intOf(QJsonValue(std::trunc(ts.toDouble()))).value_or(0));
    // Larger values are taken as milliseconds: 1700000000000 becomes 1700000000.
    if (m.ts > 100000000000LL) m.ts /= 1000;
    m.author = ServiceReply::stringOr(row, QStringLiteral("author"), {});
    m.body = ServiceReply::stringOr(row, QStringLiteral("body"), {});
    m.kind = ServiceReply::stringOr(row, QStringLiteral("kind"), QStringLiteral("text"));
    m.receipt = ServiceReply::stringOr(row, QStringLiteral("receipt"), {});
    return m;
}

QString chatMessageLine(const ChatMessage& m, const ChatParty& party, qint64 zoneOffset) {
    const bool mine = m.author == party.me;
    QString name = m.author;
    if (mine)
        name = QStringLiteral("나");
    else if (party.peer && m.author == *party.peer && !party.peerName.isEmpty())
        name = party.peerName;
    // Plain text is flattened and cut to 60 graphemes, so a long message stays short without
    // splitting a combined character. Line feeds become spaces before the cut and count towards
    // the 60.
    QString text = featureKindLabel(m.kind);
    if (text.isEmpty())
        text = graphemeCut(QString(m.body).replace('\n', ' '), 60);
    else
        text = featureKindBody(m.kind, m.body);
    // Name, text and receipt come from the service, so each is neutralised before being joined
    // into the line.
    const QString line = featureChatLineHead(featureTimeText(m.ts, zoneOffset), neutraliseForeignLine(name),
                                             neutraliseForeignLine(text));
    return featureReceiptAppend(line, neutraliseForeignLine(m.receipt),
                                mine ? QStringLiteral("1") : QStringLiteral("0"));
}

double chatNextIntervalSeconds(bool visibleAndKey, int emptyPolls) {
    if (!visibleAndKey) return 15;
    // While the chat is in front, a poll that brought something is followed by 5 seconds, one
    // empty poll by 10, and two or more by 20.
    if (emptyPolls <= 0) return 5;
    return emptyPolls == 1 ? 10 : 20;
}

QString chatListUrl(const QString& base, const QString& token, const QString& room, qint64 since) {
    return base + QStringLiteral("/api/msg/list?token=") + token + QStringLiteral("&room=") +
           ServiceReply::queryValue(room) + QStringLiteral("&since=") + QString::number(since) +
           QStringLiteral("&limit=20");
}

ChatListResult chatListResultOf(const std::optional<QByteArray>& body) {
    ChatListResult out;
    // Without a body the result keeps its default kind and has no rows.
    if (!body) return out;
    QString shape = QStringLiteral("없음"), error;
    if (auto rows = jsonObjectArrayBody(*body)) {
        shape = QStringLiteral("배열");
        out.rows = *rows;
    } else if (auto obj = jsonObjectBody(*body)) {
        shape = QStringLiteral("객체");
        // The first non-empty field wins, so an empty "err" beside an "error" of "auth" still
        // yields "auth".
        for (const char* key : {"err", "error", "msg"}) {
            const QString s = ServiceReply::stringOr(*obj, QString::fromLatin1(key), {});
            if (!s.isEmpty()) {
                error = s;
                break;
            }
        }
    }
    // Only an object whose error is exactly "auth" counts as a refused token; other objects and
    // unreadable bodies end as errors.
    const QString verdict = featureChatClassify(shape, error);
    if (verdict == QStringLiteral("목록"))
        out.kind = ChatListResult::Kind::rows;
    else if (verdict == QStringLiteral("auth"))
        out.kind = ChatListResult::Kind::auth;
    else
        out.rows.clear();
    return out;
}
