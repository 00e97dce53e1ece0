// Displays, placement and desktop Spaces of the notes.
#include "app/app_delegate.h"
#include "notes/placement.h"
#include "notes/screens.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"
#include "platform/system_log.h"

// Maps each note's stored place onto the displays and desktops present now, with a fallback when
// the stored one is gone. resolvePlacement gives the frame for a note being loaded, screensChanged
// goes over the open notes when the displays change, and restoreSpaceIfNeeded returns a window to
// its desktop. Flags on the note record that it sits somewhere other than its saved home. The
// displays are asked for afresh on each call.
std::optional<ScreenInfo> AppDelegate::screen(const QString& uuid) const {
    return screenWithKey(screenProvider().screens(), uuid);
}

std::optional<ScreenInfo> AppDelegate::screenContaining(ScreenPoint p) const {
    return screenAt(screenProvider().screens(), p);
}

ScreenRect AppDelegate::resolvePlacement(const NoteData& d) const {
    std::optional<ScreenInfo> s = screen(d.displayUUID);
    if (!s) s = screenProvider().mainScreen();
    // With no display at all the stored offsets are all there is.
    if (!s) return {d.offsetX, d.offsetY, d.width, d.height};
    return placedFrame(*s, d.offsetX, d.offsetY, {d.width, d.height});
}

void AppDelegate::screensChanged() {
    const QList<ScreenInfo> screens = screenProvider().screens();
    const std::optional<ScreenInfo> main = screenProvider().mainScreen();
    for (StickyController* c : notes) {
        const Rehoming r = rehomeAfterScreenChange(screens, main, c->frame(), c->isFallbackPlacement,
                                                   c->homeDisplayUUID, c->homeOffsetX, c->homeOffsetY);
        // No frame means the note stays where it is; the flag is taken over either way. The loop
        // assigns no new home, so a note moved to a substitute display can still be matched with
        // its own later.
        if (r.frame) c->setFrameProgrammatically(*r.frame);
        c->isFallbackPlacement = r.isFallbackPlacement;
    }
    scheduleSave();
}

// Tries the saved id first, then the saved position in the desktop order, and otherwise leaves the
// window where it is and sets the fallback flag.
void AppDelegate::restoreSpaceIfNeeded(StickyController* note, std::optional<qint64> savedSpaceID,
                                       std::optional<qint64> savedOrderIndex, bool crossDevice,
                                       const std::optional<QString>& savedDisplayUUID) {
    if (!note || !savedSpaceID) return;
    const qint64 s = *savedSpaceID;
    const auto all = CGSSpaceBridge::allSpaceIDs();
    if (!all) {
        note->isSpaceFallback = true;
        return;
    }
    if (crossDevice && !screen(savedDisplayUUID.value_or(QString()))) {
        note->isSpaceFallback = true;
        systemLog(QStringLiteral("루모라스티커: 노트 ") + note->id +
                  QStringLiteral(" 크로스디바이스 Space(") + QString::number(s) +
                  QStringLiteral(") — 디스플레이 미일치로 이동 보류(폴백)"));
        return;
    }
    if (all->contains(s)) {
        CGSSpaceBridge::moveWindow(note->windowNumber(), s);
        note->fields.spaceID = s;
        note->isSpaceFallback = false;
        return;
    }
    const auto ordered = CGSSpaceBridge::orderedSpaceIDs();
    // An index equal to the size is already out of range: with four desktops, 3 gives the last one
    // and 4 falls through.
    if (savedOrderIndex && ordered && *savedOrderIndex >= 0 && *savedOrderIndex < ordered->size()) {
        const qint64 target = ordered->at(qsizetype(*savedOrderIndex));
        CGSSpaceBridge::moveWindow(note->windowNumber(), target);
        // The id found replaces the stale one, so the next save names a desktop that exists.
        note->fields.spaceID = target;
        note->isSpaceFallback = false;
        systemLog(QStringLiteral("루모라스티커: 노트 ") + note->id +
                  QStringLiteral(" Space id64 불일치 — 순서 인덱스(") + QString::number(*savedOrderIndex) +
                  QStringLiteral(")로 근사 복원"));
        return;
    }
    // The saved id in the note's fields is not overwritten on this path.
    note->isSpaceFallback = true;
    systemLog(QStringLiteral("루모라스티커: 노트 ") + note->id + QStringLiteral(" 저장된 Space(") +
              QString::number(s) + QStringLiteral(") 없음 — 현재 Space로 폴백"));
}
