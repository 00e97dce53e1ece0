#pragma once

#include <QPointF>

class StickyController;

// Offers a click in a note's body (viewport coordinates) to the form or sticker that owns the note's
// text, in the fixed order of the forms; true when one of them took it. A click that hits no token is
// an ordinary click into the text. A double click's second press comes here as well.
bool routeFormClick(StickyController* note, QPointF point);

// The form handlers in routing order. Each checks its own note's mode first and answers whether it
// took the click.
bool loginExtraHandleClick(StickyController* note, QPointF point); // the log-in note's extra buttons
bool uploadModeHandleClick(StickyController* note, QPointF point);
bool reportModeHandleClick(StickyController* note, QPointF point);
bool loginModeHandleClick(StickyController* note, QPointF point);
bool feedModeHandleClick(StickyController* note, QPointF point);
