#pragma once

#include <QString>
#include <optional>

// The header's scope badge: where a note is shown. The shared set shows a faint globe; a named set a
// desktop computer, in the header's own tint for this computer's set and in blue for any other set
// (or when this computer has no set name).
struct ScopeBadge {
    enum class Tint { faint, header, blue };
    QString symbol; // "globe" or "desktopcomputer"
    QString accessibleName;
    Tint tint = Tint::header;
    QString toolTip;
    friend bool operator==(const ScopeBadge&, const ScopeBadge&) = default;
};

ScopeBadge scopeBadgeFor(const std::optional<QString>& setName, const std::optional<QString>& hostSetName);
