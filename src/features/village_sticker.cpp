/*
 * Runs the village sticker: it supplies the form, handles its two buttons and writes service
 * replies back into the note. Opening the note and pressing the run button both go through
 * villageAct, which sends the text and applies the reply's effects once it arrives. Form lines are
 * found by their labels, so the labels tie the template, the handlers and the section rules
 * together.
 */
#include "features/village_sticker.h"

#include "account/lumora_session.h"
#include "features/feature_config.h"
#include "features/feature_services.h"
#include "features/remote_chat_village_common.h"
#include "features/village_rules.h"
#include "features/village_service.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

#include <QPointer>
#include <QUrl>

namespace {

const QString placeLabel = QStringLiteral("현재 위치:");
const QString actionLabel = QStringLiteral("행동:");
const QString inventoryLabel = QStringLiteral("소지품:");

// The place after its label, the results, and the belongings on the last line are the service's.
QList<int> villageForeignLines(const StickyController*, const QStringList& lines) {
    // -1 leaves a line to the form, 0 gives the whole line to the service, and a positive value is
    // the column where the service's text starts.
    QList<int> foreign(lines.size(), -1);
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(placeLabel)) {
            // The extra 1 passes the space after the colon: the label has 6 characters, so the
            // place starts at column 7.
            foreign[i] = int(placeLabel.size()) + 1;
            break;
        }
    if (const auto section = villageResultSection(lines))
        for (int i = section->first; i < section->end; ++i)
            foreign[i] = 0;
    if (!lines.isEmpty() && lines.last().startsWith(inventoryLabel))
        foreign.last() = int(inventoryLabel.size()) + 1;
    return foreign;
}

} // namespace

// The labels and their order must stay in step with the searches here and in villageResultSection:
// results go between the action and the hint, and the belongings must be the last line.
QString villageTemplate() {
    return QStringLiteral(
        "루모라 마을\n현재 위치: (조회 중…)\n행동: \n\n"
        "힌트: 이동: [건물]로 가기 · 교환: [A]를 [B]로 바꾸기\n<실행>  <마을 열기>\n소지품: ");
}

FeatureKindHooks villageKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return villageTemplate(); };
    hooks.opened = villageOpened;
    hooks.click = villageHandleClick;
    hooks.foreignLines = villageForeignLines;
    return hooks;
}

// Read from the session at the time of the call, so one note may act as "guest" first and under an
// id later.
QString villageOwner() {
    return villageOwnerFrom(LumoraSession::shared().lumoraId);
}

bool villageHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->feature) return false;
    if (featureHits(note, QStringLiteral("<마을 열기>"), point)) {
        const QUrl url(FeatureConfig::villageWeb());
        // The press counts as handled even when the address is invalid or no opener is set.
        if (url.isValid() && featureServices().openUrl) featureServices().openUrl(url);
        return true;
    }
    if (featureHits(note, QStringLiteral("<실행>"), point)) {
        villageAct(note, featureValue(note, actionLabel));
        return true;
    }
    return false;
}

// The reply handler keeps the text as typed, not the "상태" sent for an empty one, so a look-around
// never clears the action field. When no reply object comes, the typed action also stays and can
// be run again.
void villageAct(StickyController* note, const QString& text) {
    if (!note || !note->feature) return;
    note->feature->busy = true;
    const FeatureReplyTarget target = featureReplyTarget(note);
    VillageAPI::act(featureServices().village.base, villageOwner(), villageSentText(text),
                    [target, text](const std::optional<QJsonObject>& reply) {
                        featureReplyOnMain(
                            target,
                            [text, reply](StickyController* n) {
                                if (!reply) {
                                    featurePushResult(n, QStringLiteral("마을 서버 연결 실패"));
                                    return;
                                }
                                const VillageReplyEffects e = villageReplyEffects(*reply);
                                if (e.locationLine)
                                    featureSetLine(n, placeLabel, *e.locationLine, FeatureText::foreign);
                                if (e.inventoryLine)
                                    featureSetStatus(n, *e.inventoryLine, FeatureText::foreign);
                                for (const QString& r : e.results)
                                    featurePushResult(n, r, 3, FeatureText::foreign);
                                // Typing went on while the action was out: only what was sent is cleared.
                                if (!text.isEmpty() && featureValue(n, actionLabel) == text)
                                    featureSetLine(n, actionLabel, QStringLiteral("행동: "));
                            },
                            true);
                    });
}

// Looks around at once, then checks the owner one time after a delay: if the note opened as
// "guest" and the id has arrived by then, it looks around again under that id. Without a clock
// only the first request is made.
void villageOpened(StickyController* note) {
    const QString owner = villageOwner();
    villageAct(note, QString());
    if (!featureServices().clock) return;
    // The note may be gone or hold another kind of feature when the timer fires, hence the weak
    // pointer and the kind check.
    QPointer<StickyController> weak(note);
    featureServices().clock->after(QStringLiteral("village owner re-check"), 0.8, note, [weak, owner] {
        if (weak && weak->feature && weak->feature->kind == StickerFeatureKind::village &&
            villageOwner() != owner)
            villageAct(weak, QString());
    });
}

void villageShowResults(StickyController* note, const QStringList& results) {
    featureApply(note, [&](QStringList& lines) {
        const auto section = villageResultSection(lines);
        if (!section) return false;
        lines.erase(lines.begin() + section->first, lines.begin() + section->end);
        for (int i = 0; i < results.size(); ++i)
            lines.insert(section->first + i, results[i]);
        return true;
    });
}
