#include "notes/scope_badge.h"

ScopeBadge scopeBadgeFor(const std::optional<QString>& setName, const std::optional<QString>& hostSetName) {
    if (!setName)
        return {QStringLiteral("globe"), QStringLiteral("모든 컴퓨터"), ScopeBadge::Tint::faint,
                QStringLiteral("모든 컴퓨터에서 보임 — 클릭하면 이 컴퓨터 전용으로")};
    const bool thisComputer = hostSetName && *hostSetName == *setName;
    return {QStringLiteral("desktopcomputer"), QStringLiteral("이 컴퓨터"),
            thisComputer ? ScopeBadge::Tint::header : ScopeBadge::Tint::blue,
            QStringLiteral("이 컴퓨터에서만 보임(세트: ") + *setName +
                QStringLiteral(") — 클릭하면 모든 컴퓨터로")};
}
