/*
 * Builds the village request from plain values and turns a service reply into form text, without
 * touching a note or the network. villageAct uses both halves, while the section finder tells by
 * line prefix where results stand in the form.
 */
#include "features/village_rules.h"

#include "core/text_rules.h"
#include "net/service_reply.h"

#include <QJsonArray>

QString villageOwnerFrom(const std::optional<QString>& lumoraId) {
    return lumoraId.value_or(QStringLiteral("guest"));
}

QString villageSentText(const QString& action) {
    return action.isEmpty() ? QStringLiteral("상태") : action;
}

QJsonObject villageRequestBody(const QString& owner, const QString& sentText) {
    return {{"owner", owner}, {"text", sentText}};
}

VillageReplyEffects villageReplyEffects(const QJsonObject& reply) {
    using ServiceReply::textOf;
    VillageReplyEffects e;
    const QJsonValue place = reply.value(QStringLiteral("위치"));
    // A missing key leaves the shown place alone; a JSON null is present and still makes a line.
    if (!place.isUndefined())
        e.locationLine = QStringLiteral("현재 위치: ") + neutraliseForeignLine(textOf(place));

    const QJsonValue items = reply.value(QStringLiteral("소지품"));
    if (items.isArray()) {
        QStringList names;
        // One entry that is not a string drops the whole line: ["a", 3] changes nothing, while an
        // empty array gives the bare label.
        bool allStrings = true;
        for (const QJsonValue& v : items.toArray()) {
            allStrings = allStrings && v.isString();
            names.append(neutraliseForeignLine(v.toString()));
        }
        if (allStrings) e.inventoryLine = QStringLiteral("소지품: ") + names.join(QStringLiteral(", "));
    }

    QJsonValue result = reply.value(QStringLiteral("결과"));
    // The error text stands in only when the result key is absent, not when its value is empty.
    if (result.isUndefined()) result = reply.value(QStringLiteral("error"));
    const QString r = result.isUndefined() ? QString() : neutraliseForeignLine(textOf(result));
    if (!r.isEmpty()) e.results.append(r);

    const QJsonValue ok = reply.value(QStringLiteral("ok"));
    // A missing flag, or the string "true", is no success, so the hint shows.
    const bool success = (ok.isBool() && ok.toBool()) || (ok.isDouble() && ok.toDouble() == 1.0);
    const QString hint = ServiceReply::stringOr(reply, QStringLiteral("힌트"), {});
    if (!hint.isEmpty() && !success) e.results.append(QStringLiteral("힌트: ") + neutraliseForeignLine(hint));
    return e;
}

std::optional<LineSpan> villageResultSection(const QStringList& lines) {
    int action = -1;
    for (int i = 0; i < lines.size() && action < 0; ++i)
        if (lines[i].startsWith(QStringLiteral("행동:"))) action = i;
    if (action < 0) return std::nullopt;
    // The button row is the last line that begins with the token: a result above it may hold it too.
    int run = -1;
    for (int i = int(lines.size()) - 1; i > action && run < 0; --i)
        if (lines[i].startsWith(QStringLiteral("<실행>"))) run = i;
    const int searchEnd = run < 0 ? int(lines.size()) : run;
    int hint = -1;
    for (int i = searchEnd - 1; i > action && hint < 0; --i)
        if (lines[i].startsWith(QStringLiteral("힌트:"))) hint = i;
    if (hint < 0) return std::nullopt;
    return LineSpan{action + 1, hint};
}
