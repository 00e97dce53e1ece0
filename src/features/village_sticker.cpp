#include "features/village_sticker.h"

#include "account/lumora_session.h"
#include "features/feature_services.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

#include <QPointer>

namespace {
const QString villageForm = QStringLiteral("루모라 마을\n현재 위치: (조회 중…)\n행동: \n\n"
                                           "힌트: 이동: <건물>로 가기 · 교환: <A>를 <B>로 바꾸기\n"
                                           "<실행>  <마을 열기>\n소지품: ");

QString villageOwner() {
    return LumoraSession::shared().lumoraId.value_or(QStringLiteral("guest"));
}

// The first look, and a second one when the owner changed within 0.8 s of opening (a log-in right
// after the sticker opened).
void villageOpened(StickyController* note) {
    villageAct(note, QString());
    const QString owner = villageOwner();
    QPointer<StickyController> weak(note);
    featureServices().clock->after(0.8, note, [weak, owner] {
        if (weak && weak->feature && weak->feature->kind == StickerFeatureKind::village &&
            villageOwner() != owner)
            villageAct(weak, QString());
    });
}
} // namespace

void villageAct(StickyController*, const QString&) {}

FeatureKindHooks villageKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return villageForm; };
    hooks.opened = villageOpened;
    return hooks;
}
