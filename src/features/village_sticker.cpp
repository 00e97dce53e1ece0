#include "features/village_sticker.h"

namespace {
const QString villageForm = QStringLiteral("루모라 마을\n현재 위치: (조회 중…)\n행동: \n\n"
                                           "힌트: 이동: <건물>로 가기 · 교환: <A>를 <B>로 바꾸기\n"
                                           "<실행>  <마을 열기>\n소지품: ");
} // namespace

FeatureKindHooks villageKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return villageForm; };
    return hooks;
}
