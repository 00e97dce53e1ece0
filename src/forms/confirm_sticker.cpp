#include "forms/confirm_sticker.h"
#include "forms/form_sticker.h"

#include "forms/form_tokens.h"
#include "notes/note_host.h"
#include "notes/note_views.h"
#include "notes/sticky_controller.h"

#include <algorithm>

QString confirmStickerText(const QString& title, const QString& message, const QString& confirmLabel) {
    return title + QStringLiteral("\n\n") + message + QStringLiteral("\n\n") + confirmLabel +
           QStringLiteral("  ") + confirmCancelToken;
}

ScreenRect confirmStickerFrame(std::optional<ScreenRect> nearFrame, std::optional<ScreenRect> visibleFrame) {
    const double w = confirmStickerSize.width, h = confirmStickerSize.height;
    if (nearFrame) {
        const ScreenRect vf = visibleFrame.value_or(*nearFrame);
        return {std::min(vf.maxX() - w, nearFrame->maxX() + 12), nearFrame->midY() - h / 2, w, h};
    }
    if (visibleFrame) return {visibleFrame->midX() - w / 2, visibleFrame->midY() - h / 2, w, h};
    return {0, 0, w, h};
}

StickyController* findConfirmSticker(const QList<StickyController*>& notes, const QString& targetId) {
    for (StickyController* c : notes)
        if (c->confirm.active && c->confirm.confirmTargetId == targetId) return c;
    return nullptr;
}

StickyController* makeConfirmSticker(NoteHost* app, const ScreenRect& frame, const QString& title,
                                     const QString& message, const QString& confirmLabel,
                                     std::function<void()> onConfirm, std::optional<QString> targetId) {
    auto* note = new StickyController(formStickerInit(app, 0, frame));
    note->confirm.active = true;
    note->confirm.onConfirm = std::move(onConfirm);
    note->confirm.confirmLabel = confirmLabel;
    note->confirm.confirmTargetId = std::move(targetId);
    note->setApplicationText(confirmStickerText(title, message, confirmLabel));
    note->textView->setReadOnly(true);
    note->updateTitle();
    return note;
}

bool confirmHandleClick(StickyController* note, QPointF point) {
    if (!note || !note->confirm.active) return false;
    const auto close = [note] {
        if (note->app) note->app->closeFeatureNote(note);
    };
    const auto& label = note->confirm.confirmLabel;
    if (label && formTokenHit(note->textView, *label, point)) {
        // Closed first, then the action: the action may well remove other notes.
        const std::function<void()> action = note->confirm.onConfirm;
        close();
        if (action) action();
        return true;
    }
    if (formTokenHit(note->textView, confirmCancelToken, point)) {
        close();
        return true;
    }
    return false;
}
