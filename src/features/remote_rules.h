#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The remote-session sticker's rules over plain values: the keys, the request texts, and the reading
// of the status, log and order replies. Server texts come out as single lines, ready for a form line.

// The three keys that identify the user to the remote-session server.
struct RemoteKeys {
    QString k1, k2, k3;
    // All three non-empty once blanks and tabs are trimmed.
    bool valid() const;
    friend bool operator==(const RemoteKeys&, const RemoteKeys&) = default;
};

// The keychain bundle's names of the three keys.
inline const QString remoteKeyNames[3] = {QStringLiteral("remoteK1"), QStringLiteral("remoteK2"),
                                          QStringLiteral("remoteK3")};

// "k1=…&k2=…&k3=…", each key percent-encoded so that "&", "=" and "+" stay inside their value.
QString remoteQuery(const RemoteKeys& keys);
QString remoteStatusUrl(const QString& base, const RemoteKeys& keys);
QString remoteLogUrl(const QString& base, const RemoteKeys& keys, const QString& sessionId);
// The order POST: the keys, the order and, when a session is selected, its id.
QJsonObject remoteOrderBody(const RemoteKeys& keys, const QString& order,
                            const std::optional<QString>& sessionId);

// The session list of a status reply: a bare array of objects, else the first of "목록", "items",
// "rows", "작업", "list" that is one; nothing when the body holds no list (a page, a cut reply).
std::optional<QList<QJsonObject>> remoteSessionList(const QByteArray& body);

// One session record as the form shows it.
struct RemoteSessionView {
    QString id;      // "" when absent
    QString state;   // "상태", else "status"
    QString summary; // "요약", else "summary", cut to 120 characters; "(조회 중…)" when empty
};
RemoteSessionView remoteSessionView(const QJsonObject& record);
// "세션: " + id + " [" + state + "] ▾"
QString remoteSessionLine(const RemoteSessionView& view);
// The id of a record as the order and log requests send it; nothing when the record has none.
std::optional<QString> remoteSessionId(const QJsonObject& record);

// The last `count` non-blank lines of a log reply ("로그", else "log"), each cut to `width` characters.
// Empty when the reply holds no such line.
QStringList remoteLogTail(const QJsonObject& reply, int count, int width);
inline constexpr int remoteSummaryTailLines = 4, remoteSummaryTailWidth = 40;
inline constexpr int remoteLogPageLines = 12, remoteLogPageWidth = 60;

// What the status request came to. Only `listed` replaces the sessions held: after any other outcome
// the session shown is still the one an order goes to.
struct RemoteStatusOutcome {
    enum class Kind { connectionFailed, keysRefused, failed, listed };
    Kind kind = Kind::connectionFailed;
    int status = 0;
    QList<QJsonObject> sessions;
    // The status line: "연결 실패", "키 불일치(403)", "상태 조회 실패 (HTTP 500)",
    // "상태 조회 실패 (응답을 읽을 수 없음)", "세션 0건 (HTTP 200)" or "세션 2건 갱신".
    QString statusText() const;
};
RemoteStatusOutcome remoteStatusOutcome(bool transportFailed, int status, const QByteArray& body);

// What the order POST came to.
struct RemoteOrderOutcome {
    bool accepted = false;
    QString statusText; // "전송 실패", "지시 등록 ✓ id=…" or "거부: …"
};
// `reply` is nothing when the transport failed or the reply was not a JSON object.
RemoteOrderOutcome remoteOrderOutcome(const std::optional<QJsonObject>& reply);
