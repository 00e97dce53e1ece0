#pragma once

#include "notes/screen_rect.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

class NoteHost;
class StickyController;

// A yes/no question in a small note of its own instead of a modal alert: title, message, the
// caller's confirm token and "<취소>". The confirm token closes the sticker and then runs the action;
// "<취소>" and the header's close button only close it. Never saved, never pushed.

inline constexpr ScreenSize confirmStickerSize{240, 150};
inline const QString confirmCancelToken = QStringLiteral("<취소>");

QString confirmStickerText(const QString& title, const QString& message, const QString& confirmLabel);

// Where the sticker goes (its frame, global y-up): 12 points right of the note, vertically centred on
// it, pushed left to end at the right edge of the visible frame; without a note, centred in the
// visible frame. Without a visible frame the note's frame stands in; with neither, the origin.
ScreenRect confirmStickerFrame(std::optional<ScreenRect> nearFrame, std::optional<ScreenRect> visibleFrame);

// The open confirmation sticker about the note with this id, if any.
StickyController* findConfirmSticker(const QList<StickyController*>& notes, const QString& targetId);

// Builds the sticker (not shown, not listed): a new id, the first palette colour, font size 12, the
// question as text written by the application, not editable.
StickyController* makeConfirmSticker(NoteHost* app, const ScreenRect& frame, const QString& title,
                                     const QString& message, const QString& confirmLabel,
                                     std::function<void()> onConfirm, std::optional<QString> targetId);

// A click on a confirmation sticker: the confirm token closes it through the host and then runs the
// action once; "<취소>" closes it; anything else is not taken.
bool confirmHandleClick(StickyController* note, QPointF point);
