// The header's scope badge.
#include "core/note_set_names.h"
#include "notes/note_look.h"
#include "notes/note_views.h"
#include "notes/scope_badge.h"
#include "notes/sticky_controller.h"

void StickyController::applyScopeBadge(double symbolSize) {
    const ScopeBadge badge = scopeBadgeFor(fields.setName, HostSetName::current());
    QColor tint = toQColor(readableText(fields.color));
    if (badge.tint == ScopeBadge::Tint::faint) tint = QColor::fromRgbF(0, 0, 0, 0.35f);
    if (badge.tint == ScopeBadge::Tint::blue) tint = QColor(0, 122, 255); // the system's blue
    scopeButton->setIcon(symbolIcon(badge.symbol, tint, symbolSize));
    scopeButton->setToolTip(badge.toolTip);
    scopeButton->setAccessibleName(badge.accessibleName);
}

void StickyController::toggleNoteScope() {
    if (login.mode || feature) return;
    if (!app) return;
    const std::optional<QString> target = fields.setName ? std::nullopt : app->hostSetName();
    // A refused move (no usable memo token) changed nothing, so nothing is announced.
    if (!app->moveNoteToSet(this, target)) return;
    layoutHeader();
    app->notifyUser(target ? QStringLiteral("💻 이 컴퓨터에서만 보입니다")
                           : QStringLiteral("🌐 모든 컴퓨터에서 보입니다"),
                    this);
}
