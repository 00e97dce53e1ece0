/*
 * Places, finds and creates feature stickers, and passes the opening step on to the hook of the
 * sticker's kind.
 */
#include "features/feature_sticker.h"

#include "features/feature_engine.h"
#include "forms/form_sticker.h"
#include "notes/feature_state.h"
#include "notes/sticky_controller.h"

ScreenRect featureStickerFrame(const std::optional<ScreenRect>& visibleFrame, qsizetype openNotes) {
    const ScreenRect vf = visibleFrame.value_or(ScreenRect{0, 0, 0, 0});
    const int k = int(openNotes % 6);
    // Subtracting 120 and 130, half the sticker's size, centres it; 60 then shifts it right. With
    // 7 open notes k is 1, so it lands 24 further right and 24 lower.
    return {vf.midX() - 120 + 60 + 24 * k, vf.midY() - 130 - 24 * k, featureStickerSize.width,
            featureStickerSize.height};
}

StickyController* findFeatureSticker(const QList<StickyController*>& notes, StickerFeatureKind kind) {
    for (StickyController* n : notes)
        if (n && n->feature && n->feature->kind == kind) return n;
    return nullptr;
}

StickyController* makeFeatureSticker(NoteHost* host, StickerFeatureKind kind, const ScreenRect& frame) {
    auto* note = new StickyController(formStickerInit(host, 0, frame));
    makeFeatureNote(note, kind);
    featureShowMainForm(note);
    return note;
}

void featureOpened(StickyController* note) {
    if (!note || !note->feature) return;
    // A kind without this hook fetches nothing.
    if (const auto& opened = featureKindHooks(note->feature->kind).opened) opened(note);
}
