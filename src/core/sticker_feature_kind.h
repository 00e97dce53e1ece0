#pragma once

#include <QString>
#include <array>

// The online features that open as stickers of their own. The raw value is the sticker's Korean name,
// which is also its token on the log-in sticker's feature line.
enum class StickerFeatureKind { wallet, remote, chat, village, task, confirm };

inline QString rawValue(StickerFeatureKind kind) {
    switch (kind) {
    case StickerFeatureKind::wallet:
        return QStringLiteral("지갑");
    case StickerFeatureKind::remote:
        return QStringLiteral("리모트");
    case StickerFeatureKind::chat:
        return QStringLiteral("벡채팅");
    case StickerFeatureKind::village:
        return QStringLiteral("마을");
    case StickerFeatureKind::task:
        return QStringLiteral("작업지시");
    case StickerFeatureKind::confirm:
        return QStringLiteral("확인");
    }
    return {};
}

// The kinds a user opens from the log-in sticker, in their order.
inline constexpr std::array<StickerFeatureKind, 5> openableFeatureKinds{
    StickerFeatureKind::wallet, StickerFeatureKind::remote, StickerFeatureKind::chat,
    StickerFeatureKind::village, StickerFeatureKind::task};
