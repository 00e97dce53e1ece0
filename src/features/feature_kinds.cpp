#include "features/chat_sticker.h"
#include "features/feature_engine.h"
#include "features/remote_sticker.h"
#include "features/task_sticker.h"
#include "features/village_sticker.h"
#include "features/wallet_sticker.h"

#include <array>

// One row per kind, in the order of StickerFeatureKind. A confirmation sticker has no hooks: it is
// built and clicked through its own form (forms/confirm_sticker).
const FeatureKindHooks& featureKindHooks(StickerFeatureKind kind) {
    static const std::array<FeatureKindHooks, 6> table{walletKindHooks(), remoteKindHooks(),
                                                       chatKindHooks(),   villageKindHooks(),
                                                       taskKindHooks(),   FeatureKindHooks{}};
    return table[std::size_t(kind)];
}
