#include "features/chat_sticker.h"

namespace {
const QString chatForm =
    QStringLiteral("벡 채팅\n상대: <친구 선택>\n\n입력: \n<연결>  <보내기>  <벡에서 열기>\n"
                   "친구를 고르고 <연결> · 이미지·파일은 벡에서");
} // namespace

FeatureKindHooks chatKindHooks() {
    FeatureKindHooks hooks;
    hooks.form = [](StickyController*, const QString&) { return chatForm; };
    return hooks;
}
