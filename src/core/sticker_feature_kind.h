#pragma once

#include <QString>
#include <array>
#include <optional>

// The online features that open as stickers of their own, and the yes/no question sticker. The raw
// value is the sticker's Korean name, which is also its token on the log-in sticker's feature line;
// the title is the first line of its form; the scheme code is how a zovidarodode://feature URL names it.
enum class StickerFeatureKind { wallet, remote, chat, village, task, confirm };

struct StickerFeatureKindInfo {
    StickerFeatureKind kind;
    const char16_t* raw;
    const char16_t* title;
    const char16_t* schemeCode; // empty: no URL opens it
};

inline constexpr std::array<StickerFeatureKindInfo, 6> stickerFeatureKinds{{
    {StickerFeatureKind::wallet, u"지갑", u"루모라 지갑", u"wallet"},
    {StickerFeatureKind::remote, u"리모트", u"클로드코드 리모트", u"remote"},
    {StickerFeatureKind::chat, u"벡채팅", u"벡 채팅", u"chat"},
    {StickerFeatureKind::village, u"마을", u"루모라 마을", u"village"},
    {StickerFeatureKind::task, u"작업지시", u"작업지시", u"task"},
    {StickerFeatureKind::confirm, u"확인", u"확인", u""},
}};

inline const StickerFeatureKindInfo& featureKindInfo(StickerFeatureKind kind) {
    return stickerFeatureKinds[std::size_t(kind)];
}
inline QString rawValue(StickerFeatureKind kind) {
    return QString::fromUtf16(featureKindInfo(kind).raw);
}
inline QString featureTitle(StickerFeatureKind kind) {
    return QString::fromUtf16(featureKindInfo(kind).title);
}
inline QString schemeCode(StickerFeatureKind kind) {
    return QString::fromUtf16(featureKindInfo(kind).schemeCode);
}
inline const QString confirmRaw = QStringLiteral("확인");

// Exact matches only; anything else is no kind.
inline std::optional<StickerFeatureKind> featureKindFromRaw(const QString& raw) {
    for (const auto& k : stickerFeatureKinds)
        if (raw == QString::fromUtf16(k.raw)) return k.kind;
    return std::nullopt;
}
// The five codes a URL may use; "confirm" and every other text give nothing.
inline std::optional<StickerFeatureKind> featureKindFromSchemeCode(const QString& code) {
    if (code.isEmpty()) return std::nullopt;
    for (const auto& k : stickerFeatureKinds)
        if (code == QString::fromUtf16(k.schemeCode)) return k.kind;
    return std::nullopt;
}

// The kinds a user opens from the menu, a URL or the log-in sticker, in their order.
inline constexpr std::array<StickerFeatureKind, 5> openableFeatureKinds{
    StickerFeatureKind::wallet, StickerFeatureKind::remote, StickerFeatureKind::chat,
    StickerFeatureKind::village, StickerFeatureKind::task};
