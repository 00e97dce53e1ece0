#pragma once

#include "core/rgba.h"

#include <QString>
#include <optional>

// The amount a send-money field holds: ASCII digits only (leading zeros allowed), a value from 1 up
// to the largest signed 64-bit number; nothing for anything else.
std::optional<qint64> validAmount(const QString& text);

// The avatar colour of a user without one of their own.
inline constexpr Rgba avatarFallbackColor{0.79, 0.66, 0.38, 1.0};

// A friend's avatar colour from the service's "#rrggbb" text: blanks around it and one leading "#"
// are dropped; anything but six hexadecimal digits gives the fallback.
Rgba colorFromHex(const std::optional<QString>& hex, Rgba fallback = avatarFallbackColor);
