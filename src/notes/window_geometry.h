#pragma once

#include "notes/screen_rect.h"

#include <optional>

// Size and position rules of a note window, over plain rectangles in global y-up coordinates.
// The controller applies them; the self-test runs them without a window.

// Keyboard move and resize steps in points: `fine` when the command holds Shift.
namespace WindowStep {
inline constexpr double normal = 40.0;
inline constexpr double fine = 10.0;
} // namespace WindowStep

enum class SnapKind { leftHalf, rightHalf, maximize };

inline constexpr double defaultExpandedHeight = 220;
inline constexpr ScreenSize expandedMinSize{150, 120};
inline constexpr double collapsedMinWidth = 150;

// The height a rolled-up note opens to.
double rollupExpandHeight(std::optional<double> savedExpandedHeight, double fallback = defaultExpandedHeight);
// The height of a rolled-up note: its header bar.
double rollupCollapseHeight(double headerHeight);

bool isValidPaletteIndex(long long index, long long count);

// Grows or shrinks from the bottom right: the left and top edges stay. With a visible frame the right
// and bottom edges are held inside it, but the minimum size always wins.
ScreenRect resizedFrame(const ScreenRect& current, double dw, double dh, ScreenSize minSize,
                        std::optional<ScreenRect> visibleFrame);

// The origin moved by (dx, dy) and kept inside the visible frame; a window larger than the frame ends
// on its left (bottom) edge.
ScreenPoint clampedOrigin(ScreenPoint origin, ScreenSize size, double dx, double dy,
                          const ScreenRect& visibleFrame);

ScreenRect snapRect(SnapKind kind, const ScreenRect& visibleFrame);
