// Font size, roll-up, keyboard move and resize, snapping, placement and the snapshot of a note.
#include "notes/note_fonts.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/screens.h"
#include "notes/space_bridge.h"
#include "notes/sticky_controller.h"

#include <QWindow>

namespace {

// The display a command, a snapshot or a new home is measured from: the one under the midpoint, else
// the window's own, else (when allowed) the main display, which falls back to the first.
std::optional<ScreenInfo> displayFor(const StickyController& c, const ScreenRect& r, bool allowMain) {
    if (c.app) {
        if (auto s = c.app->screenContaining(r.mid())) return s;
    }
    if (auto own = screenProvider().screenOfWindow(c.window)) return own;
    if (!allowMain) return std::nullopt;
    return screenProvider().mainScreen();
}

// Sets suppressMoveTracking for a scope, restoring what it was.
class SuppressMoves {
public:
    explicit SuppressMoves(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~SuppressMoves() { flag_ = previous_; }
    SuppressMoves(const SuppressMoves&) = delete;
    SuppressMoves& operator=(const SuppressMoves&) = delete;

private:
    bool& flag_;
    bool previous_;
};

constexpr qsizetype kRememberedGeometries = 8;

} // namespace

ScreenRect StickyController::frame() const {
    return screenProvider().fromQt(window->geometry());
}

void StickyController::setFrameProgrammatically(const ScreenRect& r) {
    SuppressMoves guard(suppressMoveTracking);
    const QRect g = screenProvider().toQt(r);
    rememberProgrammaticGeometry(g);
    window->setGeometry(g);
    emit frameChanged(); // a hidden window reports no move
}

void StickyController::rememberProgrammaticGeometry(const QRect& g) {
    // The window system may report this geometry (or an earlier one of ours) some time later.
    programmaticGeometries_.removeAll(g);
    programmaticGeometries_.append(g);
    while (programmaticGeometries_.size() > kRememberedGeometries)
        programmaticGeometries_.removeFirst();
}

qint64 StickyController::windowNumber() const {
    return qint64(window->winId());
}

void StickyController::touchAndScheduleSaves() {
    updatedAt = nowSeconds();
    if (app) {
        app->scheduleSave();
        app->scheduleCloudSave();
    }
}

void StickyController::setFontSize(double size) {
    fields.fontSize = clampFontSize(size);
    textView->setFont(noteFont(fields.fontSize));
    layoutHeader();
    applyColor(fields.color);
    updateTitle();
    if (app) app->scheduleSave();
}

void StickyController::collapse() {
    if (fields.collapsed) return;
    const ScreenRect F = frame();
    fields.expandedHeight = F.height;
    const double hh = rollupCollapseHeight(headerHeight());
    {
        SuppressMoves guard(suppressMoveTracking);
        fields.collapsed = true;
        window->resizable = false;
        scroll->hide();
        window->setMinimumSize(int(collapsedMinWidth), int(hh));
        setFrameProgrammatically({F.minX(), F.minY() + (F.height - hh), F.width, hh});
    }
    layoutHeader();
    touchAndScheduleSaves();
    // The origin moved with the bottom edge: the home follows, as it does when a load rebuilds the note.
    markHomePlacement();
}

void StickyController::expand() {
    if (!fields.collapsed) return;
    const double H = rollupExpandHeight(fields.expandedHeight);
    const ScreenRect F = frame();
    {
        SuppressMoves guard(suppressMoveTracking);
        fields.collapsed = false;
        window->resizable = true;
        scroll->show();
        // Raising the minimum grows the window at once; the frame below replaces that size.
        window->setMinimumSize(int(expandedMinSize.width), int(expandedMinSize.height));
        rememberProgrammaticGeometry(window->geometry());
        setFrameProgrammatically({F.minX(), F.minY() - (H - F.height), F.width, H});
    }
    layoutHeader();
    touchAndScheduleSaves();
    markHomePlacement();
    emit unrolled();
}

void StickyController::toggleCollapse() {
    if (fields.collapsed)
        expand();
    else
        collapse();
}

void StickyController::resizeBy(double dw, double dh) {
    if (fields.collapsed && dh != 0) expand();
    const ScreenRect F = frame();
    const auto display = displayFor(*this, F, true);
    const QSize min = window->minimumSize();
    const ScreenRect next =
        resizedFrame(F, dw, dh, {double(min.width()), double(min.height())},
                     display ? std::optional<ScreenRect>(display->visibleFrame) : std::nullopt);
    setFrameProgrammatically(next);
    layoutHeader();
    if (!fields.collapsed) fields.expandedHeight = next.height;
    touchAndScheduleSaves();
    // A keyboard resize is the user's: the note's home follows it.
    markHomePlacement();
}

void StickyController::moveBy(double dx, double dy) {
    const ScreenRect F = frame();
    const auto display = displayFor(*this, F, true);
    if (!display) return;
    const ScreenPoint o = clampedOrigin(F.origin(), F.size(), dx, dy, display->visibleFrame);
    setFrameProgrammatically({o.x, o.y, F.width, F.height});
    touchAndScheduleSaves();
    markHomePlacement();
}

void StickyController::applySnap(SnapKind kind) {
    if (fields.collapsed) expand();
    auto display = screenProvider().screenOfWindow(window);
    if (!display) display = screenProvider().mainScreen();
    if (!display) return;
    if (!preSnapFrame) preSnapFrame = frame();
    const ScreenRect r = snapRect(kind, display->visibleFrame);
    setFrameProgrammatically(r);
    layoutHeader();
    fields.expandedHeight = r.height;
    // A snap is the user's own placement: it becomes the note's home, as a move by hand does.
    markHomePlacement();
    touchAndScheduleSaves();
}

void StickyController::restoreSnapFrame() {
    if (!preSnapFrame) return;
    const ScreenRect r = *preSnapFrame;
    setFrameProgrammatically(r);
    layoutHeader();
    fields.expandedHeight = r.height;
    preSnapFrame.reset();
    markHomePlacement();
    touchAndScheduleSaves();
}

void StickyController::refreshSpaceFromWindow() {
    // The note's own desktop, not the one on screen now; a window not yet made, one whose desktop
    // cannot be read and one on every desktop keep what the note had.
    const QWindow* handle = window->windowHandle();
    if (!handle || !handle->handle()) return;
    const auto s = CGSSpaceBridge::windowSpaceID(qint64(handle->winId()));
    if (!s) return;
    fields.spaceID = *s;
    const auto ordered = CGSSpaceBridge::orderedSpaceIDs();
    const qsizetype i = ordered ? ordered->indexOf(*s) : -1;
    fields.spaceOrderIndex = i >= 0 ? std::optional<qint64>(i) : std::nullopt;
}

NoteData StickyController::data() {
    const ScreenRect r = frame();
    const auto d = displayFor(*this, r, true);
    const ScreenRect df = d ? d->frame : ScreenRect{};
    refreshSpaceFromWindow();
    NoteData n;
    n.id = id;
    n.text = savedText();
    n.displayUUID = d ? d->key : QStringLiteral("main");
    n.offsetX = r.minX() - df.minX();
    n.offsetY = r.minY() - df.minY();
    n.width = r.width;
    n.height = r.height;
    n.updatedAt = updatedAt;
    fields.storeIn(n, givenLinks_);
    return n;
}

void StickyController::markHomePlacement() {
    const ScreenRect r = frame();
    const auto d = displayFor(*this, r, false);
    if (!d) return;
    homeDisplayUUID = d->key;
    homeOffsetX = r.minX() - d->frame.minX();
    homeOffsetY = r.minY() - d->frame.minY();
    isFallbackPlacement = false;
    updatedAt = nowSeconds();
    if (app) app->scheduleCloudSave();
}

bool StickyController::isUserGeometryChange() {
    if (suppressMoveTracking) return false;
    const QRect g = window->geometry();
    if (programmaticGeometries_.contains(g)) return false;
    const QWindow* handle = window->windowHandle();
    if (!handle || !handle->isExposed() || !window->inUserGesture()) {
        // The window manager placing the window, or moving it for a display that went away: not the
        // user. Take its word as ours, so a late report of it is not mistaken for the user's either.
        rememberProgrammaticGeometry(g);
        return false;
    }
    programmaticGeometries_.clear();
    return true;
}

void StickyController::windowDidMove() {
    emit frameChanged();
    if (!isUserGeometryChange()) return;
    markHomePlacement();
    if (app) app->scheduleSave();
}

void StickyController::windowDidResize() {
    emit frameChanged();
    layoutHeader();
    if (!isUserGeometryChange()) return;
    markHomePlacement();
    if (app) app->scheduleSave();
}
