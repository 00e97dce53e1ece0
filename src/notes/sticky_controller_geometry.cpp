// Font size, roll-up, placement and the snapshot of a note.
#include "app/app_delegate.h"
#include "app/palette.h"
#include "notes/note_fonts.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/sticky_controller.h"

#include <QScreen>

void StickyController::setFontSize(double size) {
    fontSize = clampFontSize(size);
    textView->setFont(noteFont(fontSize));
    layoutHeader();
    applyColor(color);
    updateTitle();
    if (app)
        app->scheduleSave();
}

void StickyController::toggleCollapse() {
    const ScreenRect f = frame();
    if (collapsed) {
        const double h = expandedHeight.value_or(220);
        collapsed = false;
        window->resizable = true;
        scroll->show();
        window->setMinimumSize(150, 120);
        setFrameProgrammatically({f.minX(), f.minY() - (h - f.height), f.width, h});
    } else {
        expandedHeight = f.height;
        const double hh = headerHeight();
        collapsed = true;
        window->resizable = false;
        scroll->hide();
        window->setMinimumSize(150, int(hh));
        setFrameProgrammatically({f.minX(), f.minY() + (f.height - hh), f.width, hh});
    }
    layoutHeader();
    updatedAt = nowSeconds();
    if (app) {
        app->scheduleSave();
        app->scheduleCloudSave();
    }
}

namespace {
// The display a snapshot or a new home is measured from: the one under the midpoint, else the
// window's own, else the main display, else the first.
std::optional<ScreenInfo> displayFor(const StickyController& c, const ScreenRect& r, bool allowMain) {
    if (c.app) {
        if (auto s = c.app->screenContaining(r.mid()))
            return s;
    }
    if (QScreen* own = c.window->screen()) {
        const QString key = displayKeyFor(own);
        for (const ScreenInfo& s : screenProvider().screens())
            if (s.key == key)
                return s;
    }
    if (!allowMain)
        return std::nullopt;
    return screenProvider().mainScreen();
}
} // namespace

NoteData StickyController::data() {
    const ScreenRect r = frame();
    const auto d = displayFor(*this, r, true);
    const ScreenRect df = d ? d->frame : ScreenRect{};
    NoteData n;
    n.id = id;
    n.text = textView->toPlainText();
    n.r = color.r;
    n.g = color.g;
    n.b = color.b;
    n.a = color.a;
    n.displayUUID = d ? d->key : QStringLiteral("main");
    n.offsetX = r.minX() - df.minX();
    n.offsetY = r.minY() - df.minY();
    n.width = r.width;
    n.height = r.height;
    n.fontSize = fontSize;
    n.links = QStringList(links.cbegin(), links.cend());
    n.updatedAt = updatedAt;
    n.chatActive = chatActive;
    n.spaceID = spaceID;
    n.spaceOrderIndex = spaceOrderIndex;
    n.collapsed = collapsed;
    n.expandedHeight = expandedHeight;
    if (containsPrivateProfile)
        n.containsPrivateProfile = true;
    if (terminalActive) {
        n.terminalActive = true;
        n.terminalCWD = terminalCWD;
    }
    n.setName = setName;
    return n;
}

void StickyController::markHomePlacement() {
    const ScreenRect r = frame();
    const auto d = displayFor(*this, r, false);
    if (!d)
        return;
    homeDisplayUUID = d->key;
    homeOffsetX = r.minX() - d->frame.minX();
    homeOffsetY = r.minY() - d->frame.minY();
    isFallbackPlacement = false;
    updatedAt = nowSeconds();
    if (app)
        app->scheduleCloudSave();
}

bool StickyController::isProgrammaticGeometry() const { return window->geometry() == lastProgrammaticGeometry_; }

void StickyController::windowDidMove() {
    if (suppressMoveTracking || isProgrammaticGeometry())
        return;
    lastProgrammaticGeometry_ = QRect();
    markHomePlacement();
    if (app)
        app->scheduleSave();
}

void StickyController::windowDidResize() {
    layoutHeader();
    if (suppressMoveTracking || isProgrammaticGeometry())
        return;
    lastProgrammaticGeometry_ = QRect();
    markHomePlacement();
    if (app)
        app->scheduleSave();
}
