#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The messenger chat sticker's rules over plain values: who may be picked, when a client id is
// reused, the list poll and its reading, the line of one message, the poll interval and the read
// acknowledgement. Small yes/no rules answer 1 or -1.

// -1 when the stored key is empty; 1 when the two are equal; else -1.
int featureCidReuse(const QString& storedKey, const QString& newKey);
// -1 when the peer is blank, or is me (both trimmed of blanks and tabs); else 1.
int featurePeerValid(const QString& peer, const QString& me);
// "배열" → "목록"; "객체" with the error "auth" → "auth"; anything else → "오류".
QString featureChatClassify(const QString& shape, const QString& error);
// 1 when both are 1, else -1.
int featureAckable(int visible, int key);
// lastSeq when ackedSeq is below it, else -1.
qint64 featureAckTarget(qint64 lastSeq, qint64 ackedSeq);
// The remainder of a by m in 0..<m; 0 for a modulus that is not positive.
qint64 featurePosMod(qint64 a, qint64 m);
// n above 9 in decimal, else "0" followed by n.
QString featureTwoDigits(qint64 n);
// "HH:MM" of a Unix time in seconds moved by the zone offset; "--:--" below 1.
QString featureTimeText(qint64 ts, qint64 offset);
// "" for "", "text" and "reply"; "[이모티콘]", "[파일]", "[이미지]", "[송금]"; else "[" + kind + "]".
QString featureKindLabel(const QString& kind);
// The label followed by " 벡에서 보기" when the kind has one, else the body.
QString featureKindBody(const QString& kind, const QString& body);
QString featureChatLineHead(const QString& time, const QString& name, const QString& text);
// The line, a blank and the mark when mine is "1" and the mark is not empty; else the line.
QString featureReceiptAppend(const QString& line, const QString& mark, const QString& mine);

// One message of a list reply; a missing or ill-typed value reads as its fallback.
struct ChatMessage {
    qint64 seq = 0; // an integer, or a decimal text with optional sign
    qint64 ts = 0;  // seconds; a millisecond time (above 100000000000) is divided by 1000
    QString author;
    QString body;
    QString kind = QStringLiteral("text");
    QString receipt;

    static ChatMessage from(const QJsonObject& row);
};

// Who the chat is with, as a message line names the sender.
struct ChatParty {
    QString me;
    std::optional<QString> peer;
    QString peerName;
};
// The conversation line of one message: time, name ("나" for mine, the picked name for the peer, else
// the author id) and text (60 characters of the body on one line, or the kind's label), with my own
// messages' read mark.
QString chatMessageLine(const ChatMessage& m, const ChatParty& party, qint64 zoneOffset);

// Seconds to the next poll: 15 unless the sticker is the visible key window; then 5, 10 or 20 after
// 0, 1 or more empty polls in a row.
double chatNextIntervalSeconds(bool visibleAndKey, int emptyPolls);

// The list request: the token as the service calls send it, the room percent-encoded.
QString chatListUrl(const QString& base, const QString& token, const QString& room, qint64 since);

// What a list poll brought.
struct ChatListResult {
    enum class Kind { rows, auth, failed };
    Kind kind = Kind::failed;
    QList<QJsonObject> rows;
};
// `body` is nothing when the transport failed.
ChatListResult chatListResultOf(const std::optional<QByteArray>& body);

// The conversation lines kept on show.
inline constexpr int chatLogLimit = 8;
