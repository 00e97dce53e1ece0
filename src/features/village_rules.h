#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The village sticker's rules over plain values: the request, what a reply changes in the form, and
// where the result section ends.

// The owner the village service knows the player by: the messenger id, or "guest". No token goes
// with it: the service asks for none.
QString villageOwnerFrom(const std::optional<QString>& lumoraId);
// The action sent: the typed one, or "상태" (look around) when it is empty.
QString villageSentText(const QString& action);
QJsonObject villageRequestBody(const QString& owner, const QString& sentText);

// What one reply object changes, in the order it is applied.
struct VillageReplyEffects {
    std::optional<QString> locationLine;  // "현재 위치: …"
    std::optional<QString> inventoryLine; // "소지품: a, b"
    QStringList results;                  // pushed as results in this order
};
VillageReplyEffects villageReplyEffects(const QJsonObject& reply);

// The result section of the village form: the lines strictly between the first "행동:" line and the
// form's own hint line, the last "힌트:" line above the "<실행>" button row (results may begin with
// "힌트:" themselves). Nothing when either anchor is missing.
struct LineSpan {
    int first = 0; // first line of the section
    int end = 0;   // line after the section
};
std::optional<LineSpan> villageResultSection(const QStringList& lines);
