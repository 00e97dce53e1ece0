#pragma once

#include "core/rgba.h"

#include <array>

// The 16 note colours in their fixed order: index 0 is every new note's colour, the menu offers the
// first nine, and the next-colour action steps through them in this order.
struct PaletteEntry {
    const char* name; // UTF-8
    Rgba color;
};

inline constexpr std::array<PaletteEntry, 16> PALETTE{{
    {"노랑", {1.0, 0.96, 0.62, 1.0}},
    {"레몬", {0.98, 0.91, 0.43, 1.0}},
    {"주황", {1.0, 0.8, 0.52, 1.0}},
    {"복숭아", {1.0, 0.78, 0.69, 1.0}},
    {"분홍", {1.0, 0.74, 0.83, 1.0}},
    {"장미", {0.97, 0.58, 0.65, 1.0}},
    {"보라", {0.82, 0.71, 0.93, 1.0}},
    {"라벤더", {0.74, 0.76, 0.96, 1.0}},
    {"파랑", {0.62, 0.84, 0.99, 1.0}},
    {"하늘", {0.7, 0.92, 0.95, 1.0}},
    {"민트", {0.68, 0.93, 0.8, 1.0}},
    {"초록", {0.76, 0.92, 0.58, 1.0}},
    {"연두", {0.86, 0.94, 0.6, 1.0}},
    {"회색", {0.86, 0.87, 0.89, 1.0}},
    {"숯", {0.3, 0.32, 0.36, 1.0}},
    {"흰색", {0.99, 0.99, 0.97, 1.0}},
}};
